// BTextControl: a one-line text field with an optional label left of the divider.
// The message is sent when the user commits an edit: on Enter, or on leaving the field
// after a change; never per keystroke. SetText changes the text without sending.
// The control keeps its frame's left, right and bottom; a frame lower than the text
// needs grows upwards. Window thread only.
#pragma once

#include <string>

#include "Control.h"

class BTextControl : public BControl {
 public:
  BTextControl(BRect frame, const char* name, const char* label, const char* initialText,
               BMessage* message, uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
               uint32 flags = B_WILL_DRAW | B_NAVIGABLE);

  void SetText(const char* text);
  const char* Text() const { return text_.c_str(); }
  void SetDivider(float x);
  float Divider() const { return divider_; }
  // The rectangle of the editable part, in the control's coordinates.
  BRect TextRect() const;

  // What the user does, as the host (or a test) reports it. TypeText replaces the text
  // being edited and sends nothing; CommitEdit (Enter: byEnter true; leaving the
  // field: false) stores it and invokes, on Enter always, on leaving only after a change.
  void TypeText(const char* text);
  void CommitEdit(bool byEnter);
  bool IsModified() const { return modified_; }

  void Draw(BRect updateRect) override;

 private:
  std::string text_;
  float divider_;
  bool modified_ = false;
};
