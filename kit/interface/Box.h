// BBox: a border around its children, with an optional label. Window thread only.
#pragma once

#include <string>

#include "InterfaceDefs.h"
#include "View.h"

class BBox : public BView {
 public:
  BBox(BRect frame, const char* name = nullptr,
       uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
       uint32 flags = B_WILL_DRAW | B_FRAME_EVENTS | B_NAVIGABLE_JUMP,
       border_style border = B_FANCY_BORDER);
  void SetLabel(const char* label);
  const char* Label() const { return label_.c_str(); }
  border_style Border() const { return border_; }
  void Draw(BRect updateRect) override;

 private:
  std::string label_;
  border_style border_;
};
