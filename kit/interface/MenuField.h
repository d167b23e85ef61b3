// BMenuField: a label left of the divider and, right of it, a bar holding the menu
// (which the field owns through the bar). Window thread only.
#pragma once

#include <string>

#include "MenuBar.h"

class BMenuItem;

class BMenuField : public BView {
 public:
  BMenuField(BRect frame, const char* name, const char* label, BMenu* menu,
             uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
             uint32 flags = B_WILL_DRAW | B_NAVIGABLE);

  const char* Label() const { return label_.c_str(); }
  void SetLabel(const char* label);
  void SetDivider(float x);
  float Divider() const { return divider_; }
  BMenu* Menu() const { return menu_; }
  BMenuBar* MenuBar() const { return bar_; }
  BMenuItem* MenuItem() const;  // the bar's item that opens the menu
  void SetEnabled(bool enabled);

  void Draw(BRect updateRect) override;
  void FrameResized(float newWidth, float newHeight) override;

 private:
  void PlaceBar();
  std::string label_;
  float divider_;
  BMenu* menu_;
  BMenuBar* bar_;
};
