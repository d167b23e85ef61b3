/*
 * Keeps the text of an edit field and decides when its message goes out. SetText is the program's
 * way in: it clears modified_ and syncs the peer. TypeText and CommitEdit carry the user's edits,
 * and modified_ links the two.
 */
#include "TextControl.h"

#include <cmath>

// The editable part needs the font's height plus a frame of two pixels on each side,
// that many pixels from top to bottom, both rows included.
static BRect FitToFont(BRect frame) {
  font_height h;
  be_plain_font->GetHeight(&h);
  // Height() is one less than the rows covered, hence the - 1: a font needing 13 gives 16, which
  // is 17 rows.
  float need = std::ceil(h.ascent + h.descent + h.leading) + 4 - 1;
  if (frame.Height() < need) frame.top = frame.bottom - need;
  return frame;
}

BTextControl::BTextControl(BRect frame, const char* name, const char* label, const char* initialText,
                           BMessage* message, uint32 resizingMode, uint32 flags)
    : BControl(FitToFont(frame), name, label, message, resizingMode, flags),
      text_(initialText ? initialText : "") {
  divider_ = (label && *label) ? std::ceil(StringWidth(label)) + 6 : 0;
}

void BTextControl::SetText(const char* text) {
  text_ = text ? text : "";
  modified_ = false;
  Invalidate();
  SyncPeer();
}

void BTextControl::SetDivider(float x) {
  divider_ = x < 0 ? 0 : x;
  Invalidate();
  SyncPeer();
}

BRect BTextControl::TextRect() const {
  BRect b = Bounds();
  b.left = divider_;
  return b;
}

void BTextControl::TypeText(const char* text) {
  std::string t = text ? text : "";
  // Reporting unchanged text must not set modified_, or leaving the field would send a message.
  if (t == text_) return;
  text_ = t;
  modified_ = true;
  Invalidate();
}

void BTextControl::CommitEdit(bool byEnter) {
  bool send = byEnter || modified_;
  // Cleared before Invoke, so leaving the field after Enter does not send again.
  modified_ = false;
  if (send) Invoke();
}

void BTextControl::Draw(BRect) {
  font_height h;
  GetFontHeight(&h);
  float base = (Bounds().Height() + h.ascent - h.descent) / 2 + 1;
  SetHighColor(IsEnabled() ? make_color(0, 0, 0) : make_color(128, 128, 128));
  if (divider_ > 0) DrawString(Label(), BPoint(0, base));
  BRect r = TextRect();
  SetHighColor(255, 255, 255);
  // The inset keeps the white fill off the frame's pixels.
  FillRect(r.InsetByCopy(1, 1));
  SetHighColor(IsEnabled() ? make_color(96, 96, 96) : make_color(160, 160, 160));
  StrokeRect(r);
  SetHighColor(IsEnabled() ? make_color(0, 0, 0) : make_color(128, 128, 128));
  DrawString(Text(), BPoint(r.left + 3, base));
}
