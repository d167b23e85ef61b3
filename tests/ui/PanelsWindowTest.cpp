// The alerts and FLTK's choosers on a real X display (make test runs it under Xvfb):
// xdotool types and presses keys, as a user would, while the modal loop runs on the
// main thread; what the driver reads of the widgets it reads on the window thread.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Browser.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_File_Browser.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <thread>

#include "tests/ui/ImageDecode.h"
#include "tests/support/TempDir.h"
#include "ui/Alert.h"
#include "ui/ExportPanel.h"
#include "ui/FilePanel.h"
#include "ui/PanelNames.h"

namespace {

std::string Shell(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// Runs fn on the window thread (inside whatever modal loop runs there) and waits.
void OnWindowThread(std::function<void()> fn) {
  auto task = new std::packaged_task<void()>(std::move(fn));
  std::future<void> done = task->get_future();
  Fl::awake(
      [](void* data) {
        auto* t = static_cast<std::packaged_task<void()>*>(data);
        (*t)();
        delete t;
      },
      task);
  done.wait();
}

Fl_Window* WindowTitled(const std::string& title) {
  for (Fl_Window* w = Fl::first_window(); w; w = Fl::next_window(w))
    if (w->label() && title == w->label() && w->shown()) return w;
  return nullptr;
}

bool WaitFor(const std::function<bool()>& done, int ms = 10000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  return done();
}

// Waits until the window titled title is up, gives it the keyboard and returns its X id.
std::string Focus(const std::string& title) {
  bool up = WaitFor([&] {
    bool shown = false;
    OnWindowThread([&] { shown = WindowTitled(title) != nullptr; });
    return shown;
  });
  if (!up) return "";
  std::string id = Shell("xdotool search --sync --name '^" + title + "$' | tail -n 1");
  if (!id.empty()) Shell("xdotool windowfocus --sync " + id + " 2>/dev/null; sleep 0.3");
  return id;
}

void Keys(const std::string& args) { Shell("xdotool " + args); }

void Watchdog(void*) {
  ADD_FAILURE() << "the test's windows were still up after a minute";
  while (Fl_Window* w = Fl::first_window()) w->hide();
}

class PanelsWindow : public testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (make test provides Xvfb)";
    if (Shell("command -v xdotool").empty()) GTEST_SKIP() << "needs xdotool";
    // FLTK's chooser keeps its preferences under $HOME: a home of the test's own.
    static TempDir home;
    setenv("HOME", home.Path().c_str(), 1);
    fl_open_display();
    Fl::lock();  // enables Fl::awake with a callback
    // A driver that loses its way must not leave a modal loop waiting for ever.
    Fl::add_timeout(60, Watchdog);
  }
  void TearDown() override {
    Fl::remove_timeout(Watchdog);
    SetAlertResponder(nullptr);
    if (driver_.joinable()) driver_.join();
  }
  std::thread driver_;
};

}  // namespace

TEST_F(PanelsWindow, EnterPressesTheLastButtonAndEscapeTheFirst) {
  const struct {
    const char* key;
    int want;
  } cases[] = {{"Return", 1}, {"Escape", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    driver_ = std::thread([&] {
      EXPECT_FALSE(Focus("Question").empty()) << "the alert did not appear";
      Keys(std::string("key ") + c.key);
    });
    EXPECT_EQ(ShowAlert("Question", "bell.xml exists. Replace it?", {"Cancel", "Replace"}, alert_kind::warning),
              c.want);
    driver_.join();
  }
}

TEST_F(PanelsWindow, TheIconsColourSaysTheKind) {
  if (Shell("command -v import").empty()) GTEST_SKIP() << "needs ImageMagick's import";
  const struct {
    alert_kind kind;
    int r, g, b;
  } cases[] = {{alert_kind::info, 0, 0, 255},
               {alert_kind::idea, 0, 0, 255},
               {alert_kind::warning, 255, 255, 0},
               {alert_kind::stop, 255, 0, 0},
               {alert_kind::empty, 192, 192, 192}};  // no icon: the window's grey
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.kind));
    std::string pixel;
    driver_ = std::thread([&] {
      std::string id = Focus("Kind");
      // Inside the 40-pixel round icon at (12, 12), left of its letter.
      pixel = Shell("import -window " + id + " -crop 1x1+20+32 -depth 8 txt:- | tail -n 1");
      Keys("key Return");
    });
    ShowAlert("Kind", "Colour test", {"Ok"}, c.kind);
    driver_.join();
    char want[16];
    std::snprintf(want, sizeof want, "#%02X%02X%02X", c.r, c.g, c.b);
    EXPECT_NE(pixel.find(want), std::string::npos) << pixel;
  }
}

TEST_F(PanelsWindow, SavePanelHidesTheCompilersFilesRefusesThemAsksBeforeReplacingAndSavesOnEnter) {
  TempDir dir;
  for (const char* leaf : {"bell.xml", "addon.c", "recent", "recent.c", ".keep", ".seeded"}) dir.Write(leaf, "x");
  std::filesystem::create_directory(dir / "sub");

  // The alerts are answered here (their look is the test above): the refusal with Ok,
  // the first question with Cancel, the second with Replace.
  std::atomic<int> questions{0};
  std::vector<alert_record> alerts;
  std::atomic<size_t> alertCount{0};
  SetAlertResponder([&](const alert_record& a) {
    alerts.push_back(a);
    alertCount = alerts.size();
    return a.buttons.size() == 2 && questions++ > 0 ? 1 : 0;
  });

  std::vector<std::string> listed;
  driver_ = std::thread([&] {
    if (Focus("Save Sound").empty()) return ADD_FAILURE() << "the panel did not appear";
    OnWindowThread([&] {
      Fl_File_Browser* list = FindFileList(WindowTitled("Save Sound"));
      for (int i = 1; list && i <= list->size(); ++i) listed.push_back(list->text(i));
    });
    Keys("type --delay 40 addon.c");
    Keys("key Return");
    EXPECT_TRUE(WaitFor([&] { return alertCount >= 1; })) << "no refusal";
    Focus("Save Sound");
    Keys("type --delay 40 bell.xml");
    Keys("key Return");
    EXPECT_TRUE(WaitFor([&] { return alertCount >= 2; })) << "no question";
    Focus("Save Sound");  // Cancel came back to the panel, the name kept
    Keys("key Return");
  });
  const std::string chosen = RunFilePanel({panel_mode::save, "Save Sound", dir.Path(), "", ""});
  driver_.join();

  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (std::vector<std::string>{"../", "bell.xml", "sub/"})) << "nothing of the compiler's, no dot file";
  EXPECT_EQ(chosen, dir / "bell.xml");
  ASSERT_EQ(alerts.size(), 3u);
  EXPECT_EQ(alerts[0].title, "Error");
  EXPECT_NE(alerts[0].text.find("addon.c"), std::string::npos);
  EXPECT_NE(alerts[0].text.find("compiler's own"), std::string::npos);
  EXPECT_EQ(alerts[1].text, "bell.xml exists. Replace it?");
  EXPECT_EQ(alerts[1].buttons, (std::vector<std::string>{"Cancel", "Replace"}));
  EXPECT_EQ(alerts[2].text, alerts[1].text);
  EXPECT_EQ(dir.Read("bell.xml"), "x") << "the panel chooses; it writes nothing";

  // A new name is saved on Enter without a question, typed over the suggested name or
  // over the whole field (a bare name is the panel's folder's, not the process's
  // current folder's); Escape cancels an open panel.
  alerts.clear();
  for (const char* select : {"", "key ctrl+a"}) {
    SCOPED_TRACE(select);
    driver_ = std::thread([&] {
      if (Focus("Save Sound").empty()) return ADD_FAILURE() << "the panel did not appear";
      if (*select) Keys(select);
      Keys("type --delay 40 glass.xml");
      Keys("key Return");
    });
    EXPECT_EQ(RunFilePanel({panel_mode::save, "Save Sound", dir.Path(), "x.xml", ""}), dir / "glass.xml");
    driver_.join();
  }
  driver_ = std::thread([&] {
    if (Focus("Load Sound").empty()) return ADD_FAILURE() << "the panel did not appear";
    Keys("key Escape");
  });
  EXPECT_EQ(RunFilePanel({panel_mode::open, "Load Sound", dir.Path(), "", ""}), "");
  driver_.join();
  EXPECT_TRUE(alerts.empty());

  // A name typed without the kind's extension gets it, and the question about an
  // existing file names the file that would be replaced (answered Replace here).
  for (const char* typed : {"glass", "bell", "pad.xml"}) {
    SCOPED_TRACE(typed);
    driver_ = std::thread([&] {
      if (Focus("Save Sound").empty()) return ADD_FAILURE() << "the panel did not appear";
      Keys("key ctrl+a");
      Keys(std::string("type --delay 40 ") + typed);
      Keys("key Return");
    });
    const std::string leaf = std::string(typed).find(".xml") == std::string::npos ? std::string(typed) + ".xml" : typed;
    EXPECT_EQ(RunFilePanel({panel_mode::save, "Save Sound", dir.Path(), "", ".xml"}), dir / leaf);
    driver_.join();
  }
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].text, "bell.xml exists. Replace it?");
}

TEST_F(PanelsWindow, ExportPanelKeepsFormatSizeAndSettingsAndWritesOnEnter) {
  TempDir dir;
  R2RFView view(0, 0, 301, 301, 0, 0, 0.5f, 0.5f, 0.05f);
  view.SetFunction(dummyfunction);
  ExportPanel panel(ExportPanel::ViewImage(view), dir.Path());
  std::vector<alert_record> alerts;
  SetAlertResponder([&](const alert_record& a) {
    alerts.push_back(a);
    return 0;
  });

  std::vector<std::string> formats;
  std::string sizeText, settingsTitle, quality;
  driver_ = std::thread([&] {
    if (Focus("Save Image").empty()) return ADD_FAILURE() << "the panel did not appear";
    OnWindowThread([&] {
      for (int i = 0; i < panel.FormatMenu()->size() - 1; ++i) formats.push_back(panel.FormatMenu()->text(i));
      sizeText = panel.SizeField()->value();
      EXPECT_TRUE(panel.FormatMenu()->visible_r() && panel.SizeField()->visible_r() &&
                  panel.SettingsButton()->visible_r());
      // The user picks JPEG, types 40 and opens the settings.
      panel.FormatMenu()->value(1);
      panel.SizeField()->value("40");
      panel.SettingsButton()->do_callback();
      Fl_Window* settings = panel.SettingsWindow();
      ASSERT_NE(settings, nullptr);
      settingsTitle = settings->label();
      for (int i = 0; i < settings->children(); ++i)
        if (auto* input = dynamic_cast<Fl_Input*>(settings->child(i))) quality = input->value();
      settings->do_callback();  // its close box
    });
    Focus("Save Image");
    Keys("type --delay 40 t.jpg");
    Keys("key Return");
  });
  panel.Show();
  driver_.join();

  EXPECT_EQ(formats, (std::vector<std::string>{"PNG image", "JPEG image", "BMP image", "TGA image", "PPM image"}));
  EXPECT_EQ(sizeText, "300");
  EXPECT_EQ(settingsTitle, "Translator Settings");
  EXPECT_EQ(quality, "90");
  EXPECT_TRUE(alerts.empty());
  const std::string bytes = dir.Read("t.jpg");
  EXPECT_EQ(bytes.substr(0, 2), "\xFF\xD8") << "a JPEG";
  EXPECT_EQ(DecodeImage(bytes).width, 41);

  // The next opening shows the choice of the last; Escape writes nothing.
  int format = -1;
  driver_ = std::thread([&] {
    if (Focus("Save Image").empty()) return ADD_FAILURE() << "the panel did not appear";
    OnWindowThread([&] {
      format = panel.FormatMenu()->value();
      sizeText = panel.SizeField()->value();
    });
    Keys("key Escape");
  });
  panel.Show();
  driver_.join();
  EXPECT_EQ(format, 1);
  EXPECT_EQ(sizeText, "40");
  EXPECT_EQ(panel.FormatIndex(), 1);
  EXPECT_TRUE(alerts.empty());
}

TEST_F(PanelsWindow, SettingsWindowShowsTheChosenFormatsSettingsAndEditsTheSession) {
  ExportPanel panel([](int) { return R2RFView::image{}; }, "");
  auto controls = [](Fl_Window* w, Fl_Input** input, Fl_Choice** choice, std::vector<std::string>* texts) {
    *input = nullptr, *choice = nullptr;
    for (int i = 0; i < w->children(); ++i) {
      Fl_Widget* c = w->child(i);
      if (auto* in = dynamic_cast<Fl_Input*>(c))
        *input = in;
      else if (auto* ch = dynamic_cast<Fl_Choice*>(c))
        *choice = ch;
      else if (c->label())
        texts->push_back(c->label());
    }
  };
  Fl_Input* quality;
  Fl_Choice* level;
  std::vector<std::string> texts;

  panel.SetFormatIndex(1);  // JPEG: a quality field that clamps and keeps non-numbers out
  Fl_Window* w = panel.OpenSettings();
  ASSERT_NE(w, nullptr);
  EXPECT_STREQ(w->label(), "Translator Settings");
  EXPECT_GE(w->w(), 240);
  EXPECT_GE(w->h(), 120);
  controls(w, &quality, &level, &texts);
  EXPECT_EQ(texts, (std::vector<std::string>{"JPEG images", "Writes baseline JPEG images.", "Version 1.00"}));
  ASSERT_NE(quality, nullptr);
  EXPECT_STREQ(quality->label(), "Quality (1 to 100):");
  const struct {
    const char* typed;
    int kept;
  } edits[] = {{"40", 40}, {"1000", 100}, {"abc", 100}, {"0", 1}, {"90", 90}};
  for (const auto& e : edits) {
    SCOPED_TRACE(e.typed);
    quality->value(e.typed);
    quality->do_callback();
    EXPECT_EQ(JpegQuality(), e.kept);
    EXPECT_EQ(std::string(quality->value()), std::to_string(e.kept)) << "the field shows what is kept";
  }

  panel.SetFormatIndex(0);  // PNG: the compression level, 6 marked; the JPEG window makes way
  w = panel.OpenSettings();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(panel.SettingsWindow(), w);
  texts.clear();
  controls(w, &quality, &level, &texts);
  ASSERT_NE(level, nullptr);
  EXPECT_EQ(quality, nullptr);
  EXPECT_EQ(level->value(), 6);
  EXPECT_STREQ(level->text(0), "0 (none, fastest)");
  EXPECT_STREQ(level->text(9), "9 (smallest file)");
  level->value(9);
  level->do_callback();
  EXPECT_EQ(PngCompressionLevel(), 9);
  SetPngCompressionLevel(6);

  panel.SetFormatIndex(4);  // PPM: nothing to set
  w = panel.OpenSettings();
  ASSERT_NE(w, nullptr);
  texts.clear();
  controls(w, &quality, &level, &texts);
  EXPECT_EQ(quality, nullptr);
  EXPECT_EQ(level, nullptr);
  EXPECT_EQ(texts.back(), "This format has no settings.");
}
