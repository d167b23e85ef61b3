// BView: a rectangle of a window that draws itself and takes mouse events. Frames are
// in the parent's coordinates, bounds in the view's own (left-top at 0, 0). Views form
// a tree under their window; a view owns its children and deletes them with itself.
// Window thread only, unless a member says otherwise.
#pragma once

#include <string>
#include <vector>

#include "Font.h"
#include "GraphicsDefs.h"
#include "Handler.h"
#include "Rect.h"

class BBitmap;
class BWindow;
class Painter;

// A view's counterpart in the window host (a native widget for controls). The model
// calls Sync after every change the widget must show; the host owns the peer.
class ViewPeer {
 public:
  virtual ~ViewPeer() = default;
  virtual void Sync() = 0;
};

class BView : public BHandler {
 public:
  BView(BRect frame, const char* name, uint32 resizingMode, uint32 flags);
  ~BView() override;

  // Hooks.
  virtual void AttachedToWindow() {}
  virtual void DetachedFromWindow() {}
  virtual void Draw(BRect updateRect);
  virtual void MouseDown(BPoint where) { (void)where; }
  virtual void MouseUp(BPoint where) { (void)where; }
  // transit: B_ENTERED_VIEW, B_INSIDE_VIEW or B_EXITED_VIEW; where in view coordinates.
  virtual void MouseMoved(BPoint where, uint32 transit, const BMessage* dragMessage) {
    (void)where, (void)transit, (void)dragMessage;
  }
  // Called after the view's size changed, if it has B_FRAME_EVENTS.
  virtual void FrameResized(float newWidth, float newHeight) { (void)newWidth, (void)newHeight; }
  virtual void FrameMoved(BPoint newPosition) { (void)newPosition; }
  // Called at the window's pulse rate, if the view has B_PULSE_NEEDED.
  virtual void Pulse() {}
  void MessageReceived(BMessage* message) override;

  // The tree.
  void AddChild(BView* child, BView* before = nullptr);
  bool RemoveChild(BView* child);  // the caller owns the child again
  bool RemoveSelf();
  int32 CountChildren() const { return int32(children_.size()); }
  BView* ChildAt(int32 index) const;
  BView* Parent() const;  // nullptr for a window's top view and unattached views
  BWindow* Window() const { return window_; }
  // Depth first, this view included.
  BView* FindView(const char* name) const;

  // Geometry.
  BRect Frame() const { return frame_; }
  BRect Bounds() const { return BRect(0, 0, frame_.Width(), frame_.Height()); }
  void MoveBy(float dx, float dy);
  void MoveTo(float x, float y);
  void MoveTo(BPoint p) { MoveTo(p.x, p.y); }
  void ResizeBy(float dw, float dh);
  void ResizeTo(float width, float height);
  void ConvertToScreen(BPoint* p) const;
  BPoint ConvertToScreen(BPoint p) const { ConvertToScreen(&p); return p; }
  void ConvertToScreen(BRect* r) const;
  BRect ConvertToScreen(BRect r) const { ConvertToScreen(&r); return r; }
  void ConvertFromScreen(BPoint* p) const;
  BPoint ConvertFromScreen(BPoint p) const { ConvertFromScreen(&p); return p; }
  void ConvertFromScreen(BRect* r) const;
  BRect ConvertFromScreen(BRect r) const { ConvertFromScreen(&r); return r; }
  // To and from the parent's coordinates (the window's, for a view without a parent).
  BPoint ConvertToParent(BPoint p) const { return BPoint(p.x + frame_.left, p.y + frame_.top); }
  BRect ConvertToParent(BRect r) const { return r.OffsetByCopy(frame_.left, frame_.top); }
  BPoint ConvertFromParent(BPoint p) const { return BPoint(p.x - frame_.left, p.y - frame_.top); }
  BRect ConvertFromParent(BRect r) const { return r.OffsetByCopy(-frame_.left, -frame_.top); }
  // To and from the window's coordinates.
  BPoint ConvertToWindow(BPoint p) const;
  BRect ConvertToWindow(BRect r) const;
  BPoint ConvertFromWindow(BPoint p) const;

  uint32 ResizingMode() const { return resizingMode_; }
  void SetResizingMode(uint32 mode) { resizingMode_ = mode; }
  uint32 Flags() const { return flags_; }
  void SetFlags(uint32 flags) { flags_ = flags; }

  void Hide();
  void Show();
  bool IsHidden() const;  // hidden itself or through an ancestor or its window

  // Colours. The view colour fills the view before Draw, unless it is B_TRANSPARENT_COLOR.
  void SetViewColor(rgb_color c);
  void SetViewColor(uint8 r, uint8 g, uint8 b, uint8 a = 255) { SetViewColor(make_color(r, g, b, a)); }
  rgb_color ViewColor() const { return viewColor_; }
  void SetHighColor(rgb_color c) { highColor_ = c; }
  void SetHighColor(uint8 r, uint8 g, uint8 b, uint8 a = 255) { highColor_ = make_color(r, g, b, a); }
  rgb_color HighColor() const { return highColor_; }
  void SetLowColor(rgb_color c) { lowColor_ = c; }
  void SetLowColor(uint8 r, uint8 g, uint8 b, uint8 a = 255) { lowColor_ = make_color(r, g, b, a); }
  rgb_color LowColor() const { return lowColor_; }

  void SetFont(const BFont* font, uint32 mask = B_FONT_ALL);
  void GetFont(BFont* font) const { *font = font_; }
  void SetFontSize(float size) { font_.SetSize(size); }
  float StringWidth(const char* text) const { return font_.StringWidth(text); }
  void GetFontHeight(font_height* height) const { font_.GetHeight(height); }

  // Drawing: effective only while the window draws this view (inside Draw); then
  // limited to the view's visible part. Coordinates are the view's.
  void MovePenTo(BPoint p) { pen_ = p; }
  void MovePenTo(float x, float y) { pen_ = BPoint(x, y); }
  void MovePenBy(float dx, float dy) { pen_.x += dx; pen_.y += dy; }
  BPoint PenLocation() const { return pen_; }
  void StrokeLine(BPoint to, const pattern& p = B_SOLID_HIGH);  // from the pen; the pen moves to `to`
  void StrokeLine(BPoint from, BPoint to, const pattern& p = B_SOLID_HIGH);
  void StrokeRect(BRect r, const pattern& p = B_SOLID_HIGH);
  void FillRect(BRect r, const pattern& p = B_SOLID_HIGH);
  // At the pen (or at `where`, moving the pen there); the pen advances by the width.
  void DrawString(const char* text);
  void DrawString(const char* text, BPoint where);
  void DrawString(const char* text, int32 length, BPoint where);
  void DrawBitmap(const BBitmap* bitmap, BRect source, BRect destination);
  void DrawBitmap(const BBitmap* bitmap, BRect destination);  // whole bitmap, scaled
  void DrawBitmap(const BBitmap* bitmap, BPoint where);       // unscaled
  void DrawBitmap(const BBitmap* bitmap);                      // unscaled at (0, 0)
  void Sync() const {}
  void Flush() const {}

  // Marks (part of) the view for redrawing; the window collects the union.
  void Invalidate();
  void Invalidate(BRect rect);

  // The last mouse position the window saw, in view coordinates, and the buttons
  // held. checkQueue is accepted for compatibility; events are already applied.
  void GetMouse(BPoint* location, uint32* buttons, bool checkQueue = true) const;

  // Host side.
  ViewPeer* Peer() const { return peer_; }
  void SetPeer(ViewPeer* peer) { peer_ = peer; }
  // Tell the peer (if any) to show the model's current state.
  void SyncPeer() { if (peer_) peer_->Sync(); }

 protected:
  // Lets a view find its drawing target, e.g. for controls drawing themselves headless.
  Painter* CurrentPainter() const;

 private:
  friend class BWindow;
  void AttachTo(BWindow* window);
  void DetachFromWindow();
  void LayoutChildren(float dw, float dh);
  void FrameChanged(BRect oldFrame);
  void SyncSubtree();
  rgb_color PatternColor(const pattern& p) const;

  BRect frame_;
  uint32 resizingMode_;
  uint32 flags_;
  BView* parent_ = nullptr;
  BWindow* window_ = nullptr;
  std::vector<BView*> children_;
  bool hidden_ = false;
  rgb_color viewColor_ = make_color(255, 255, 255);
  rgb_color highColor_ = make_color(0, 0, 0);
  rgb_color lowColor_ = make_color(255, 255, 255);
  BFont font_;
  BPoint pen_;
  ViewPeer* peer_ = nullptr;
};
