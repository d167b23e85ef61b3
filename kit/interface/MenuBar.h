// BMenuBar: a menu shown as a bar in a view tree; its items usually open submenus.
// Headless it draws the items' labels; the host shows it as a native menu button
// (one item) or menu bar. Window thread only.
#pragma once

#include "Menu.h"

class BMenuBar : public BMenu {
 public:
  BMenuBar(BRect frame, const char* name,
           uint32 resizingMode = B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP,
           menu_layout layout = B_ITEMS_IN_ROW, bool resizeToFit = true);

  void Draw(BRect updateRect) override;
  void MouseDown(BPoint where) override;
  bool ResizesToFit() const { return resizeToFit_; }

  // The narrowest width at which a bar holding one menu shows `label` whole beside
  // its pop-up arrow, with the frame and a margin on each side, in the bar's font.
  float LabelFitWidth(const char* label) const;
  // The pop-up arrow's width and the frame's inset on each side, for a label of the
  // bar's font size; the host draws the label between the left inset and the arrow.
  static float ArrowWidth(float fontSize);
  static constexpr float kFrameInset = 2, kLabelMargin = 3;

  // Headless stand-in for the user opening the bar's `index`-th item and choosing the
  // `choice`-th entry of its submenu (or the item itself, when choice is -1).
  void ChooseItem(int32 index, int32 choice);

 private:
  bool resizeToFit_;
};
