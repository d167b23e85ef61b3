/*
 * Keeps a tree of rectangles in step with its window and passes drawing on to the window's
 * painter. A change of frame or visibility invalidates the window area touched and syncs the peers
 * of the whole subtree. Areas reach window coordinates by summing frame offsets up the parent
 * chain, so the links must still be in place when one is invalidated. Without a window,
 * invalidation and painting do nothing, while geometry, pen and colours still work.
 */
#include "View.h"

#include <algorithm>
#include <cstring>

#include "Bitmap.h"
#include "Painter.h"
#include "Window.h"

BView::BView(BRect frame, const char* name, uint32 resizingMode, uint32 flags)
    : BHandler(name), frame_(frame), resizingMode_(resizingMode), flags_(flags) {}

BView::~BView() {
  // The derived part of this object is already gone, so its own override of DetachedFromWindow
  // does not run from here, though those of its children do.
  if (parent_) parent_->RemoveChild(this);
  // Children go first, deepest first, each detaching itself.
  while (!children_.empty()) delete children_.back();
}

void BView::Draw(BRect) {}

void BView::MessageReceived(BMessage* message) { BHandler::MessageReceived(message); }

void BView::AddChild(BView* child, BView* before) {
  if (!child || child->parent_ || child == this) return;
  // If before is null or not a child of this view, find returns end() and the child goes last, on
  // top of its siblings.
  auto at = std::find(children_.begin(), children_.end(), before);
  children_.insert(at, child);
  child->parent_ = this;
  if (window_) {
    // Attach first: Invalidate returns at once while the child has no window_.
    child->AttachTo(window_);
    child->Invalidate();
  }
}

bool BView::RemoveChild(BView* child) {
  auto it = std::find(children_.begin(), children_.end(), child);
  if (!child || it == children_.end()) return false;
  if (window_) {
    // The child must still be linked here, because ConvertToWindow climbs parent_ and the detach
    // hooks may look at the tree.
    window_->Invalidate(child->ConvertToWindow(child->Bounds()));
    child->DetachFromWindow();
  }
  children_.erase(it);
  child->parent_ = nullptr;
  return true;
}

bool BView::RemoveSelf() { return parent_ ? parent_->RemoveChild(this) : false; }

BView* BView::ChildAt(int32 index) const {
  return index >= 0 && index < CountChildren() ? children_[size_t(index)] : nullptr;
}

BView* BView::Parent() const {
  // The window's top view is an implementation detail; its children have no parent.
  if (parent_ && window_ && parent_ == window_->TopView()) return nullptr;
  return parent_;
}

BView* BView::FindView(const char* name) const {
  if (!name) return nullptr;
  if (std::strcmp(Name(), name) == 0) return const_cast<BView*>(this);
  for (BView* c : children_)
    if (BView* v = c->FindView(name)) return v;
  return nullptr;
}

void BView::AttachTo(BWindow* window) {
  window_ = window;
  window->AddHandler(this);
  window->ViewAttached(this);
  for (BView* c : children_) c->AttachTo(window);
  // Hooks run children first. One that adds children to its own view is fine: window_ is set, so
  // AddChild attaches them, and the loop above is over.
  AttachedToWindow();
}

void BView::DetachFromWindow() {
  for (BView* c : children_) c->DetachFromWindow();
  // The hook runs while window_ is still set, so it can use the window one last time.
  DetachedFromWindow();
  if (window_) {
    window_->ViewDetached(this);
    window_->RemoveHandler(this);
  }
  window_ = nullptr;
}

void BView::FrameChanged(BRect oldFrame) {
  if (window_ && parent_) {
    // Frames are in the parent's coordinates. One rectangle covers both places: a move from (0, 0,
    // 10, 10) to (20, 0, 30, 10) invalidates (0, 0, 30, 10).
    BRect old = parent_->ConvertToWindow(oldFrame), now = parent_->ConvertToWindow(frame_);
    window_->Invalidate(old | now);
  }
  // Descendants keep their frames but may shift within the window, so their peers need a sync too.
  SyncSubtree();
}

void BView::SyncSubtree() {
  SyncPeer();
  for (BView* c : children_) c->SyncSubtree();
}

void BView::MoveBy(float dx, float dy) { MoveTo(frame_.left + dx, frame_.top + dy); }

void BView::MoveTo(float x, float y) {
  if (x == frame_.left && y == frame_.top) return;
  BRect old = frame_;
  frame_.OffsetTo(x, y);
  FrameChanged(old);
  if (flags_ & B_FRAME_EVENTS) FrameMoved(frame_.LeftTop());
}

void BView::ResizeBy(float dw, float dh) { ResizeTo(frame_.Width() + dw, frame_.Height() + dh); }

void BView::ResizeTo(float width, float height) {
  float dw = width - frame_.Width(), dh = height - frame_.Height();
  if (dw == 0 && dh == 0) return;
  BRect old = frame_;
  frame_.right = frame_.left + width;
  frame_.bottom = frame_.top + height;
  // Children are laid out before the sync and the hook, so both see the final layout.
  LayoutChildren(dw, dh);
  FrameChanged(old);
  if (flags_ & B_FRAME_EVENTS) FrameResized(frame_.Width(), frame_.Height());
}

// The parent grew by (dw, dh): every child follows its resizing mode.
void BView::LayoutChildren(float dw, float dh) {
  for (BView* c : children_) {
    // The low four bits hold the horizontal rule, the next four the vertical one; other values
    // leave that axis alone. If the parent widens from 100 to 140, dw is 40: rule 2 shifts the
    // child by 40, rule 3 widens it by 40, rule 4 shifts it by 20. ResizeBy lays out the
    // grandchildren in turn.
    uint32 h = c->resizingMode_ & 0x0f, v = (c->resizingMode_ >> 4) & 0x0f;
    float mx = 0, my = 0, gw = 0, gh = 0;
    if (h == 2) mx = dw;                 // right
    else if (h == 3) gw = dw;            // left and right
    else if (h == 4) mx = dw / 2;        // centre
    if (v == 2) my = dh;
    else if (v == 3) gh = dh;
    else if (v == 4) my = dh / 2;
    if (mx != 0 || my != 0) c->MoveBy(mx, my);
    if (gw != 0 || gh != 0) c->ResizeBy(gw, gh);
  }
}

BPoint BView::ConvertToWindow(BPoint p) const {
  // Stops at the view without a parent, whose own frame is not added. For a view at (10, 20) whose
  // parent sits at (5, 5) in the top view, (1, 1) becomes (11, 21), then (16, 26).
  for (const BView* v = this; v && v->parent_; v = v->parent_) {
    p.x += v->frame_.left;
    p.y += v->frame_.top;
  }
  return p;
}

BRect BView::ConvertToWindow(BRect r) const {
  BPoint o = ConvertToWindow(BPoint(0, 0));
  return r.OffsetByCopy(o.x, o.y);
}

BPoint BView::ConvertFromWindow(BPoint p) const {
  BPoint o = ConvertToWindow(BPoint(0, 0));
  return BPoint(p.x - o.x, p.y - o.y);
}

void BView::ConvertToScreen(BPoint* p) const {
  *p = ConvertToWindow(*p);
  if (window_) {
    p->x += window_->Frame().left;
    p->y += window_->Frame().top;
  }
}

void BView::ConvertToScreen(BRect* r) const {
  BPoint o = ConvertToScreen(BPoint(0, 0));
  r->OffsetBy(o.x, o.y);
}

void BView::ConvertFromScreen(BPoint* p) const {
  BPoint o = ConvertToScreen(BPoint(0, 0));
  p->x -= o.x;
  p->y -= o.y;
}

void BView::ConvertFromScreen(BRect* r) const {
  BPoint o = ConvertToScreen(BPoint(0, 0));
  r->OffsetBy(-o.x, -o.y);
}

void BView::Hide() {
  // A flag, not a count: one Show undoes any number of Hides.
  if (hidden_) return;
  if (window_) window_->Invalidate(ConvertToWindow(Bounds()));
  hidden_ = true;
  SyncSubtree();
}

void BView::Show() {
  if (!hidden_) return;
  // Clear the flag first, since Invalidate skips hidden views.
  hidden_ = false;
  Invalidate();
  SyncSubtree();
}

bool BView::IsHidden() const {
  for (const BView* v = this; v; v = v->parent_)
    if (v->hidden_) return true;
  return window_ && window_->IsHidden();
}

void BView::SetViewColor(rgb_color c) {
  viewColor_ = c;
  SyncPeer();
}

void BView::SetFont(const BFont* font, uint32 mask) {
  if (!font) return;
  if (mask & B_FONT_FAMILY_AND_STYLE) {
    font_.SetFamily(font->Family());
    font_.SetFace(font->Face());
  }
  if (mask & B_FONT_FACE) font_.SetFace(font->Face());
  if (mask & B_FONT_SIZE) font_.SetSize(font->Size());
  SyncPeer();
}

Painter* BView::CurrentPainter() const {
  return window_ ? window_->CurrentPainter() : nullptr;
}

rgb_color BView::PatternColor(const pattern& p) const {
  // Every pattern except B_SOLID_LOW paints in the high colour.
  return p == B_SOLID_LOW ? lowColor_ : highColor_;
}

void BView::StrokeLine(BPoint to, const pattern& p) { StrokeLine(pen_, to, p); }

void BView::StrokeLine(BPoint from, BPoint to, const pattern& p) {
  // The pen moves even when nothing is painted. from is a copy, so a line starting at pen_ keeps
  // its old start.
  pen_ = to;
  if (Painter* painter = CurrentPainter())
    painter->StrokeLine(ConvertToWindow(from), ConvertToWindow(to), PatternColor(p));
}

void BView::StrokeRect(BRect r, const pattern& p) {
  if (Painter* painter = CurrentPainter()) painter->StrokeRect(ConvertToWindow(r), PatternColor(p));
}

void BView::FillRect(BRect r, const pattern& p) {
  if (Painter* painter = CurrentPainter()) painter->FillRect(ConvertToWindow(r), PatternColor(p));
}

void BView::DrawString(const char* text) {
  if (text) DrawString(text, int32(std::strlen(text)), pen_);
}

void BView::DrawString(const char* text, BPoint where) {
  if (text) DrawString(text, int32(std::strlen(text)), where);
}

void BView::DrawString(const char* text, int32 length, BPoint where) {
  if (!text || length <= 0) {
    pen_ = where;
    return;
  }
  if (Painter* painter = CurrentPainter())
    painter->DrawString(text, length, ConvertToWindow(where), font_, highColor_);
  // The pen advances with or without a painter: from x 10, a string 30 wide leaves it at 40.
  pen_ = BPoint(where.x + font_.StringWidth(text, length), where.y);
}

void BView::DrawBitmap(const BBitmap* bitmap, BRect source, BRect destination) {
  if (!bitmap) return;
  if (Painter* painter = CurrentPainter())
    painter->DrawBitmap(*bitmap, source, ConvertToWindow(destination));
}

void BView::DrawBitmap(const BBitmap* bitmap, BRect destination) {
  if (!bitmap) return;
  BRect b = bitmap->Bounds();
  DrawBitmap(bitmap, b.OffsetToCopy(0, 0), destination);
}

void BView::DrawBitmap(const BBitmap* bitmap, BPoint where) {
  if (!bitmap) return;
  BRect b = bitmap->Bounds().OffsetToCopy(0, 0);
  DrawBitmap(bitmap, b, b.OffsetToCopy(where.x, where.y));
}

void BView::DrawBitmap(const BBitmap* bitmap) { DrawBitmap(bitmap, BPoint(0, 0)); }

void BView::Invalidate() { Invalidate(Bounds()); }

void BView::Invalidate(BRect rect) {
  if (!window_ || IsHidden() || !rect.IsValid()) return;
  // Only the part inside the view counts; a rectangle wholly outside is dropped.
  BRect r = rect & Bounds();
  if (!r.IsValid()) return;
  window_->Invalidate(ConvertToWindow(r));
}

void BView::GetMouse(BPoint* location, uint32* buttons, bool) const {
  if (location) *location = window_ ? ConvertFromWindow(window_->MousePosition()) : BPoint();
  if (buttons) *buttons = window_ ? window_->MouseButtons() : 0;
}
