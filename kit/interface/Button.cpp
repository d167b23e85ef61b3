/*
 * Turns a press and release inside the bounds into one Invoke, with pressed_ carrying the state
 * between mouse events and choosing the fill colour.
 */
#include "Button.h"

#include <cmath>

BButton::BButton(BRect frame, const char* name, const char* label, BMessage* message,
                 uint32 resizingMode, uint32 flags)
    : BControl(frame, name, label, message, resizingMode, flags) {}

void BButton::MouseDown(BPoint) {
  if (IsEnabled()) pressed_ = true;
}

void BButton::MouseUp(BPoint where) {
  bool click = pressed_ && Bounds().Contains(where);
  pressed_ = false;
  if (click) Invoke();
}

void BButton::MouseMoved(BPoint, uint32 transit, const BMessage*) {
  // Leaving the view cancels the press for good; coming back with the button still held does not
  // re-arm it.
  if (transit == B_EXITED_VIEW) pressed_ = false;
}

void BButton::Draw(BRect) {
  SetHighColor(pressed_ ? make_color(170, 170, 170) : make_color(232, 232, 232));
  FillRect(Bounds().InsetByCopy(1, 1));
  SetHighColor(IsEnabled() ? make_color(0, 0, 0) : make_color(128, 128, 128));
  StrokeRect(Bounds());
  font_height h;
  GetFontHeight(&h);
  float w = StringWidth(Label());
  // Centres the label: in a height of 24 with ascent 9 and descent 3, y is 15.
  DrawString(Label(), BPoint((Bounds().Width() - w) / 2, (Bounds().Height() + h.ascent - h.descent) / 2));
}

float BButton::LabelFitWidth() const {
  // The host's frame takes two pixels on each side; three more keep the label off it.
  return std::ceil(StringWidth(Label())) + 2 * (2 + 3);
}
