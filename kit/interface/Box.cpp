/*
 * Paints a grey panel with an outline and an optional label. Border styles other than B_NO_BORDER
 * get the same line, and the label is drawn after it.
 */
#include "Box.h"

BBox::BBox(BRect frame, const char* name, uint32 resizingMode, uint32 flags, border_style border)
    : BView(frame, name, resizingMode, flags), border_(border) {
  SetViewColor(216, 216, 216);
}

void BBox::SetLabel(const char* label) {
  label_ = label ? label : "";
  Invalidate();
}

void BBox::Draw(BRect) {
  if (border_ != B_NO_BORDER) {
    SetHighColor(152, 152, 152);
    StrokeRect(Bounds());
  }
  if (!label_.empty()) {
    font_height h;
    GetFontHeight(&h);
    SetHighColor(0, 0, 0);
    DrawString(Label(), BPoint(6, h.ascent));
  }
}
