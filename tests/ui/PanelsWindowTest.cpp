// The alerts and FLTK's choosers on a real X display (make test runs it under Xvfb):
// xdotool types and presses keys, as a user would, while the modal loop runs on the
// main thread; what the driver reads of the widgets it reads on the window thread.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Browser.H>
#include <FL/Fl_Browser_.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_File_Browser.H>
#include <FL/Fl_File_Chooser.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Input_.H>
#include <FL/Fl_Menu_.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <atomic>
#include <chrono>
#include <cmath>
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

// Runs a command line through the shell and returns its standard output without trailing newlines
// and blanks. A command that cannot be started and one that prints nothing both give "", which the
// callers read as absent: no such tool, no such window. pclose waits for the command to finish.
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
  // On the heap because Fl::awake carries only a pointer; the callback frees it. The future must
  // be taken before the hand-over, since the task may be gone at any moment after it.
  auto task = new std::packaged_task<void()>(std::move(fn));
  std::future<void> done = task->get_future();
  Fl::awake(
      [](void* data) {
        auto* t = static_cast<std::packaged_task<void()>*>(data);
        (*t)();
        // The result is held in state shared with the future, so the waiting thread is not
        // disturbed by the deletion.
        delete t;
      },
      task);
  // This wait is what lets fn capture the caller's locals by reference. It needs the window thread
  // to be handling events; called on that thread itself it would wait for ever.
  done.wait();
}

// Walks FLTK's own list of windows, so the driver calls it through OnWindowThread. The first match
// wins, and null means that no shown window has exactly this title.
Fl_Window* WindowTitled(const std::string& title) {
  for (Fl_Window* w = Fl::first_window(); w; w = Fl::next_window(w))
    if (w->label() && title == w->label() && w->shown()) return w;
  return nullptr;
}

// Polls every 30 ms or so on the calling thread, which should be the driver: sleeping on the
// window thread would stall the loop being waited for. The steady clock does not jump when the
// system time is set.
bool WaitFor(const std::function<bool()>& done, int ms = 10000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  // One last look, for a condition that came true during the final sleep.
  return done();
}

// Waits until the window titled title is up, gives it the keyboard and returns its X id.
std::string Focus(const std::string& title) {
  // This wait has a time limit. The xdotool search below, run with --sync, blocks until it finds a
  // window, so it is reached only once FLTK reports the window as shown.
  bool up = WaitFor([&] {
    bool shown = false;
    OnWindowThread([&] { shown = WindowTitled(title) != nullptr; });
    return shown;
  });
  if (!up) return "";
  // xdotool matches titles as regular expressions: the anchors keep "Scaled" from matching a
  // longer title, and tail picks one id when there are several. A title must hold no single quote,
  // which would end the shell's quoting.
  std::string id = Shell("xdotool search --sync --name '^" + title + "$' | tail -n 1");
  // The pause gives the window thread time to handle the focus event before keys follow.
  if (!id.empty()) Shell("xdotool windowfocus --sync " + id + " 2>/dev/null; sleep 0.3");
  return id;
}

// On return the keys have been sent, but FLTK may not have handled them yet. A test that depends
// on the effect waits for it, or for the end of the modal loop.
void Keys(const std::string& args) { Shell("xdotool " + args); }

// Hiding a window takes it off FLTK's list, so the loop moves on to the next and ends. The modal
// loops on those windows then finish, and the test fails instead of hanging.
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
    // HOME still points at this folder after the test, which is why the folder is static: it has
    // to last for the whole run.
    setenv("HOME", home.Path().c_str(), 1);
    // The layout test measures text without showing a window, so the display must be open before
    // any test body runs.
    fl_open_display();
    Fl::lock();  // enables Fl::awake with a callback
    // A driver that loses its way must not leave a modal loop waiting for ever.
    Fl::add_timeout(60, Watchdog);
  }
  // Runs after a skipped SetUp as well, so every step has to do without what was not set up.
  // Removing the timeout keeps this test's minute from running out in a later one.
  void TearDown() override {
    Fl::remove_timeout(Watchdog);
    SetAlertResponder(nullptr);
    SetDialogScale(1.0f);
    // Destroying a thread that is still joinable ends the program. A test that leaves early at a
    // failed ASSERT has its driver joined here.
    if (driver_.joinable()) driver_.join();
  }
  std::thread driver_;
};

// b.x + b.w is the first pixel past the box, so a box that just reaches the margin is inside. With
// width 300 and margin 12, a box at x 200 may be 88 wide (200 + 88 = 288) but not 89.
bool Inside(const alert_box& b, const alert_layout& l, int margin) {
  return b.x >= margin && b.y >= margin && b.x + b.w <= l.width - margin && b.y + b.h <= l.height - margin;
}
// Boxes that only touch do not overlap: for one ending at 52 and one starting at 52, the test 52 <
// 52 fails.
bool Overlap(const alert_box& a, const alert_box& b) {
  return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

// Every widget of a chooser's window, parents before children, with what scaling changes.
struct widget_size {
  // text stays 0 for a widget that is no file list, input or menu.
  int x, y, w, h, label, text;
};
// The order depends only on how the chooser was put together, so entry i of one chooser's list can
// be held against entry i of another built alike.
void Sizes(Fl_Group* group, std::vector<widget_size>& out) {
  for (int i = 0; i < group->children(); ++i) {
    Fl_Widget* c = group->child(i);
    int text = 0;
    if (auto* b = dynamic_cast<Fl_File_Browser*>(c)) text = b->textsize();
    if (auto* in = dynamic_cast<Fl_Input_*>(c)) text = in->textsize();
    if (auto* m = dynamic_cast<Fl_Menu_*>(c)) text = m->textsize();
    out.push_back({c->x(), c->y(), c->w(), c->h(), c->labelsize(), text});
    // A browser is a group too, but its children are its own scroll bars, so the walk does not go
    // into it.
    if (Fl_Group* g = c->as_group(); g && !dynamic_cast<Fl_Browser_*>(c)) Sizes(g, out);
  }
}

}  // namespace

TEST_F(PanelsWindow, AnAlertIsLaidOutAtTheScaleWithItsTextMeasuredAtThatSize) {
  const alert_record alerts[] = {
      {"", "bell.xml exists. Replace it?", {"Cancel", "Replace"}, alert_kind::warning},
      {"Error",
       "The tuning could not be used: line 3 of the scale has a ratio whose denominator is zero, which no "
       "pitch can be made of, so the tuning in force stays.",
       {"Ok"},
       alert_kind::stop},
      {"",
       "Save the changes to a sound with a long name before closing?",
       {"Cancel", "Discard", "Save"},
       alert_kind::empty},
  };
  for (const alert_record& a : alerts) {
    // Scale 1 is the yardstick: window sizes at the other scales are compared with this layout,
    // and its icon and text size are pinned to fixed numbers.
    const alert_layout one = LayOutAlert(a, 1.0f);
    EXPECT_EQ(one.icon.w, 40);
    EXPECT_EQ(one.textSize, 12);
    for (float s : {1.0f, 1.5f, 2.0f, 3.0f}) {
      SCOPED_TRACE(a.text + " at " + std::to_string(s));
      const alert_layout l = LayOutAlert(a, s);
      // Scales a pixel count and rounds to the nearest, halves away from zero: 75 at 1.5 is 112.5
      // and gives 113.
      auto px = [s](int pixels) { return int(std::lround(float(pixels) * s)); };
      EXPECT_EQ(l.textSize, px(12));
      EXPECT_EQ(l.iconTextSize, px(24));
      EXPECT_EQ(l.icon.w, px(40));
      EXPECT_EQ(l.icon.h, px(40));
      // The window grows with the scale (its text measured at the larger size need not
      // be exactly s times as wide).
      EXPECT_NEAR(l.width, one.width * s, one.width * s * 0.1);
      EXPECT_NEAR(l.height, one.height * s, one.height * s * 0.1);
      const int margin = px(12);
      EXPECT_TRUE(Inside(l.icon, l, margin));
      EXPECT_TRUE(Inside(l.text, l, margin));
      EXPECT_FALSE(Overlap(l.icon, l.text));
      // The text fits its box at its size, wrapped at the box's width.
      fl_font(FL_HELVETICA, l.textSize);
      // fl_measure reads w as the width to wrap at and then overwrites w and h with the size of
      // the text. It uses the current font, so fl_font has to come first.
      int w = l.text.w, h = 0;
      fl_measure(a.text.c_str(), w, h);
      EXPECT_LE(w, l.text.w);
      EXPECT_LE(h, l.text.h);
      // The loop indexes both lists with one counter, and back() after it needs at least one
      // button, so a mismatch stops the test here.
      ASSERT_EQ(l.buttons.size(), a.buttons.size());
      for (size_t i = 0; i < l.buttons.size(); ++i) {
        const alert_box& b = l.buttons[i];
        EXPECT_EQ(b.h, px(26));
        EXPECT_GE(b.w, px(75));
        // Two lower limits hold together. At scale 2 a button is at least 150 pixels wide, and at
        // least 48 wider than its label in the font set above.
        EXPECT_GE(b.w, int(fl_width(a.buttons[i].c_str())) + px(24)) << "its label fits with room";
        EXPECT_TRUE(Inside(b, l, margin));
        EXPECT_FALSE(Overlap(b, l.text));
        if (i > 0) {
          EXPECT_GE(b.x, l.buttons[i - 1].x + l.buttons[i - 1].w + px(8)) << "apart, left to right";
        }
      }
      EXPECT_EQ(l.buttons.back().x + l.buttons.back().w, l.width - margin) << "right-aligned";
    }
  }
}

TEST_F(PanelsWindow, AnAlertComesUpAtTheDialogScale) {
  if (Shell("command -v import").empty()) GTEST_SKIP() << "needs ImageMagick's import";
  SetDialogScale(2.0f);
  const alert_record a{"Scaled", "Controller number must be between 0 and 127.", {"Cancel", "Ok"}, alert_kind::stop};
  const alert_layout want = LayOutAlert(a, 2.0f);
  // Filled by the driver, or by what it runs on the window thread, and read only after the join,
  // so no lock is needed.
  int width = 0, height = 0, textSize = 0;
  std::vector<alert_box> buttons;
  std::string pixel;
  // The driver has to start first because ShowAlert holds this thread until a button is pressed.
  // Focus waits for the window, so an early start does no harm.
  driver_ = std::thread([&] {
    std::string id = Focus("Scaled");
    if (id.empty()) return ADD_FAILURE() << "the alert did not appear";
    OnWindowThread([&] {
      Fl_Window* w = WindowTitled("Scaled");
      width = w->w(), height = w->h();
      // Children keep the order in which they were added; the comparison below relies on that
      // order being the layout's.
      for (int i = 0; i < w->children(); ++i)
        if (auto* b = dynamic_cast<Fl_Button*>(w->child(i))) {
          buttons.push_back({b->x(), b->y(), b->w(), b->h()});
          textSize = b->labelsize();
        }
    });
    // Inside the 80-pixel icon at (24, 24), left of its letter: outside the icon of scale 1.
    pixel = Shell("import -window " + id + " -crop 1x1+40+64 -depth 8 txt:- | tail -n 1");
    // Only after the picture is taken: Return closes the alert.
    Keys("key Return");
  });
  EXPECT_EQ(ShowAlert(a.title, a.text, a.buttons, a.kind), 1);
  driver_.join();
  EXPECT_EQ(width, want.width);
  EXPECT_EQ(height, want.height);
  // Twice the 12 of scale 1, as the button height of 52 below is twice 26.
  EXPECT_EQ(textSize, 24);
  ASSERT_EQ(buttons.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(buttons[i].x, want.buttons[i].x);
    EXPECT_EQ(buttons[i].w, want.buttons[i].w);
    EXPECT_EQ(buttons[i].h, 52);
  }
  EXPECT_NE(pixel.find("#FF0000"), std::string::npos) << pixel;
}

TEST_F(PanelsWindow, AChooserIsScaledWholeAndOnce) {
  // Two choosers made alike: the first is never scaled and supplies the sizes to expect, the
  // second goes through the steps.
  Fl_File_Chooser built("/", "*", Fl_File_Chooser::CREATE, "Built");
  Fl_File_Chooser scaled("/", "*", Fl_File_Chooser::CREATE, "Scaled");
  // The chooser gives no access to its window, so it is reached through one of its public buttons.
  Fl_Window* builtWindow = built.newButton->window();
  Fl_Window* window = scaled.newButton->window();
  std::vector<widget_size> want;
  Sizes(builtWindow, want);
  // An empty or very short list would let the comparison below pass without checking anything.
  ASSERT_GT(want.size(), 8u);

  // Every widget s times as large and as far from the corner, its texts too; a second
  // call at the same scale changes nothing; back at 1 it is the chooser as built.
  const struct {
    float scale;
    const char* what;
  } steps[] = {{2.0f, "at 2"}, {2.0f, "at 2 again"}, {3.0f, "from 2 to 3"}, {1.0f, "back to 1"}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    // The scale counts from the chooser as built and not from its present size: after 2, a call
    // with 3 must give three times the built width, not six times.
    ScaleChooser(scaled, step.scale);
    const float s = step.scale;
    // Rounding at each step may leave a pixel per step; a scale applied twice, many.
    const float slack = 2.5f;
    EXPECT_NEAR(window->w(), builtWindow->w() * s, slack);
    EXPECT_NEAR(window->h(), builtWindow->h() * s, slack);
    std::vector<widget_size> got;
    Sizes(window, got);
    // Extra widgets are accepted, missing ones are not; got[i] is read for every i of want.
    ASSERT_GE(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_NEAR(got[i].x, want[i].x * s, slack);
      EXPECT_NEAR(got[i].y, want[i].y * s, slack);
      EXPECT_NEAR(got[i].w, want[i].w * s, slack);
      EXPECT_NEAR(got[i].h, want[i].h * s, slack);
      EXPECT_NEAR(got[i].label, want[i].label * s, 1.0f);
      EXPECT_NEAR(got[i].text, want[i].text * s, 1.0f);
    }
  }
}

TEST_F(PanelsWindow, FilePanelsComeUpAtTheDialogScaleAndStillWork) {
  TempDir dir;
  SetDialogScale(2.0f);
  // Never shown; it tells how large FLTK makes a chooser before any scaling.
  Fl_File_Chooser built(dir.Path().c_str(), "*", Fl_File_Chooser::CREATE, "Built");
  const int builtWidth = built.newButton->window()->w(), builtHeight = built.newButton->window()->h();
  int width = 0, height = 0, listText = 0;
  driver_ = std::thread([&] {
    if (Focus("Save Sound").empty()) return ADD_FAILURE() << "the panel did not appear";
    OnWindowThread([&] {
      Fl_Window* w = WindowTitled("Save Sound");
      width = w->w(), height = w->h();
      listText = FindFileList(w)->textsize();
    });
    Keys("type --delay 40 glass");
    Keys("key Return");
  });
  // The typed name has no extension, so the request's ".xml" is added. The folder is empty, so no
  // question about replacing a file comes between Return and the result.
  EXPECT_EQ(RunFilePanel({panel_mode::save, "Save Sound", dir.Path(), "", ".xml"}), dir / "glass.xml");
  driver_.join();
  EXPECT_NEAR(width, 2 * builtWidth, 1);
  EXPECT_NEAR(height, 2 * builtHeight, 1);
  EXPECT_EQ(listText, 2 * built.textsize());

  // The export panel keeps its chooser between showings: the second is as large as the
  // first, not twice as large again.
  R2RFView view(0, 0, 301, 301, 0, 0, 0.5f, 0.5f, 0.05f);
  view.SetFunction(dummyfunction);
  ExportPanel panel(ExportPanel::ViewImage(view), dir.Path());
  std::vector<std::pair<int, int>> shown;
  std::vector<int> sizeText;
  for (int i = 0; i < 2; ++i) {
    // driver_ is used again on each pass. Assigning to a thread that is still joinable would end
    // the program, so the join below belongs inside the loop.
    driver_ = std::thread([&] {
      if (Focus("Save Image").empty()) return ADD_FAILURE() << "the panel did not appear";
      OnWindowThread([&] {
        Fl_Window* w = WindowTitled("Save Image");
        shown.push_back({w->w(), w->h()});
        sizeText.push_back(panel.SizeField()->textsize());
      });
      Keys("key Escape");
    });
    panel.Show();
    driver_.join();
  }
  // Both passes must have reported before their sizes are compared; a driver that found no panel
  // adds no entry.
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0], shown[1]);
  EXPECT_NEAR(shown[0].first, 2 * builtWidth, 1);
  EXPECT_EQ(sizeText, (std::vector<int>{2 * FL_NORMAL_SIZE, 2 * FL_NORMAL_SIZE}));
}

TEST_F(PanelsWindow, EnterPressesTheLastButtonAndEscapeTheFirst) {
  // With two buttons the first and the last have different numbers, so swapped keys would be
  // noticed.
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
    // The answer is ignored; this test is about the look alone. The call returns when the driver
    // presses Return, which it does after taking the picture.
    ShowAlert("Kind", "Colour test", {"Ok"}, c.kind);
    driver_.join();
    // A '#', six digits and the closing null take 8 of the 16 bytes. The digits are upper case to
    // match import's text output.
    char want[16];
    std::snprintf(want, sizeof want, "#%02X%02X%02X", c.r, c.g, c.b);
    EXPECT_NE(pixel.find(want), std::string::npos) << pixel;
  }
}

TEST_F(PanelsWindow, SavePanelHidesTheCompilersFilesRefusesThemAsksBeforeReplacingAndSavesOnEnter) {
  TempDir dir;
  // Of these files only bell.xml may appear in the list. Each holds "x", so a write by the panel
  // would show.
  for (const char* leaf : {"bell.xml", "addon.c", "recent", "recent.c", ".keep", ".seeded"}) dir.Write(leaf, "x");
  std::filesystem::create_directory(dir / "sub");

  // The alerts are answered here (their look is the test above): the refusal with Ok,
  // the first question with Cancel, the second with Replace.
  std::atomic<int> questions{0};
  // The responder appends on the window thread while the driver is running. The driver therefore
  // polls the atomic alertCount, since reading the vector's size during a push_back would be a
  // data race.
  std::vector<alert_record> alerts;
  std::atomic<size_t> alertCount{0};
  SetAlertResponder([&](const alert_record& a) {
    alerts.push_back(a);
    alertCount = alerts.size();
    // questions goes up only when there are two buttons, because && stops before it otherwise. The
    // refusal with its single Ok thus does not count; the first question sees 0 and answers 0,
    // Cancel, and the second sees 1 and answers 1, Replace.
    return a.buttons.size() == 2 && questions++ > 0 ? 1 : 0;
  });

  std::vector<std::string> listed;
  driver_ = std::thread([&] {
    if (Focus("Save Sound").empty()) return ADD_FAILURE() << "the panel did not appear";
    OnWindowThread([&] {
      Fl_File_Browser* list = FindFileList(WindowTitled("Save Sound"));
      // Lines of an FLTK browser are numbered from 1. If the list is not found, listed stays empty
      // and the comparison below fails.
      for (int i = 1; list && i <= list->size(); ++i) listed.push_back(list->text(i));
    });
    Keys("type --delay 40 addon.c");
    Keys("key Return");
    // The next name must not be typed until the panel has dealt with the first Return. Waiting for
    // the alert itself is surer than a fixed pause.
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

  // The order in the panel is not tested here. Sorted, "../" comes first because a full stop sorts
  // before letters.
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (std::vector<std::string>{"../", "bell.xml", "sub/"})) << "nothing of the compiler's, no dot file";
  EXPECT_EQ(chosen, dir / "bell.xml");
  // One refusal, then the same question twice: once cancelled, once accepted.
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
  // questions already stands at 2, so a question from here on would be answered Replace at once
  // and leave its only trace in alerts. That is why alerts has to be empty after these showings.
  for (const char* select : {"", "key ctrl+a"}) {
    SCOPED_TRACE(select);
    driver_ = std::thread([&] {
      if (Focus("Save Sound").empty()) return ADD_FAILURE() << "the panel did not appear";
      if (*select) Keys(select);
      Keys("type --delay 40 glass.xml");
      Keys("key Return");
    });
    // The pass with no selecting key relies on x.xml being selected when the panel opens;
    // otherwise the result would mix both names. The panel writes nothing, so glass.xml is still a
    // new name on the second pass.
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
    // The expected name: glass becomes glass.xml and bell becomes bell.xml, while pad.xml does not
    // get a second extension.
    const std::string leaf = std::string(typed).find(".xml") == std::string::npos ? std::string(typed) + ".xml" : typed;
    EXPECT_EQ(RunFilePanel({panel_mode::save, "Save Sound", dir.Path(), "", ".xml"}), dir / leaf);
    driver_.join();
  }
  // Only bell.xml exists on disk, so just one of the three names leads to a question.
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
      // An FLTK menu counts its closing entry in size(), hence the minus one.
      for (int i = 0; i < panel.FormatMenu()->size() - 1; ++i) formats.push_back(panel.FormatMenu()->text(i));
      sizeText = panel.SizeField()->value();
      // visible_r is true only if the widget and all its parents are visible, so a control inside
      // a hidden group fails here.
      EXPECT_TRUE(panel.FormatMenu()->visible_r() && panel.SizeField()->visible_r() &&
                  panel.SettingsButton()->visible_r());
      // The user picks JPEG, types 40 and opens the settings.
      panel.FormatMenu()->value(1);
      // Setting a value from code runs no callback in FLTK. The format and the size must still
      // reach the file, so they have to be taken from the controls by the time the panel confirms.
      panel.SizeField()->value("40");
      panel.SettingsButton()->do_callback();
      Fl_Window* settings = panel.SettingsWindow();
      // A failure leaves only this lambda; the driver goes on to type the name, so the panel still
      // closes.
      ASSERT_NE(settings, nullptr);
      settingsTitle = settings->label();
      for (int i = 0; i < settings->children(); ++i)
        if (auto* input = dynamic_cast<Fl_Input*>(settings->child(i))) quality = input->value();
      settings->do_callback();  // its close box
    });
    // Keys go to the window that has the keyboard, and the settings window was opened in between,
    // so the panel is given it again.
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
  // Size 40 is 40 steps, so 41 pixels.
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

// No driver and no modal loop: OpenSettings returns while its window is up, and the widgets are
// worked directly on this thread. No picture is asked for, so the panel gets a function that
// returns an empty one.
TEST_F(PanelsWindow, SettingsWindowShowsTheChosenFormatsSettingsAndEditsTheSession) {
  ExportPanel panel([](int) { return R2RFView::image{}; }, "");
  // Both pointers are set to null first, so null afterwards means that the window has no such
  // control. texts is only added to, and the caller clears it between windows. An input's own
  // label is not collected; it is checked separately.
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
  // The order matters, as each edit starts from what the last one left: 1000 is cut to 100, abc
  // then keeps that 100, and 0 is raised to 1. The final 90 restores the value that the export
  // panel test expects to find.
  const struct {
    const char* typed;
    int kept;
  } edits[] = {{"40", 40}, {"1000", 100}, {"abc", 100}, {"0", 1}, {"90", 90}};
  for (const auto& e : edits) {
    SCOPED_TRACE(e.typed);
    quality->value(e.typed);
    // Stands for the user finishing the edit, since setting the value alone would not tell the
    // panel.
    quality->do_callback();
    EXPECT_EQ(JpegQuality(), e.kept);
    EXPECT_EQ(std::string(quality->value()), std::to_string(e.kept)) << "the field shows what is kept";
  }

  panel.SetFormatIndex(0);  // PNG: the compression level, 6 marked; the JPEG window makes way
  w = panel.OpenSettings();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(panel.SettingsWindow(), w);
  texts.clear();
  // Replaces the pointers into the JPEG window, which must not be used once another settings
  // window has been opened.
  controls(w, &quality, &level, &texts);
  ASSERT_NE(level, nullptr);
  EXPECT_EQ(quality, nullptr);
  // The menu position is the level itself, from 0 to 9.
  EXPECT_EQ(level->value(), 6);
  EXPECT_STREQ(level->text(0), "0 (none, fastest)");
  EXPECT_STREQ(level->text(9), "9 (smallest file)");
  level->value(9);
  level->do_callback();
  EXPECT_EQ(PngCompressionLevel(), 9);
  // The level belongs to the session and not to this panel, so it is put back for later tests.
  SetPngCompressionLevel(6);

  panel.SetFormatIndex(4);  // PPM: nothing to set
  w = panel.OpenSettings();
  ASSERT_NE(w, nullptr);
  texts.clear();
  controls(w, &quality, &level, &texts);
  EXPECT_EQ(quality, nullptr);
  EXPECT_EQ(level, nullptr);
  // Only the last label is checked: the line that takes the place of a control.
  EXPECT_EQ(texts.back(), "This format has no settings.");
}
