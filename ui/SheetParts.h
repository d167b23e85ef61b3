// The pieces the sheet is made of, shared by its source files: the measured metrics,
// its text field and menu button. Window thread only.
#pragma once

#include <FL/Fl_Input.H>
#include <FL/Fl_Menu_Button.H>

#include <memory>
#include <string>

#include "ui/KvoView.h"

// The formula font (italic 12) the sheet is drawn and laid out with: ascent, height
// (ascent + descent), and how many pixels below a text field's top its bottom row lies
// (the plain 12 font's height plus a frame of two pixels on each side, less one).
// The sheet is laid out in units of its scale-1 pixels: at scale s the fonts are
// measured at s times their size and every measure is given divided by s, so the one
// layout, multiplied by s, places the fields where the larger texts end.
struct sheet_metrics {
  float scale = 1;
  float a = 0, h = 0, fieldNeed = 0;
  float W(const char* s) const;  // a text's width in the formula font
};
sheet_metrics MeasureSheet(float scale = 1);
// A font size of the sheet at a scale: whole pixels, as FLTK takes them.
int SheetFontSize(int size, float scale);
// The width a menu button needs to show label beside its arrow, in the units of
// MeasureSheet at that scale.
float MenuFitWidth(const char* label, float scale = 1);

// A field of the sheet: Enter always commits it (and the keyboard stays in it), leaving
// it after a change commits it too.
class SheetField : public Fl_Input {
 public:
  SheetField(int x, int y, int w, int h, KvoView& view, preset_field field);
  // A text set by the program: shown from its start, no commit.
  void SetText(const char* text);
  // Disabling a field that has the keyboard parks the keyboard on the window until the
  // field is enabled again, when it takes it back.
  void SetEnabled(bool enabled);
  int handle(int event) override;
  preset_field Which() const { return field_; }

 private:
  static void Changed(Fl_Widget*, void* data);
  KvoView& view_;
  preset_field field_;
  bool modified_ = false;
  bool refocus_ = false;
};

// A menu button that shows its name until a radio item is chosen, then that item's
// label, centred between its left frame and its arrow.
class SheetMenu : public Fl_Menu_Button {
 public:
  static constexpr float kFrameInset = 2, kLabelMargin = 3;
  static float ArrowWidth(float fontSize);
  SheetMenu(int x, int y, int w, int h, const char* name);
  std::string Text() const;
  // Marks item (one of this menu's radio items) and clears every other radio item:
  // FLTK's own radio groups end at a divider, which the channel menu has inside.
  void MarkOnly(const Fl_Menu_Item* item);
  const std::string& Name() const { return name_; }
  static std::string Unescaped(const char* text);

 protected:
  void draw() override;

 private:
  std::string name_;
};
