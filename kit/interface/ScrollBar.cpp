/*
 * Holds a value within min_ and max_ and paints a thumb at the matching place on the track. The
 * constructor and SetRange keep max_ at or above min_, which std::clamp in SetValue requires.
 */
#include "ScrollBar.h"

#include <algorithm>

BScrollBar::BScrollBar(BRect frame, const char* name, BView* target, float min, float max,
                       orientation direction)
    : BView(frame, name,
            direction == B_VERTICAL ? B_FOLLOW_RIGHT | B_FOLLOW_TOP_BOTTOM
                                    : B_FOLLOW_LEFT_RIGHT | B_FOLLOW_BOTTOM,
            B_WILL_DRAW | B_FRAME_EVENTS),
      target_(target), min_(min), max_(std::max(min, max)), orientation_(direction) {
  SetViewColor(216, 216, 216);
  value_ = min_;
}

void BScrollBar::SetValue(float value) {
  value_ = std::clamp(value, min_, max_);
  Invalidate();
}

void BScrollBar::SetRange(float min, float max) {
  min_ = min;
  max_ = std::max(min, max);
  // Pulls the old value into the new range and repaints.
  SetValue(value_);
}

void BScrollBar::Draw(BRect) {
  SetHighColor(152, 152, 152);
  StrokeRect(Bounds());
  BRect b = Bounds().InsetByCopy(2, 2);
  // An empty range puts the thumb at the start and avoids dividing by zero.
  float f = max_ > min_ ? (value_ - min_) / (max_ - min_) : 0;
  SetHighColor(184, 184, 184);
  if (orientation_ == B_VERTICAL) {
    // For a height of 100 and f 0.5, the thumb is 25 long and starts 37.5 below b.top.
    float len = std::max(8.f, b.Height() / 4), y = b.top + f * (b.Height() - len);
    FillRect(BRect(b.left, y, b.right, y + len));
  } else {
    float len = std::max(8.f, b.Width() / 4), x = b.left + f * (b.Width() - len);
    FillRect(BRect(x, b.top, x + len, b.bottom));
  }
}
