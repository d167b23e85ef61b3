// kvo on a real display: it opens its window, the screenshot of the sheet follows the
// drawing rules, and closing the window ends the process.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include <filesystem>
#include <vector>

#include <X11/Xutil.h>

#include "tests/support/KvoProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/UnitCircleDocument.h"

namespace {

using namespace kvotest;

struct region {
  int left, top, right, bottom;  // window pixels, inclusive
};

struct rgb_color {
  int red, green, blue;
};

// A screenshot of a window, as `import -depth 8 ppm:-` writes it (P6, maxval 255).
struct screenshot {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;
};

screenshot TakeScreenshot(unsigned long window) {
  const std::string data = Shell("import -window " + std::to_string(window) + " -depth 8 ppm:- 2>/dev/null");
  screenshot shot;
  int maxval = 0, consumed = 0;
  if (std::sscanf(data.c_str(), "P6 %d %d %d%n", &shot.width, &shot.height, &maxval, &consumed) != 3 || maxval != 255)
    return screenshot();
  const size_t start = size_t(consumed) + 1, need = size_t(shot.width) * size_t(shot.height) * 3;
  if (data.size() < start + need) return screenshot();
  shot.rgb.assign(data.begin() + long(start), data.begin() + long(start + need));
  return shot;
}

struct pixel_counts {
  int reddish = 0, bluish = 0, grey = 0;
  int minX = 1 << 30, maxX = -1;  // of the coloured pixels
  int darkest = 255 * 3;          // lowest r+g+b among the coloured pixels
  rgb_color darkestColour{};
};

pixel_counts Count(const screenshot& shot, region r, bool wantRed) {
  pixel_counts c;
  for (int y = std::max(0, r.top); y <= std::min(shot.height - 1, r.bottom); ++y) {
    const unsigned char* row = shot.rgb.data() + size_t(y) * size_t(shot.width) * 3;
    for (int x = std::max(0, r.left); x <= std::min(shot.width - 1, r.right); ++x) {
      const int red = row[3 * x], green = row[3 * x + 1], blue = row[3 * x + 2];
      const bool isRed = red > green + 40 && red > blue + 40;
      const bool isBlue = blue > red + 40 && blue > green + 40;
      if (isRed) ++c.reddish;
      if (isBlue) ++c.bluish;
      if (std::abs(red - green) < 10 && std::abs(green - blue) < 10 && red < 150) ++c.grey;
      if ((wantRed && isRed) || (!wantRed && isBlue)) {
        c.minX = std::min(c.minX, x);
        c.maxX = std::max(c.maxX, x);
        if (red + green + blue < c.darkest) {
          c.darkest = red + green + blue;
          c.darkestColour = rgb_color{red, green, blue};
        }
      }
    }
  }
  return c;
}

const std::string kBuild = KVO_BINARY_DIR;

// The window as the desktop sees it: its WM_CLASS instance and class, and the sizes of
// the pictures of its _NET_WM_ICON.
struct identity {
  std::string instance, wmClass;
  std::vector<int> iconSizes;
};
identity WindowIdentity(unsigned long window) {
  identity id;
  Display* display = XOpenDisplay(nullptr);
  if (!display) return id;
  XClassHint hint{};
  if (XGetClassHint(display, window, &hint)) {
    id.instance = hint.res_name ? hint.res_name : "";
    id.wmClass = hint.res_class ? hint.res_class : "";
    XFree(hint.res_name);
    XFree(hint.res_class);
  }
  Atom type;
  int format;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_ICON", False), 0, 1 << 22, False, XA_CARDINAL,
                         &type, &format, &count, &after, &data) == Success &&
      data) {
    // 32-bit items come as longs: width, height, then width * height pixels, repeated.
    const unsigned long* items = reinterpret_cast<const unsigned long*>(data);
    for (unsigned long at = 0; at + 2 <= count;) {
      const unsigned long w = items[at], h = items[at + 1];
      if (w != h || w == 0) break;
      id.iconSizes.push_back(int(w));
      at += 2 + w * h;
    }
    XFree(data);
  }
  XCloseDisplay(display);
  return id;
}

TEST(KvoWindowProcess, OpensDrawsTheSheetAndEndsWhenClosed) {
  if (!getenv("DISPLAY")) GTEST_SKIP() << "needs a display (make test runs it under xvfb-run)";
  const auto t0 = std::chrono::steady_clock::now();
  Child kvo({kBuild + "/kvo", "--audio", "null", "--midi", "none"}, {}, kBuild + "/kvo-window-test.err");
  ASSERT_GT(kvo.Pid(), 0);
  int alerts = 0;
  const unsigned long window = WaitForMainWindow(20, kvo, &alerts);
  ASSERT_NE(window, 0u) << kvo.Stderr();
  const double mapped = SecondsSince(t0);

  // The desktop entry's StartupWMClass, and the icons from 16 to 256 pixels.
  const identity id = WindowIdentity(window);
  EXPECT_EQ(id.instance, "kvo");
  EXPECT_EQ(id.iconSizes, (std::vector<int>{16, 24, 32, 48, 64, 128, 256}));

  // The first screenshot in which the sheet is drawn (kept as kvo-window.png).
  screenshot shot;
  double drawn = 0;
  for (int attempt = 0; attempt < 50; ++attempt) {
    shot = TakeScreenshot(window);
    if (shot.width > 0 && Count(shot, {320, 41, 439, 41 + 101}, true).reddish > 5) {
      drawn = SecondsSince(t0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_GT(shot.width, 0);
  Shell("import -window " + std::to_string(window) + " " + kBuild + "/kvo-window.png 2>/dev/null");
  RecordProperty("seconds_to_window", std::to_string(mapped));
  RecordProperty("seconds_to_drawn_sheet", std::to_string(drawn));
  RecordProperty("alerts_closed", alerts);
  std::printf("start-up: window mapped after %.3f s, sheet drawn after %.3f s (%d alert(s) closed on the way)\n",
              mapped, drawn, alerts);
  EXPECT_GE(shot.width, 936);
  EXPECT_EQ(shot.height, 535);

  // The "Env" of each envelope equation in its curve colour, right of the formula
  // head and left of the envelope editor (x 440 on); nothing coloured in the other
  // blocks' text.
  struct env_case {
    const char* name;
    region area;
    bool red;
    rgb_color colour;
  };
  const env_case envs[] = {
      {"dCx/dt", {320, 41, 439, 41 + 101}, true, {128, 0, 0}},
      {"dCy/dt", {320, 41 + 102, 439, 41 + 207}, false, {0, 0, 128}},
      {"Ax", {320, 41 + 208, 439, 41 + 309}, true, {192, 64, 64}},
      {"Ay", {320, 41 + 310, 439, 41 + 411}, false, {64, 64, 192}},
  };
  for (const env_case& e : envs) {
    SCOPED_TRACE(e.name);
    const pixel_counts c = Count(shot, e.area, e.red);
    EXPECT_GT(e.red ? c.reddish : c.bluish, 10);
    EXPECT_EQ(e.red ? c.bluish : c.reddish, 0);
    EXPECT_GT(c.grey, 50) << "the rest of the formula in grey";
    // The word is about three characters wide and lies right of the head.
    EXPECT_GT(c.minX, 340);
    EXPECT_LT(c.maxX - c.minX, 40);
    // Its strongest pixel is close to the colour (antialiasing only lightens it).
    EXPECT_NEAR(c.darkestColour.red, e.colour.red, 40);
    EXPECT_NEAR(c.darkestColour.green, e.colour.green, 40);
    EXPECT_NEAR(c.darkestColour.blue, e.colour.blue, 40);
  }
  // Grey text and nothing coloured in the orbit lines and the left column's labels.
  for (region r : {region{320, 41 + 412, 900, 41 + 465}, region{10, 41 + 340, 235, 41 + 440}}) {
    const pixel_counts c = Count(shot, r, true);
    EXPECT_EQ(c.reddish + c.bluish, 0) << r.left << "," << r.top;
    EXPECT_GT(c.grey, 50) << r.left << "," << r.top;
  }

  // Closing the window ends the program.
  ASSERT_TRUE(CloseWindow(window));
  int status = -1;
  EXPECT_TRUE(kvo.WaitExit(5, &status)) << "still running 5 s after the close";
  EXPECT_EQ(status, 0) << kvo.Stderr();
}

// The window's scale: --scale wins, then the choice kept in the settings, then the
// desktop's FLTK_SCALING_FACTOR; the window grows with it (535 high at 1).
TEST(KvoWindowProcess, TheScaleComesFromTheOptionTheSettingsOrTheDesktop) {
  if (!getenv("DISPLAY")) GTEST_SKIP() << "needs a display (make test runs it under xvfb-run)";
  const TempDir configFolder;
  const std::string config = configFolder.Path();
  std::filesystem::create_directories(config + "/kvo");
  const struct {
    std::vector<std::string> options;
    const char* settings;
    int height;
  } cases[] = {
      {{}, "", 2 * 535},
      {{"--scale", "1.5"}, "", 803},
      {{}, "scale = 1.25\n", 669},
      {{"--scale", "1"}, "scale = 1.25\n", 535},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.height);
    {
      std::FILE* f = std::fopen((config + "/kvo/settings").c_str(), "w");
      ASSERT_NE(f, nullptr);
      std::fputs(c.settings, f);
      std::fclose(f);
    }
    std::vector<std::string> args = {kBuild + "/kvo", "--audio", "null", "--midi", "none"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    Child kvo(args, {"FLTK_SCALING_FACTOR=2", "XDG_CONFIG_HOME=" + config}, kBuild + "/kvo-scale-test.err");
    int alerts = 0;
    const unsigned long window = WaitForMainWindow(20, kvo, &alerts);
    ASSERT_NE(window, 0u) << kvo.Stderr();
    screenshot shot;
    for (int attempt = 0; attempt < 50 && shot.width == 0; ++attempt) shot = TakeScreenshot(window);
    EXPECT_EQ(shot.height, c.height);
    ASSERT_TRUE(CloseWindow(window));
    int status = -1;
    EXPECT_TRUE(kvo.WaitExit(5, &status));
  }
  std::filesystem::remove_all(config);
}

}  // namespace

namespace {

// With "auto" and no sound server to be had (no JACK server, no PulseAudio server, no
// ALSA card): the null device stands in, the alerts "unable to get the system mixer"
// and, with no MIDI service either, "Where is the MIDI roster?!?" come before the window, the window works, and closing
// it still ends the program.
TEST(KvoWindowProcess, WithoutASoundServerAlertsAndStillCloses) {
  if (!getenv("DISPLAY")) GTEST_SKIP() << "needs a display (make test runs it under xvfb-run)";
  const std::string server = "kvo-absent-" + std::to_string(getpid());
  Child kvo({kBuild + "/kvo", "--audio", "auto", "--midi", "auto"},
            {"JACK_DEFAULT_SERVER=" + server, "JACK_NO_START_SERVER=1", "PULSE_SERVER=unix:/nonexistent/kvo-pulse",
             "PULSE_NO_AUTOSPAWN=1", "ALSA_CONFIG_PATH=/nonexistent/kvo-alsa.conf"},
            kBuild + "/kvo-noserver-test.err");
  int alerts = 0;
  const unsigned long window = WaitForMainWindow(20, kvo, &alerts);
  ASSERT_NE(window, 0u) << kvo.Stderr();
  EXPECT_EQ(alerts, 2) << "the alerts of the missing mixer and MIDI service\n" << kvo.Stderr();
  for (const char* alert : {"kvo: unable to get the system mixer\n", "kvo: Where is the MIDI roster?!?\n"}) {
    const size_t at = kvo.Stderr().find(alert);
    EXPECT_NE(at, std::string::npos) << kvo.Stderr();
    EXPECT_EQ(kvo.Stderr().find(alert, at + 1), std::string::npos) << "said twice: " << kvo.Stderr();
  }
  EXPECT_NE(kvo.Stderr().find("audio output \"null\""), std::string::npos) << kvo.Stderr();
  ASSERT_TRUE(CloseWindow(window));
  int status = -1;
  EXPECT_TRUE(kvo.WaitExit(5, &status)) << "still running 5 s after the close";
  EXPECT_EQ(status, 0) << kvo.Stderr();
}

// With no X display to show the window on, kvo says so and ends with status 1 rather
// than running unseen.
TEST(KvoWindowProcess, WithoutADisplayExitsWithStatus1AndSaysSo) {
  const struct {
    std::vector<std::string> env;  // before the program, through env(1)
    const char* said;
  } cases[] = {
      {{"-u", "DISPLAY"}, "kvo: no X display (DISPLAY is not set)"},
      {{"DISPLAY="}, "kvo: no X display (DISPLAY is not set)"},
      {{"DISPLAY=:987654"}, "kvo: cannot open the X display \":987654\""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"/usr/bin/env"};
    args.insert(args.end(), c.env.begin(), c.env.end());
    for (const char* a : {"--audio", "null", "--midi", "none"}) args.push_back(a);
    args.insert(args.begin() + 1 + long(c.env.size()), kBuild + "/kvo");
    Child kvo(args, {}, kBuild + "/kvo-nodisplay-test.err");
    int status = -1;
    ASSERT_TRUE(kvo.WaitExit(10, &status)) << c.said;
    EXPECT_EQ(status, 1) << kvo.Stderr();
    EXPECT_NE(kvo.Stderr().find(c.said), std::string::npos) << kvo.Stderr();
    EXPECT_NE(kvo.Stderr().find("--no-gui"), std::string::npos) << kvo.Stderr();
  }
}

// The first start seeds the user's folder; Ctrl+S opens the sound's save panel on it,
// and Ctrl+Q ends the program.
TEST(KvoWindowProcess, SeedsTheUsersFolderAndTakesItsShortcuts) {
  if (!getenv("DISPLAY")) GTEST_SKIP() << "needs a display (make test runs it under xvfb-run)";
  if (Shell("command -v xdotool").empty()) GTEST_SKIP() << "needs xdotool";
  Child kvo({kBuild + "/kvo", "--audio", "null", "--midi", "none"}, {}, kBuild + "/kvo-shortcut-test.err");
  int alerts = 0;
  const unsigned long window = WaitForMainWindow(20, kvo, &alerts);
  ASSERT_NE(window, 0u) << kvo.Stderr();
  const std::string user = kvo.DataHome() + "/kvo";
  for (const char* f : {"sounds/default.xml", "functions/ripples.xml", "samples/pluck.wav"})
    EXPECT_TRUE(std::filesystem::exists(user + "/" + f)) << f;
  for (const char* f : {"functions/addon.c", "functions/recent.c", "functions/recent"})
    EXPECT_FALSE(std::filesystem::exists(user + "/" + f)) << f;
  EXPECT_TRUE(std::filesystem::is_directory(user + "/images"));

  const std::string id = std::to_string(window);
  auto key = [&](const char* keys) {
    Shell("xdotool windowfocus --sync " + id + " 2>/dev/null");
    Shell(std::string("xdotool key ") + keys);
  };
  // The same key in a field: the shortcut comes first.
  Shell("xdotool mousemove --sync --window " + id + " 100 " + std::to_string(317 + 41 + 5) + " click 1");
  key("ctrl+s");
  const auto t0 = std::chrono::steady_clock::now();
  unsigned long panel = 0;
  while (!panel && SecondsSince(t0) < 5) {
    panel = FindWindow("Save Sound");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_NE(panel, 0u) << "Ctrl+S opened no save panel";
  if (panel) CloseWindow(panel);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  key("Escape");  // all notes off: nothing to see, but the window stays
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(kvo.Running());
  key("ctrl+q");
  int status = -1;
  EXPECT_TRUE(kvo.WaitExit(5, &status)) << "Ctrl+Q did not end kvo";
  EXPECT_EQ(status, 0) << kvo.Stderr();
}

// "kvo SOUND.xml" starts with that sound; one that is not a sound is named in an alert.
TEST(KvoWindowProcess, ASoundOnTheCommandLineThatIsNoneIsNamed) {
  if (!getenv("DISPLAY")) GTEST_SKIP() << "needs a display (make test runs it under xvfb-run)";
  const std::string bad = kBuild + "/kvo-window-test-function.xml";
  std::ofstream(bad) << "<?xml version=\"1.0\"?>\n<kvofunction><expression>x</expression></kvofunction>\n";
  Child kvo({kBuild + "/kvo", "--audio", "null", "--midi", "none", bad}, {}, kBuild + "/kvo-startsound-test.err");
  int alerts = 0;
  const unsigned long window = WaitForMainWindow(20, kvo, &alerts);
  ASSERT_NE(window, 0u) << kvo.Stderr();
  EXPECT_EQ(alerts, 1) << kvo.Stderr();
  EXPECT_NE(kvo.Stderr().find("kvo-window-test-function.xml: not a sound document (the root element is kvofunction)"),
            std::string::npos)
      << kvo.Stderr();
  CloseWindow(window);
  int status = -1;
  EXPECT_TRUE(kvo.WaitExit(5, &status));
  std::filesystem::remove(bad);
}

// A device name this build does not have, from an option or the environment, ends the
// program at once with status 2 and the list of choices; no window opens.
TEST(KvoOptions, UnknownDeviceNamesExitWithStatus2AndListTheChoices) {
  struct option_case {
    std::vector<std::string> args;
    std::string env;
    const char* choices;
  };
  const option_case cases[] = {
      {{"--audio", "foo"}, "", "jack, pulse, alsa, null, auto"},
      {{"--audio=foo"}, "", "jack, pulse, alsa, null, auto"},
      {{"--midi", "foo"}, "", "jack, alsa, none, auto"},
      {{}, "KVO_AUDIO=foo", "jack, pulse, alsa, null, auto"},
      {{"--audio", "null"}, "KVO_MIDI=foo", "jack, alsa, none, auto"},
  };
  for (const option_case& c : cases) {
    std::vector<std::string> args = {kBuild + "/kvo"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(args.size() > 1 ? args[1] : c.env);
    std::vector<std::string> env;
    if (!c.env.empty()) env.push_back(c.env);
    Child kvo(args, env, kBuild + "/kvo-options-test.err");
    int status = -1;
    ASSERT_TRUE(kvo.WaitExit(10, &status));
    EXPECT_EQ(status, 2);
    const std::string err = kvo.Stderr();
    EXPECT_NE(err.find("\"foo\""), std::string::npos) << err;
    EXPECT_NE(err.find(c.choices), std::string::npos) << err;
  }
  // A known name, and the lists, are no error.
  for (const char* list : {"--list-audio", "--list-midi"}) {
    Child kvo({kBuild + "/kvo", list}, {"KVO_AUDIO=foo"}, kBuild + "/kvo-options-test.err");
    int status = -1;
    ASSERT_TRUE(kvo.WaitExit(10, &status));
    EXPECT_EQ(status, 0) << list;
  }
}

// --tuning and --keymap are read before anything starts: a file that cannot be used
// ends kvo with status 2 and names the file and, when malformed, the line. Without a
// window too, and before any display is looked for.
TEST(KvoOptions, AnUnusableTuningExitsWithStatus2NamingTheLine) {
  const TempDir tuningFolder;
  const std::string folder = tuningFolder.Path();
  auto write = [&](const char* name, const char* text) {
    FILE* f = std::fopen((folder + "/" + name).c_str(), "w");
    std::fputs(text, f);
    std::fclose(f);
    return folder + "/" + name;
  };
  const std::string good = write("good.scl", "! good\nfive\n5\n240.0\n480.0\n720.0\n960.0\n2/1\n");
  const std::string badScale = write("bad.scl", "! bad\nA scale\n2\n100.0\nabc\n");
  const std::string shortScale = write("short.scl", "! short\nthree notes\n3\n100.0\n");
  const std::string badMap = write("bad.kbm", "! map\n0\n0\n127\n60\n69\nfast\n");
  struct option_case {
    std::vector<std::string> args;
    std::vector<std::string> said;  // in standard error
  };
  const option_case cases[] = {
      {{"--tuning", badScale}, {"bad.scl", "line 5"}},
      {{"--no-gui", "--tuning=" + badScale, kBuild + "/sounds/default.xml"}, {"bad.scl", "line 5"}},
      {{"--tuning", shortScale}, {"short.scl", "line"}},
      {{"--tuning", good, "--keymap", badMap}, {"bad.kbm", "line 7"}},
      {{"--tuning", folder + "/none.scl"}, {"none.scl"}},
      {{"--tuning", folder}, {"not a regular file"}},
      {{"--keymap", badMap}, {"--tuning"}},
      {{"--tuning"}, {"--tuning needs a value"}},
  };
  for (const option_case& c : cases) {
    std::vector<std::string> args = {kBuild + "/kvo"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(args[1] + (args.size() > 2 ? " " + args[2] : std::string()));
    Child kvo(args, {}, kBuild + "/kvo-tuning-test.err");
    int status = -1;
    ASSERT_TRUE(kvo.WaitExit(10, &status));
    EXPECT_EQ(status, 2);
    const std::string err = kvo.Stderr();
    for (const std::string& s : c.said) EXPECT_NE(err.find(s), std::string::npos) << err;
  }
  // A good scale is no error: kvo goes on to play.
  Child kvo({kBuild + "/kvo", "--no-gui", "--audio", "null", "--midi", "none", "--tuning", good, "--keymap",
             write("good.kbm", "! linear\n0\n0\n127\n60\n69\n440.0\n5\n"), kBuild + "/sounds/default.xml"},
            {}, kBuild + "/kvo-tuning-test.err");
  const auto t0 = std::chrono::steady_clock::now();
  while (kvo.Stderr().find("without a window") == std::string::npos && kvo.Running() && SecondsSince(t0) < 20)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_NE(kvo.Stderr().find("without a window"), std::string::npos) << kvo.Stderr();
  kvo.Stop();
  std::filesystem::remove_all(folder);
}

}  // namespace
