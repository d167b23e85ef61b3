// BStringView: a line of text. Window thread only.
#pragma once

#include <string>

#include "View.h"

class BStringView : public BView {
 public:
  BStringView(BRect frame, const char* name, const char* text,
              uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP, uint32 flags = B_WILL_DRAW);
  void SetText(const char* text);
  // The pointer leads into text_, so do not keep it across a SetText.
  const char* Text() const { return text_.c_str(); }
  void Draw(BRect updateRect) override;

 private:
  // A copy, so the caller's buffer need not outlive the call.
  std::string text_;
};
