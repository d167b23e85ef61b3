/*
 * Runs a window as a model that works with or without a host. Calls from the program change the
 * state and then tell the host, if there is one; events from the host come in through
 * HostFrameChanged and the Dispatch methods and go on to the views. Damage gathers in update_
 * until TakeUpdateRect, and DrawViews lends the views its painter for the length of that call. The
 * host is made on showing, so Show hands it the views added earlier.
 */
#include "Window.h"

#include <algorithm>

#include "Painter.h"

namespace {
const WindowHostFactory* gFactory = nullptr;
std::vector<BWindow*>& Registry() {
  static std::vector<BWindow*> windows;
  return windows;
}
}  // namespace

// Set this before creating windows, since Init reads the wake hook once. Only the pointer is kept,
// so the factory must outlive its use.
void SetWindowHostFactory(const WindowHostFactory* factory) { gFactory = factory; }

BWindow::BWindow(BRect frame, const char* title, window_type type, uint32 flags, uint32 workspace)
    : BLooper(title), type_(type), top_(nullptr) {
  switch (type) {
    case B_MODAL_WINDOW: look_ = B_MODAL_WINDOW_LOOK; feel_ = B_MODAL_APP_WINDOW_FEEL; break;
    case B_DOCUMENT_WINDOW: look_ = B_DOCUMENT_WINDOW_LOOK; break;
    case B_BORDERED_WINDOW: look_ = B_BORDERED_WINDOW_LOOK; break;
    case B_FLOATING_WINDOW: look_ = B_FLOATING_WINDOW_LOOK; feel_ = B_FLOATING_APP_WINDOW_FEEL; break;
    default: look_ = B_TITLED_WINDOW_LOOK; break;
  }
  Init(frame, title, flags, workspace);
}

BWindow::BWindow(BRect frame, const char* title, window_look look, window_feel feel, uint32 flags,
                 uint32 workspace)
    : BLooper(title), look_(look), feel_(feel), top_(nullptr) {
  type_ = look == B_MODAL_WINDOW_LOOK ? B_MODAL_WINDOW
          : look == B_DOCUMENT_WINDOW_LOOK ? B_DOCUMENT_WINDOW
                                           : B_TITLED_WINDOW;
  Init(frame, title, flags, workspace);
}

void BWindow::Init(BRect frame, const char* title, uint32 flags, uint32 workspace) {
  title_ = title ? title : "";
  flags_ = flags;
  workspaces_ = workspace;
  frame_ = frame;
  // The top view is wired up by hand instead of through AttachTo, so no attach hook runs and the
  // host is not told of it; Show skips it likewise.
  top_ = new BView(Bounds(), "top view", B_FOLLOW_ALL_SIDES, 0);
  top_->SetViewColor(B_TRANSPARENT_COLOR);
  top_->window_ = this;
  AddHandler(top_);
  if (gFactory && gFactory->wake) SetWakeHook(gFactory->wake);
  Registry().push_back(this);
}

BWindow::~BWindow() {
  // Quit leaves the window hidden, so invalidations from the views removed below return early. The
  // host goes before the views, so ViewDetached no longer calls it.
  Quit();
  delete host_;
  host_ = nullptr;
  hover_ = nullptr;
  // Views may post or look at their window while they go.
  BView* top = top_;
  while (top->CountChildren() > 0) delete top->ChildAt(top->CountChildren() - 1);
  top->window_ = nullptr;
  delete top;
  top_ = nullptr;
  auto& r = Registry();
  r.erase(std::remove(r.begin(), r.end(), this), r.end());
}

const std::vector<BWindow*>& BWindow::Windows() { return Registry(); }

void BWindow::MessageReceived(BMessage* message) { BLooper::MessageReceived(message); }

void BWindow::DispatchMessage(BMessage* message, BHandler* target) {
  if (message->what == B_QUIT_REQUESTED && target == this) {
    if (QuitRequested()) Quit();
    return;
  }
  BLooper::DispatchMessage(message, target);
}

void BWindow::Quit() {
  if (quitting_) return;
  // Set first, so a repeated Quit returns at once and Show has no further effect.
  quitting_ = true;
  if (showLevel_ > 0) {
    showLevel_ = 0;
    if (host_) host_->Hide();
  }
  BLooper::Quit();
}

void BWindow::Show() {
  if (quitting_) return;
  // Shows are counted and only the step from 0 to 1 acts. After Show, Show, Hide the level is 1
  // and the window stays visible.
  if (++showLevel_ != 1) return;
  if (!host_ && gFactory && gFactory->makeHost) {
    host_ = gFactory->makeHost(this);
    // Views added before the window was shown get their peers now.
    if (host_) {
      std::vector<BView*> stack(1, top_);
      while (!stack.empty()) {
        BView* v = stack.back();
        stack.pop_back();
        if (v != top_) host_->ViewAttached(v);
        // Pushed last to first, so that peers are made in the order the views were
        // added: the host's keyboard navigation follows that order.
        for (auto it = v->children_.rbegin(); it != v->children_.rend(); ++it) stack.push_back(*it);
      }
    }
  }
  // showLevel_ is already 1, so IsHidden is false for the peers and for Invalidate below.
  top_->SyncSubtree();
  update_ = BRect();
  Invalidate(Bounds());
  if (host_) host_->Show();
}

void BWindow::Hide() {
  if (showLevel_-- != 1) return;
  top_->SyncSubtree();
  if (host_) host_->Hide();
}

void BWindow::SetTitle(const char* title) {
  title_ = title ? title : "";
  SetName(title_.c_str());
  if (host_) host_->TitleChanged();
}

void BWindow::SetFlags(uint32 flags) {
  flags_ = flags;
  if (host_) host_->SizeLimitsChanged();
}

void BWindow::MoveTo(float x, float y) {
  if (x == frame_.left && y == frame_.top) return;
  frame_.OffsetTo(x, y);
  if (host_) host_->FrameChanged();
  FrameMoved(frame_.LeftTop());
}

void BWindow::GetSizeLimits(float* minW, float* maxW, float* minH, float* maxH) const {
  if (minW) *minW = minWidth_;
  if (maxW) *maxW = maxWidth_;
  if (minH) *minH = minHeight_;
  if (maxH) *maxH = maxHeight_;
}

void BWindow::GetEffectiveSizeLimits(float* minW, float* maxW, float* minH, float* maxH) const {
  float w = frame_.Width(), h = frame_.Height();
  // A fixed axis reports its current size as both limits: 300 wide with B_NOT_H_RESIZABLE gives
  // 300 and 300. Hence ResizeTo announces new limits too.
  bool fixW = flags_ & (B_NOT_RESIZABLE | B_NOT_H_RESIZABLE);
  bool fixH = flags_ & (B_NOT_RESIZABLE | B_NOT_V_RESIZABLE);
  if (minW) *minW = fixW ? w : minWidth_;
  if (maxW) *maxW = fixW ? w : maxWidth_;
  if (minH) *minH = fixH ? h : minHeight_;
  if (maxH) *maxH = fixH ? h : maxHeight_;
}

void BWindow::SetSizeLimits(float minW, float maxW, float minH, float maxH) {
  minWidth_ = minW;
  // std::clamp needs minimum <= maximum, so 200 and 100 become 200 and 200. ResizeTo below then
  // pulls the current size inside the limits.
  maxWidth_ = std::max(minW, maxW);
  minHeight_ = minH;
  maxHeight_ = std::max(minH, maxH);
  ResizeTo(frame_.Width(), frame_.Height());
  if (host_) host_->SizeLimitsChanged();
}

// A program may resize a window its user cannot: the flags bind the user only.
void BWindow::ResizeTo(float width, float height) {
  width = std::clamp(width, minWidth_, maxWidth_);
  height = std::clamp(height, minHeight_, maxHeight_);
  if (width == frame_.Width() && height == frame_.Height()) return;
  ApplyResize(width, height);
  if (host_) {
    host_->FrameChanged();
    host_->SizeLimitsChanged();
  }
}

// Leaves the host alone, so a size that came from the host is not sent back. Children are laid out
// before FrameResized runs.
void BWindow::ApplyResize(float width, float height) {
  frame_.right = frame_.left + width;
  frame_.bottom = frame_.top + height;
  top_->ResizeTo(width, height);
  Invalidate(Bounds());
  FrameResized(width, height);
}

void BWindow::HostFrameChanged(BRect frame) {
  // The host's frame is taken without clamping. Parts that already match fire no hook, so an echo
  // of our own change does nothing.
  if (frame.left != frame_.left || frame.top != frame_.top) {
    frame_.OffsetTo(frame.left, frame.top);
    FrameMoved(frame_.LeftTop());
  }
  if (frame.Width() != frame_.Width() || frame.Height() != frame_.Height())
    ApplyResize(frame.Width(), frame.Height());
}

void BWindow::SetPulseRate(bigtime_t rate) {
  pulseRate_ = rate < 0 ? 0 : rate;
  if (host_) host_->PulseRateChanged();
}

BView* BWindow::FindView(const char* name) const {
  for (BView* c : top_->children_)
    if (BView* v = c->FindView(name)) return v;
  return nullptr;
}

BView* BWindow::DeepestAt(BView* view, BPoint p) {
  // Later children are drawn on top, so they are hit first.
  for (int32 i = view->CountChildren() - 1; i >= 0; --i) {
    // p is in view's coordinates: (50, 40) in a child at (30, 10) becomes (20, 30) one level down.
    // The first hit settles it; siblings underneath are not tried.
    BView* c = view->ChildAt(i);
    if (c->hidden_ || !c->Frame().Contains(p)) continue;
    BView* d = DeepestAt(c, BPoint(p.x - c->Frame().left, p.y - c->Frame().top));
    return d ? d : c;
  }
  return nullptr;
}

BView* BWindow::ViewAt(BPoint windowPoint) const { return DeepestAt(top_, windowPoint); }

void BWindow::Invalidate(BRect r) {
  r = r & Bounds();
  if (!r.IsValid() || IsHidden()) return;
  update_ = update_ | r;
  if (host_) host_->Invalidate(r);
}

BRect BWindow::TakeUpdateRect() {
  BRect r = update_;
  update_ = BRect();
  return r;
}

void BWindow::DispatchMouseMoved(BPoint where, uint32 buttons) {
  mouse_ = where;
  buttons_ = buttons;
  BView* under = ViewAt(where);
  if (under != hover_) {
    if (BView* old = hover_) {
      // Cleared before the hook, so an event dispatched from inside it cannot send a second exit.
      hover_ = nullptr;
      old->MouseMoved(old->ConvertFromWindow(where), B_EXITED_VIEW, nullptr);
    }
    hover_ = under;
    if (under) under->MouseMoved(under->ConvertFromWindow(where), B_ENTERED_VIEW, nullptr);
    return;
  }
  if (under) under->MouseMoved(under->ConvertFromWindow(where), B_INSIDE_VIEW, nullptr);
}

void BWindow::DispatchMouseDown(BPoint where, uint32 buttons) {
  // Bring the hover state up to date first, even if the cursor stood still while the tree under it
  // changed. The move carries the old buttons, as the press comes after it.
  if (where != mouse_ || ViewAt(where) != hover_) DispatchMouseMoved(where, buttons_);
  mouse_ = where;
  buttons_ = buttons;
  if (BView* v = ViewAt(where)) v->MouseDown(v->ConvertFromWindow(where));
}

void BWindow::DispatchMouseUp(BPoint where, uint32 buttons) {
  if (where != mouse_ || ViewAt(where) != hover_) DispatchMouseMoved(where, buttons_);
  mouse_ = where;
  buttons_ = buttons;
  // The release goes to the view under the cursor now, not necessarily the one that got MouseDown.
  if (BView* v = ViewAt(where)) v->MouseUp(v->ConvertFromWindow(where));
}

void BWindow::DispatchMouseExited() {
  if (BView* old = hover_) {
    hover_ = nullptr;
    old->MouseMoved(old->ConvertFromWindow(mouse_), B_EXITED_VIEW, nullptr);
  }
}

void BWindow::DispatchPulse() {
  if (IsHidden()) return;
  std::vector<BView*> stack(1, top_);
  // Collected before any hook runs, so a Pulse that adds children does not disturb the walk.
  std::vector<BView*> pulsed;
  while (!stack.empty()) {
    BView* v = stack.back();
    stack.pop_back();
    if (v->hidden_) continue;
    if (v->flags_ & B_PULSE_NEEDED) pulsed.push_back(v);
    for (auto it = v->children_.rbegin(); it != v->children_.rend(); ++it) stack.push_back(*it);
  }
  for (BView* v : pulsed) v->Pulse();
}

void BWindow::DrawViews(Painter* painter, BRect update, bool nativeControls) {
  if (!painter) return;
  painter_ = painter;
  DrawTree(top_, painter, update & Bounds(), nativeControls);
  painter_ = nullptr;
}

void BWindow::DrawTree(BView* view, Painter* painter, BRect clip, bool nativeControls) {
  if (view->hidden_) return;
  // Each level narrows the clip. With clip (0, 0, 50, 50), a view covering (40, 40, 80, 80) shows
  // (40, 40, 50, 50) and its Draw gets (0, 0, 10, 10).
  BRect visible = view->ConvertToWindow(view->Bounds()) & clip;
  if (!visible.IsValid()) return;
  bool native = nativeControls && view->peer_;
  if (!native) {
    painter->SetClip(visible);
    if (view->viewColor_ != B_TRANSPARENT_COLOR) painter->FillRect(visible, view->viewColor_);
    if (view->flags_ & B_WILL_DRAW) {
      BPoint o = view->ConvertToWindow(BPoint(0, 0));
      view->Draw(visible.OffsetByCopy(-o.x, -o.y));
    }
  }
  // Children come after their parent to paint over it, and are visited even when a native parent
  // was skipped.
  for (BView* c : view->children_) DrawTree(c, painter, visible, nativeControls);
}

void BWindow::ViewAttached(BView* view) {
  if (host_) host_->ViewAttached(view);
}

void BWindow::ViewDetached(BView* view) {
  // The view may be deleted next, so a later mouse move must not send it B_EXITED_VIEW.
  if (hover_ == view) hover_ = nullptr;
  if (host_) host_->ViewDetached(view);
}
