/*
 * Paints one line of text, centred vertically using the font's ascent and descent; null text
 * becomes an empty string, and SetText triggers a repaint.
 */
#include "StringView.h"

BStringView::BStringView(BRect frame, const char* name, const char* text, uint32 resizingMode,
                         uint32 flags)
    : BView(frame, name, resizingMode, flags), text_(text ? text : "") {
  SetViewColor(216, 216, 216);
}

void BStringView::SetText(const char* text) {
  text_ = text ? text : "";
  Invalidate();
}

void BStringView::Draw(BRect) {
  font_height h;
  GetFontHeight(&h);
  DrawString(Text(), BPoint(0, (Bounds().Height() + h.ascent - h.descent) / 2));
}
