// The export on a real X display (make test runs it under xvfb-run): xdotool clicks
// the function view with the secondary button, picks a format in the panel's menu,
// types a size and a name and presses Save, while the application loop runs on the
// main thread; the file is read back by ImageMagick. Screenshots of the panel and of
// the PNG settings window are kept in the build directory as export-save-panel.png
// and export-settings.png.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Application.h"
#include "ExportFixture.h"
#include "InterfaceKit.h"
#include "Magick.h"
#include "R2RFVTranslatorSavePanel.h"
#include "TempDir.h"
#include "TranslatorMenuItem.h"
#include "TranslatorRoster.h"
#include "DisplayTest.h"

using kvotest::Shell;
using kvotest::WaitFor;


namespace {

std::string Trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

// A rectangle of a view in its window's coordinates, read under the window's lock.
BRect WindowRectOf(BWindow* w, const std::function<BView*()>& find) {
  w->Lock();
  BView* v = find();
  BRect r = v ? v->ConvertToWindow(v->Bounds()) : BRect();
  w->Unlock();
  return r;
}

std::string At(const std::string& id, float x, float y) {
  return "mousemove --sync --window " + id + " " + std::to_string(int(x)) + " " + std::to_string(int(y));
}

}  // namespace

TEST(ExportWindow, SecondaryClickChooseAFormatTypeANameAndSave) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (make test provides Xvfb)";
  if (Shell("command -v xdotool").empty() || !HaveMagick())
    GTEST_SKIP() << "needs xdotool and ImageMagick";

  TempDir dir;
  const std::string shot = (std::filesystem::current_path() / "export-save-panel.png").string();
  const std::string settingsShot = (std::filesystem::current_path() / "export-settings.png").string();
  std::filesystem::remove(shot);
  std::filesystem::remove(settingsShot);

  BApplication app("application/x-vnd.qd-Kvo-export-test");
  ASSERT_TRUE(app.HasDisplay());
  auto* window = new BWindow(BRect(40, 40, 359, 359), "Kvo export test", B_TITLED_WINDOW,
                             B_NOT_ZOOMABLE | B_NOT_RESIZABLE);
  R2RFView* view = DefaultView();
  view->SetFunction(dummyfunction);
  window->AddChild(view);
  R2RFVTranslatorSavePanel* panel = view->SavePanel();
  ASSERT_EQ(panel->SetPanelDirectory(dir.Path().c_str()), B_OK);
  window->Show();

  bool opened = false, hiddenAfterSave = false;
  uint32 chosenFormat = 0;
  std::string settingsPlace;
  bool settingsClosed = false;
  std::vector<uint8> expected;
  int32 expectedRow = 0;
  std::thread driver([&] {
    auto x = [&](const std::string& args) { Shell("xdotool " + args); };
    auto quit = [&] { app.PostMessage(B_QUIT_REQUESTED); };
    const std::string id = Trimmed(Shell("xdotool search --sync --name '^Kvo export test$' | head -n 1"));
    EXPECT_FALSE(id.empty()) << "the window did not appear";
    if (id.empty()) return quit();
    x("windowfocus --sync " + id);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    BRect v = WindowRectOf(window, [&] { return view; });
    x(At(id, (v.left + v.right) / 2, (v.top + v.bottom) / 2));
    x("click 3");
    const std::string pid = Trimmed(Shell("xdotool search --sync --name '^Save Image$' | head -n 1"));
    BWindow* pw = panel->Window();
    opened = WaitFor([&] {
      pw->Lock();
      bool showing = panel->IsShowing();
      pw->Unlock();
      return showing;
    });
    EXPECT_FALSE(pid.empty()) << "the panel did not appear";
    if (pid.empty() || !opened) return quit();
    x("windowfocus --sync " + pid);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    // The first format's settings (PNG: the compression level) in their own window.
    BRect settings = WindowRectOf(pw, [&] { return pw->FindView("Settings"); });
    x(At(pid, (settings.left + settings.right) / 2, (settings.top + settings.bottom) / 2));
    x("click 1");
    const std::string sid = Trimmed(Shell("xdotool search --sync --name '^Translator Settings$' | head -n 1"));
    EXPECT_FALSE(sid.empty()) << "the settings window did not appear";
    if (!sid.empty()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      Shell("import -window " + sid + " '" + settingsShot + "'");
      settingsPlace = Shell("xdotool getwindowgeometry " + sid + " | grep Position");
      pw->Lock();
      BMessenger settingsWindow(panel->SettingsWindow());
      pw->Unlock();
      // Closed as the window manager closes it (it lies over the panel); then the
      // application deletes it.
      settingsWindow.SendMessage(B_QUIT_REQUESTED);
      settingsClosed = WaitFor([&] { return !settingsWindow.IsValid(); });
    }
    x("windowfocus --sync " + pid);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    // The format menu: open it, go down to the third entry ("BMP image"), take it.
    BRect bar = WindowRectOf(pw, [&] { return panel->FormatMenuField()->MenuBar(); });
    x(At(pid, (bar.left + bar.right) / 2, (bar.top + bar.bottom) / 2));
    x("click 1");
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    x("key --delay 100 Down Down Down Return");
    WaitFor([&] {
      pw->Lock();
      TranslatorMenuItem* item = panel->GetCurrentMenuItem();
      chosenFormat = item ? item->Format() : 0;
      pw->Unlock();
      return chosenFormat == B_BMP_FORMAT;
    });

    // The name, then the size, and straight on to Save: leaving the size field for the
    // button must still put the typed size into the message.
    BRect name = WindowRectOf(pw, [&] { return pw->FindView("text view"); });
    x(At(pid, name.right - 20, (name.top + name.bottom) / 2));
    x("click 1");
    x("type --delay 30 terrain.bmp");
    BRect size = WindowRectOf(pw, [&] { return panel->SizeField(); });
    x(At(pid, size.right - 10, (size.top + size.bottom) / 2));
    x("click 1");
    x("key ctrl+a");
    x("type --delay 30 150");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Shell("import -window " + pid + " '" + shot + "'");

    // The picture the file must hold, rendered by the view itself.
    window->Lock();
    std::unique_ptr<BBitmap> want(view->MakeBitmap(BRect(0, 0, 150, 150), 0.05f * 300 / 150));
    if (want) {
      expectedRow = want->BytesPerRow();
      const uint8* bits = static_cast<const uint8*>(want->Bits());
      expected.assign(bits, bits + want->BitsLength());
    }
    window->Unlock();

    BRect save = WindowRectOf(pw, [&] { return pw->FindView("default button"); });
    x(At(pid, (save.left + save.right) / 2, (save.top + save.bottom) / 2));
    x("click 1");
    EXPECT_TRUE(WaitFor([&] { return std::filesystem::exists(dir / "terrain.bmp"); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    pw->Lock();
    hiddenAfterSave = !panel->IsShowing();
    pw->Unlock();
    quit();
  });
  app.Run();
  driver.join();

  ASSERT_TRUE(opened);
  EXPECT_EQ(chosenFormat, B_BMP_FORMAT);
  EXPECT_TRUE(hiddenAfterSave);
  EXPECT_TRUE(std::filesystem::exists(shot));
  EXPECT_TRUE(std::filesystem::exists(settingsShot));
  EXPECT_NE(settingsPlace.find("Position: 100,100"), std::string::npos) << settingsPlace;
  EXPECT_TRUE(settingsClosed);
  const std::string file = dir / "terrain.bmp";
  EXPECT_EQ(RunCommand("identify -format '%m' '" + file + "' 2>/dev/null").rfind("BMP", 0), 0u);
  ASSERT_EQ(MagickSize(file), "151 151");
  ASSERT_FALSE(expected.empty());
  auto pixels = MagickPixels(file);
  int mismatches = 0;
  for (int y = 0; y < 151; ++y)
    for (int x = 0; x < 151; ++x) {
      const uint8* p = expected.data() + y * expectedRow + 4 * x;
      Rgb got = pixels[{x, y}];
      if (got.r != p[2] || got.g != p[1] || got.b != p[0]) ++mismatches;
    }
  EXPECT_EQ(mismatches, 0);
}
