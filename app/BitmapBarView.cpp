#include "BitmapBarView.h"

BitmapBarView::BitmapBarView(BBitmap* left, BBitmap* middle, BBitmap* right, BRect frame, const char* name,
                             uint32 resizingMode, uint32 flags)
    : BView(frame, name, resizingMode, flags), left_(left), middle_(middle), right_(right) {
  // Only the pictures are drawn; whatever lies below shows through the rest.
  SetViewColor(B_TRANSPARENT_COLOR);
}

BitmapBarView::~BitmapBarView() {
  delete left_;
  delete middle_;
  delete right_;
}

void BitmapBarView::Draw(BRect) {
  const BRect b = Bounds();
  const float wl = left_ ? left_->Bounds().right - left_->Bounds().left : 0;
  const float wr = right_ ? right_->Bounds().right - right_->Bounds().left : 0;
  if (left_) DrawBitmap(left_, BRect(b.left, b.top, wl, b.bottom));
  if (middle_) DrawBitmap(middle_, BRect(wl, b.top, b.right - wr + 1, b.bottom));
  if (right_) DrawBitmap(right_, BRect(b.right - wr, b.top, b.right, b.bottom));
}

void BitmapBarView::FrameResized(float, float) {
  // The middle picture stretches to the new width.
  Invalidate();
}
