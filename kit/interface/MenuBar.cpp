#include "MenuBar.h"

#include "MenuItem.h"

#include <cmath>

BMenuBar::BMenuBar(BRect frame, const char* name, uint32 resizingMode, menu_layout layout,
                   bool resizeToFit)
    : BMenu(name, layout), resizeToFit_(resizeToFit) {
  MoveTo(frame.left, frame.top);
  ResizeTo(frame.Width(), frame.Height());
  SetResizingMode(resizingMode);
  SetFlags(B_WILL_DRAW | B_FRAME_EVENTS);
  SetViewColor(216, 216, 216);
}

void BMenuBar::Draw(BRect) {
  SetHighColor(IsEnabled() ? make_color(0, 0, 0) : make_color(128, 128, 128));
  StrokeRect(Bounds());
  font_height h;
  GetFontHeight(&h);
  float base = (Bounds().Height() + h.ascent - h.descent) / 2;
  float x = 5;
  for (int32 i = 0; i < CountItems(); ++i) {
    BMenuItem* item = ItemAt(i);
    if (item->IsSeparator()) continue;
    DrawString(item->Label(), BPoint(x, base));
    x += StringWidth(item->Label()) + 10;
  }
}

void BMenuBar::MouseDown(BPoint where) {
  // Headless there is no pop-up; a click on a plain item chooses it.
  float x = 5;
  for (int32 i = 0; i < CountItems(); ++i) {
    BMenuItem* item = ItemAt(i);
    float w = StringWidth(item->Label()) + 10;
    if (where.x >= x - 5 && where.x < x + w - 5) {
      if (!item->Submenu()) item->Choose();
      return;
    }
    x += w;
  }
}

void BMenuBar::ChooseItem(int32 index, int32 choice) {
  BMenuItem* item = ItemAt(index);
  if (!item) return;
  if (choice < 0 || !item->Submenu()) {
    item->Choose();
    return;
  }
  if (BMenuItem* sub = item->Submenu()->ItemAt(choice)) sub->Choose();
}

float BMenuBar::ArrowWidth(float fontSize) {
  // The arrow is (size - 3) rounded down to even pixels wide, and stands inside the
  // frame with a few pixels on its left.
  return float((int(fontSize) - 3) & ~1) + 7;
}

float BMenuBar::LabelFitWidth(const char* label) const {
  BFont font;
  GetFont(&font);
  return std::ceil(StringWidth(label ? label : "")) + kFrameInset + 2 * kLabelMargin + ArrowWidth(font.Size());
}
