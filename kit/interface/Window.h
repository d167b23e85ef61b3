// BWindow: a looper with a tree of views. All windows share the window thread (the
// host's main loop drains every window's queue there; headless, whoever drives the
// window calls DispatchPending). Posting messages and Lock work from any thread; Lock
// is re-entrant. Everything else: window thread only, with the window locked when
// called from elsewhere.
#pragma once

#include <string>
#include <vector>

#include "Handler.h"
#include "InterfaceDefs.h"
#include "Rect.h"
#include "View.h"
#include "WindowHost.h"

class Painter;

class BWindow : public BLooper {
 public:
  // frame: the content area in screen coordinates.
  BWindow(BRect frame, const char* title, window_type type, uint32 flags,
          uint32 workspace = B_CURRENT_WORKSPACE);
  BWindow(BRect frame, const char* title, window_look look, window_feel feel, uint32 flags,
          uint32 workspace = B_CURRENT_WORKSPACE);
  ~BWindow() override;

  // Hooks.
  void MessageReceived(BMessage* message) override;
  virtual bool QuitRequested() { return true; }
  virtual void FrameResized(float newWidth, float newHeight) { (void)newWidth, (void)newHeight; }
  virtual void FrameMoved(BPoint newPosition) { (void)newPosition; }

  // B_QUIT_REQUESTED to the window: QuitRequested(), and Quit() if it agrees.
  void DispatchMessage(BMessage* message, BHandler* target) override;

  // Hides the window and lets it go: under a running application the window is then
  // deleted by the application's loop; without one, the creator still owns it.
  void Quit();
  bool IsQuitting() const { return quitting_; }

  void Show();
  void Hide();
  bool IsHidden() const { return showLevel_ <= 0; }
  void Activate(bool on = true) { (void)on; }

  void SetTitle(const char* title);
  const char* Title() const { return title_.c_str(); }
  window_type Type() const { return type_; }
  window_look Look() const { return look_; }
  window_feel Feel() const { return feel_; }
  uint32 Flags() const { return flags_; }
  void SetFlags(uint32 flags);
  uint32 Workspaces() const { return workspaces_; }
  void SetWorkspaces(uint32 workspaces) { workspaces_ = workspaces; }

  BRect Frame() const { return frame_; }
  BRect Bounds() const { return BRect(0, 0, frame_.Width(), frame_.Height()); }
  void MoveTo(float x, float y);
  void MoveTo(BPoint p) { MoveTo(p.x, p.y); }
  void MoveBy(float dx, float dy) { MoveTo(frame_.left + dx, frame_.top + dy); }
  // Clamped to the size limits; the top views follow their resizing modes.
  void ResizeTo(float width, float height);
  void ResizeBy(float dw, float dh) { ResizeTo(frame_.Width() + dw, frame_.Height() + dh); }
  void SetSizeLimits(float minWidth, float maxWidth, float minHeight, float maxHeight);
  void GetSizeLimits(float* minWidth, float* maxWidth, float* minHeight, float* maxHeight) const;
  // The limits with the flags applied (B_NOT_V_RESIZABLE fixes the height, ...).
  void GetEffectiveSizeLimits(float* minWidth, float* maxWidth, float* minHeight,
                              float* maxHeight) const;

  // 0 turns the pulse off.
  void SetPulseRate(bigtime_t rate);
  bigtime_t PulseRate() const { return pulseRate_; }

  // The views.
  void AddChild(BView* child, BView* before = nullptr) { top_->AddChild(child, before); }
  bool RemoveChild(BView* child) { return top_->RemoveChild(child); }
  int32 CountChildren() const { return top_->CountChildren(); }
  BView* ChildAt(int32 index) const { return top_->ChildAt(index); }
  BView* FindView(const char* name) const;
  BView* TopView() const { return top_; }
  // The deepest visible view under a point in window coordinates (never the top view).
  BView* ViewAt(BPoint windowPoint) const;

  // Invalidation: the union of every invalidated rectangle since it was last taken.
  void Invalidate(BRect windowRect);
  BRect UpdateRect() const { return update_; }
  BRect TakeUpdateRect();
  void UpdateIfNeeded() {}

  // Host and test side: events as the display reports them, window coordinates.
  // buttons: those held after the event.
  void DispatchMouseDown(BPoint where, uint32 buttons);
  void DispatchMouseUp(BPoint where, uint32 buttons);
  void DispatchMouseMoved(BPoint where, uint32 buttons);
  void DispatchMouseExited();  // the cursor left the window
  BPoint MousePosition() const { return mouse_; }
  uint32 MouseButtons() const { return buttons_; }
  // Calls Pulse of every visible view with B_PULSE_NEEDED.
  void DispatchPulse();
  // Draws every visible view that meets `update` (window coordinates) through painter.
  // nativeControls: views with a peer draw themselves on the host and are skipped.
  void DrawViews(Painter* painter, BRect update, bool nativeControls);
  Painter* CurrentPainter() const { return painter_; }
  // The host (if any) moved or resized the window.
  void HostFrameChanged(BRect frame);
  WindowHost* Host() const { return host_; }

  // Every window not yet deleted, in creation order. Window thread only.
  static const std::vector<BWindow*>& Windows();

 private:
  friend class BView;
  void Init(BRect frame, const char* title, uint32 flags, uint32 workspace);
  void ApplyResize(float width, float height);
  void ViewAttached(BView* view);
  void ViewDetached(BView* view);
  static BView* DeepestAt(BView* view, BPoint p);
  void DrawTree(BView* view, Painter* painter, BRect clip, bool nativeControls);

  std::string title_;
  window_type type_ = B_TITLED_WINDOW;
  window_look look_ = B_TITLED_WINDOW_LOOK;
  window_feel feel_ = B_NORMAL_WINDOW_FEEL;
  uint32 flags_ = 0;
  uint32 workspaces_ = B_CURRENT_WORKSPACE;
  BRect frame_;
  float minWidth_ = 0, maxWidth_ = 32768, minHeight_ = 0, maxHeight_ = 32768;
  bigtime_t pulseRate_ = 500000;
  int32 showLevel_ = 0;
  bool quitting_ = false;
  BView* top_;
  BRect update_;
  BPoint mouse_;
  uint32 buttons_ = 0;
  BView* hover_ = nullptr;  // the view the cursor is over, for B_EXITED_VIEW
  Painter* painter_ = nullptr;
  WindowHost* host_ = nullptr;
};
