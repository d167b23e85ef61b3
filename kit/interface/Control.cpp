/*
 * Keeps a control's label, value and enabled state, and repaints and syncs its peer after a
 * change. Setting a value sends no message; only Invoke does, and it refuses while disabled.
 */
#include "Control.h"

#include "Window.h"

// The invoker part starts without a target, so messages go to FallbackTarget until SetTarget names
// one.
BControl::BControl(BRect frame, const char* name, const char* label, BMessage* message,
                   uint32 resizingMode, uint32 flags)
    : BView(frame, name, resizingMode, flags), BInvoker(message, nullptr), label_(label ? label : "") {
  SetViewColor(216, 216, 216);
  SetLowColor(216, 216, 216);
}

void BControl::SetLabel(const char* label) {
  label_ = label ? label : "";
  Invalidate();
  SyncPeer();
}

void BControl::SetValue(int32 value) {
  // An unchanged value returns early, sparing a redraw and a peer sync.
  if (value == value_) return;
  value_ = value;
  Invalidate();
  SyncPeer();
}

void BControl::SetEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  Invalidate();
  SyncPeer();
}

status_t BControl::Invoke(BMessage* message) {
  if (!enabled_) return B_NOT_ALLOWED;
  return BInvoker::Invoke(message);
}

// With a null window and no target, Invoke returns B_BAD_PORT_ID.
BHandler* BControl::FallbackTarget() const { return Window(); }

void BControl::Draw(BRect) {
  SetHighColor(enabled_ ? make_color(0, 0, 0) : make_color(128, 128, 128));
  StrokeRect(Bounds());
  font_height h;
  GetFontHeight(&h);
  DrawString(Label(), BPoint(3, (Bounds().Height() + h.ascent - h.descent) / 2));
}
