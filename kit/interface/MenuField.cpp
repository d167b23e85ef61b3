/*
 * Lays out a label and a one-item menu bar side by side, split at divider_. The constructor,
 * SetDivider and FrameResized all go through PlaceBar, so the bar keeps filling the space right of
 * the divider.
 */
#include "MenuField.h"

#include <cmath>

#include "MenuItem.h"

BMenuField::BMenuField(BRect frame, const char* name, const char* label, BMenu* menu,
                       uint32 resizingMode, uint32 flags)
    : BView(frame, name, resizingMode, flags | B_FRAME_EVENTS), label_(label ? label : ""), menu_(menu) {
  SetViewColor(216, 216, 216);
  // A label 40.2 wide puts the divider at 41 + 5 = 46; without a label the bar starts at 0.
  divider_ = label_.empty() ? 0 : std::ceil(StringWidth(label_.c_str())) + 5;
  bar_ = new BMenuBar(BRect(0, 0, 10, 10), "_mc_mb_", B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP,
                      B_ITEMS_IN_ROW, false);
  if (menu) bar_->AddItem(menu);
  PlaceBar();
  AddChild(bar_);
}

void BMenuField::PlaceBar() {
  BRect b = Bounds();
  bar_->MoveTo(divider_, 0);
  // A divider beyond the right edge gives width 0, not a negative one.
  bar_->ResizeTo(std::max(0.f, b.right - divider_), b.Height());
}

void BMenuField::SetLabel(const char* label) {
  label_ = label ? label : "";
  Invalidate();
}

void BMenuField::SetDivider(float x) {
  divider_ = x < 0 ? 0 : x;
  PlaceBar();
  Invalidate();
}

BMenuItem* BMenuField::MenuItem() const { return bar_->ItemAt(0); }

void BMenuField::SetEnabled(bool enabled) {
  // The menu's flag stops its items from being chosen; the bar's flag greys the bar.
  if (menu_) menu_->SetEnabled(enabled);
  bar_->SetEnabled(enabled);
}

void BMenuField::Draw(BRect) {
  font_height h;
  GetFontHeight(&h);
  SetHighColor(0, 0, 0);
  DrawString(Label(), BPoint(0, (Bounds().Height() + h.ascent - h.descent) / 2));
}

void BMenuField::FrameResized(float, float) { PlaceBar(); }
