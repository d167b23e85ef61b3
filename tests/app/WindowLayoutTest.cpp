// The main window at its default size with the display's own fonts: every control
// lies inside the window, no two of them share a pixel, every button and menu label
// fits, and the keyboard's order runs down each column of the sheet. The positions
// come from the fonts as the display measures them, so the checks are relations
// between rectangles, not pixel numbers.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/x.H>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "AlertCapture.h"
#include "AppDirectory.h"
#include "InterfaceKit.h"
#include "KvoApplication.h"
#include "KvoView.h"
#include "KvoWindow.h"
#include "engine/Synth.h"
#include "fltk/FltkPainter.h"

namespace {

// A rectangle in whole pixels, as the display host places a view: edges rounded,
// both ends inclusive.
struct Pixels {
  int left, top, right, bottom;
};

Pixels ToPixels(BRect r) {
  auto round = [](float v) { return int(std::floor(v + 0.5f)); };
  return {round(r.left), round(r.top), round(r.right), round(r.bottom)};
}

bool Overlap(const Pixels& a, const Pixels& b) {
  return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}

std::string Describe(const BView* v) {
  const BRect f = v->Frame();
  return std::string(v->Name()) + " (" + std::to_string(f.left) + ", " + std::to_string(f.top) + ", " +
         std::to_string(f.right) + ", " + std::to_string(f.bottom) + ")";
}

bool IsTabStop(const BView* v) {
  return dynamic_cast<const BTextControl*>(v) || dynamic_cast<const BButton*>(v) ||
         dynamic_cast<const BMenuBar*>(v);
}

class WindowLayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (make test provides Xvfb)";
    fl_open_display();
    BFont::SetMetrics(&metrics_);
    char pattern[] = "/tmp/kvo-layout-user-XXXXXX";
    user_ = mkdtemp(pattern);
    set_user_directory(user_.c_str());
    set_app_directory(KVO_BINARY_DIR);
    window_ = new KvoWindow(KvoMainWindowFrame(), synth_);
    editor_ = window_->EditorView();
  }
  void TearDown() override {
    delete window_;
    window_ = nullptr;
    BFont::SetMetrics(nullptr);
    if (!user_.empty()) {
      set_user_directory(nullptr);
      std::filesystem::remove_all(user_);
    }
  }

  FltkFontMetrics metrics_;
  std::string user_;
  AlertCapture alerts_;
  Synth synth_;
  KvoWindow* window_ = nullptr;
  KvoView* editor_ = nullptr;
};

TEST_F(WindowLayoutTest, ControlsLieInsideTheWindowApartFromEachOther) {
  ASSERT_NE(editor_, nullptr);
  std::vector<BView*> controls;
  for (int32 i = 0; i < editor_->CountChildren(); ++i) {
    BView* v = editor_->ChildAt(i);
    if (v->Frame().Width() > 0 && v->Frame().Height() > 0) controls.push_back(v);
  }
  // The function view, the four envelope editors, five buttons, four menu bars and
  // thirty-nine fields.
  ASSERT_EQ(controls.size(), 1u + 4u + 5u + 4u + 39u);

  // The window's width follows the measured sheet; nothing reaches past its edges.
  const BRect bounds = editor_->Bounds();
  EXPECT_EQ(bounds.Width(), std::max(KvoMainWindowFrame().Width(), editor_->SheetWidth()));
  for (BView* v : controls) {
    const Pixels p = ToPixels(v->Frame());
    EXPECT_GE(p.left, 0) << Describe(v);
    EXPECT_GE(p.top, 0) << Describe(v);
    EXPECT_LE(p.right, int(bounds.right)) << Describe(v);
    EXPECT_LE(p.bottom, int(bounds.bottom)) << Describe(v);
  }
  // The controller-number fields, the rightmost of the sheet, keep the envelope
  // editors' right margin.
  for (const char* name : {"C0x4", "C0y4"})
    EXPECT_LE(editor_->FindView(name)->Frame().right + 10, bounds.right) << name;

  for (size_t i = 0; i < controls.size(); ++i)
    for (size_t j = i + 1; j < controls.size(); ++j)
      EXPECT_FALSE(Overlap(ToPixels(controls[i]->Frame()), ToPixels(controls[j]->Frame())))
          << Describe(controls[i]) << " and " << Describe(controls[j]);
}

TEST_F(WindowLayoutTest, EveryLabelFitsItsControl) {
  ASSERT_NE(editor_, nullptr);
  int buttons = 0, bars = 0;
  for (int32 i = 0; i < editor_->CountChildren(); ++i) {
    BView* v = editor_->ChildAt(i);
    const float width = v->Frame().Width() + 1;
    if (auto* b = dynamic_cast<BButton*>(v)) {
      ++buttons;
      EXPECT_GE(width, b->LabelFitWidth()) << Describe(v);
      font_height h;
      b->GetFontHeight(&h);
      EXPECT_GE(v->Frame().Height() + 1, std::ceil(h.ascent + h.descent) + 4) << Describe(v);
    } else if (auto* bar = dynamic_cast<BMenuBar*>(v)) {
      ++bars;
      ASSERT_EQ(bar->CountItems(), 1) << Describe(v);
      BMenu* menu = bar->ItemAt(0)->Submenu();
      ASSERT_NE(menu, nullptr) << Describe(v);
      // What the bar can show: the menu's name before anything is marked, then the
      // marked item; the two commands of the channel menu hand the mark back.
      std::vector<std::string> shown = {menu->Name()};
      for (int32 k = 0; k < menu->CountItems(); ++k) {
        BMenuItem* item = menu->ItemAt(k);
        if (item->IsSeparator() || !item->Message()) continue;
        if (item->Message()->what == kPanicCode || item->Message()->what == kKeyboardCode) continue;
        shown.push_back(item->Label());
      }
      for (const std::string& label : shown) EXPECT_GE(width, bar->LabelFitWidth(label.c_str())) << label;
    }
  }
  EXPECT_EQ(buttons, 5);
  EXPECT_EQ(bars, 4);
  // The voice limits and the channels at their longest.
  EXPECT_GE(editor_->FindView("Midi Device")->Frame().Width() + 1,
            static_cast<BMenuBar*>(editor_->FindView("Midi Device"))->LabelFitWidth("max. 20 voices"));
  EXPECT_GE(editor_->FindView("Midi Channel")->Frame().Width() + 1,
            static_cast<BMenuBar*>(editor_->FindView("Midi Channel"))->LabelFitWidth("midi channel"));
}

// Tab goes through the controls in the order they are children of the sheet (the
// window test shows the host keeps that order); here that order runs through each
// column of the sheet from top to bottom, and left to right along a line.
TEST_F(WindowLayoutTest, KeyboardOrderRunsDownEachColumn) {
  ASSERT_NE(editor_, nullptr);
  constexpr float rightColumn = 318;  // the formula column: its fields start at 318 + W(text)
  const float buttonColumn = editor_->FindView("Save f(x,y)")->Frame().left;
  std::vector<BView*> columns[3];
  for (int32 i = 0; i < editor_->CountChildren(); ++i) {
    BView* v = editor_->ChildAt(i);
    if (!IsTabStop(v)) continue;
    const float left = v->Frame().left;
    columns[left >= rightColumn ? 2 : left >= buttonColumn ? 1 : 0].push_back(v);
  }
  EXPECT_EQ(columns[0].front()->Name(), std::string("Fxy"));
  EXPECT_EQ(columns[1].size(), 4u);
  EXPECT_EQ(columns[2].size(), 4u * 5u + 2u * 6u);
  for (const auto& column : columns) {
    for (size_t i = 1; i < column.size(); ++i) {
      const BRect a = column[i - 1]->Frame(), b = column[i]->Frame();
      // The next stop stands lower, or on the same line further right.
      const bool lower = b.top > a.top + 2 && b.bottom > a.bottom;
      const bool sameLineRight = std::fabs(b.bottom - a.bottom) <= 2 && b.left > a.right;
      EXPECT_TRUE(lower || sameLineRight) << Describe(column[i - 1]) << " then " << Describe(column[i]);
    }
  }
}

}  // namespace
