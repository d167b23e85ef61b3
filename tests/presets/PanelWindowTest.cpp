// On a real X display (make test runs it under xvfb-run): the main window plays a
// sound, xdotool saves it through the "Save Sound" panel and loads it back through
// the "Load Sound" panel, and the fields show the same texts again.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "AppDirectory.h"
#include "Application.h"
#include "FilePanel.h"
#include "FilePanelPoseView.h"
#include "InterfaceKit.h"
#include "KvoView.h"
#include "KvoWindow.h"
#include "MXDocument.h"
#include "PresetFixture.h"
#include "DisplayTest.h"
#include "engine/Synth.h"

using kvotest::Shell;
using kvotest::WaitFor;


namespace {

// Every text field of the sheet, by name, read under the window's lock.
std::vector<std::string> FieldTexts(BWindow* window) {
  static const char* const kNames[] = {
      "Cx0", "Cx1", "Cx2", "Cx3", "Cx4", "Cy0", "Cy1", "Cy2", "Cy3", "Cy4", "Ax0",  "Ax1",  "Ax2",  "Ax3",
      "Ax4", "Ay0", "Ay1", "Ay2", "Ay3", "Ay4", "C0x0", "C0x1", "C0x2", "C0x3", "C0x4", "C0y0", "C0y1", "C0y2",
      "C0y3", "C0y4", "Fx", "Fy", "Fxy", "Sc", "LFx", "LFy", "LSx", "LSy", "SFreq"};
  std::vector<std::string> texts;
  window->Lock();
  for (const char* name : kNames) {
    auto* field = dynamic_cast<BTextControl*>(window->FindView(name));
    texts.push_back(field ? std::string(name) + "=" + field->Text() : std::string(name) + " missing");
  }
  window->Unlock();
  return texts;
}

// The window-relative centre of a view, or of a row of a panel's list.
BPoint CentreIn(BWindow* window, const char* name, int32 row = -1) {
  window->Lock();
  BView* v = window->FindView(name);
  BRect f = v ? v->ConvertToWindow(v->Bounds()) : BRect();
  window->Unlock();
  const float y = row < 0 ? (f.top + f.bottom) / 2 : f.top + FilePanelPoseView::kRowHeight * (float(row) + 0.5f);
  return BPoint((f.left + f.right) / 2, y);
}

std::string WindowId(const char* title) { return kvotest::WindowId(title); }

void ClickIn(const std::string& id, BPoint p, int clicks = 1) {
  Shell("xdotool mousemove --sync --window " + id + " " + std::to_string(int(p.x)) + " " + std::to_string(int(p.y)));
  Shell("xdotool click --repeat " + std::to_string(clicks) + " --delay 120 1");
}

TEST(PresetPanelWindow, ASoundSavedAndLoadedThroughThePanelsShowsTheSameTexts) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (make test provides Xvfb)";
  if (Shell("command -v xdotool").empty()) GTEST_SKIP() << "needs xdotool";
  TempAppDir app;
  fs::copy_file(SourceResources() + "/sounds/default.xml", app.In("sounds/default.xml"));
  set_app_directory(app.Path().c_str());
  // The user's folder is the same temporary one, so nothing reaches the real one.
  set_user_directory(app.Path().c_str());
  Synth synth;  // no device: the window edits it, nothing plays it

  BApplication application("application/x-vnd.qd-Kvo-presets-test");
  ASSERT_TRUE(application.HasDisplay());
  KvoWindow* window = new KvoWindow(BRect(64, 100, 999, 610), synth);
  KvoView* view = window->EditorView();
  window->Show();

  std::vector<std::string> saved, loaded, other;
  std::thread driver([&] {
    const std::string main = WindowId("Kvo");
    EXPECT_FALSE(main.empty()) << "the main window did not appear";
    // A sound of its own, applied as a load applies it.
    window->Lock();
    MXDocument tide((SourceResources() + "/sounds/tide-drone.xml").c_str());
    view->InterpretSound(tide.root);
    window->Unlock();
    EXPECT_TRUE(WaitFor([&] { return FieldTexts(window)[10] == "Ax0=1.5"; }));
    saved = FieldTexts(window);

    Shell("xdotool windowfocus --sync " + main);
    ClickIn(main, CentreIn(window, "Save Sound"));
    const std::string save = WindowId("Save File");
    EXPECT_FALSE(save.empty()) << "no save panel";
    window->Lock();
    BWindow* savePanel = view->panel ? view->panel->Window() : nullptr;
    window->Unlock();
    if (savePanel && !save.empty()) {
      Shell("xdotool windowfocus --sync " + save);
      ClickIn(save, CentreIn(savePanel, "text view"));
      Shell("xdotool type --delay 30 roundtrip");
      ClickIn(save, CentreIn(savePanel, "default button"));
      EXPECT_TRUE(WaitFor([&] { return fs::exists(app.In("sounds/roundtrip")); }));
    }

    // Something else in the fields, then the saved sound back through the open panel.
    window->Lock();
    MXDocument start(app.In("sounds/default.xml").c_str());
    view->InterpretSound(start.root);
    window->Unlock();
    EXPECT_TRUE(WaitFor([&] { return FieldTexts(window)[10] == "Ax0=0.7"; }));
    other = FieldTexts(window);

    Shell("xdotool windowfocus --sync " + main);
    ClickIn(main, CentreIn(window, "Load Sound"));
    const std::string open = WindowId("Open File");
    EXPECT_FALSE(open.empty()) << "no open panel";
    window->Lock();
    BWindow* openPanel = view->panel ? view->panel->Window() : nullptr;
    int32 row = -1;
    if (openPanel) {
      openPanel->Lock();
      if (auto* pose = dynamic_cast<FilePanelPoseView*>(openPanel->FindView("PoseView"))) row = pose->IndexOf("roundtrip");
      openPanel->Unlock();
    }
    window->Unlock();
    EXPECT_GE(row, 0) << "the saved sound is not listed";
    if (openPanel && row >= 0 && !open.empty()) {
      Shell("xdotool windowfocus --sync " + open);
      ClickIn(open, CentreIn(openPanel, "PoseView", row), 2);  // a double click opens it
      EXPECT_TRUE(WaitFor([&] { return FieldTexts(window) == saved; }));
    }
    loaded = FieldTexts(window);
    application.PostMessage(B_QUIT_REQUESTED);
  });
  application.Run();
  driver.join();
  set_app_directory(nullptr);
  set_user_directory(nullptr);

  ASSERT_FALSE(saved.empty());
  EXPECT_NE(other, saved);
  EXPECT_EQ(loaded, saved);
  MXDocument file(app.In("sounds/roundtrip").c_str());
  ASSERT_NE(file.root, nullptr);
  EXPECT_EQ(file.root->Name(), "kvosound");
}

}  // namespace
