// BButton: sends its message when clicked (pressed and released over it).
// Window thread only.
#pragma once

#include "Control.h"

class BButton : public BControl {
 public:
  BButton(BRect frame, const char* name, const char* label, BMessage* message,
          uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
          uint32 flags = B_WILL_DRAW | B_NAVIGABLE);

  void MouseDown(BPoint where) override;
  void MouseUp(BPoint where) override;
  void MouseMoved(BPoint where, uint32 transit, const BMessage* dragMessage) override;
  void Draw(BRect updateRect) override;

  // The narrowest width that shows the label whole, with its frame and a margin of a
  // few pixels on each side, in the button's font.
  float LabelFitWidth() const;

 private:
  bool pressed_ = false;
};
