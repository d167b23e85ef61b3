// The UI in a real host: jalv.gtk3 embeds it (suil's X11-in-GTK wrapper) on an X
// display of the test's own, with the plugin on a JACK dummy server of the test's own and note 69 held
// into it. Screenshots of the embedded window show the terrain image; expressions typed
// into its field with xdotool change the image and what is heard; a refused one shows
// its message in the UI's message line while the old terrain plays on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/DisplayTest.h"
#include "tests/support/JackRecorder.h"
#include "tests/support/JackServer.h"
#include "tests/support/PrivateDisplay.h"

namespace {

using kvotest::Image;
using kvotest::Pixel;

constexpr const char kURI[] = "https://kvo-synth.example.org/lv2/kvo";
// Where the sheet puts things (its layout is the window's): the function view, the
// expression field, and the UI's message line under the sheet.
constexpr int kTerrainLeft = 10, kTerrainTop = 10, kTerrainSize = 301;
constexpr int kExpressionX = 150, kExpressionY = 320;
constexpr int kMessageTop = 494, kMessageBottom = 516;
// The Ax envelope's editor and its curve's colour.
constexpr int kAxLeft = 440, kAxTop = 218, kAxRight = 925, kAxBottom = 310;
constexpr Pixel kAxCurve{192, 64, 64};

// jalv.gtk3 with its output in a file, so the UI's messages can be read.
pid_t SpawnJalv(const std::string& log) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  std::vector<std::string> args = {"jalv.gtk3", "-n", "kvoui", kURI};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct terrain_colours {
  int red = 0, blue = 0, black = 0, other = 0;
};
// What the terrain image holds: pixels mostly red, mostly blue, black, or else.
terrain_colours Colours(const Image& shot, int left, int right) {
  terrain_colours c;
  for (int y = kTerrainTop + 5; y < kTerrainTop + kTerrainSize - 5; y += 3)
    for (int x = left; x < right; x += 3) {
      const Pixel p = shot.At(x, y);
      if (p.red < 8 && p.green < 8 && p.blue < 8)
        ++c.black;
      else if (p.red > 2 * (p.blue + p.green) + 20)
        ++c.red;
      else if (p.blue > 2 * (p.red + p.green) + 20)
        ++c.blue;
      else
        ++c.other;
    }
  return c;
}

// Dark red text pixels in the message line.
int MessagePixels(const Image& shot) {
  int n = 0;
  for (int y = kMessageTop; y < std::min(kMessageBottom, shot.height); ++y)
    for (int x = 0; x < shot.width; ++x) {
      const Pixel p = shot.At(x, y);
      if (p.red > p.green + 40 && p.red > p.blue + 40) ++n;
    }
  return n;
}

// Pixels of the orbit overlay (it sets the terrain's green to 200) in the terrain image.
int OrbitPixels(const Image& shot) {
  int n = 0;
  for (int y = kTerrainTop; y < kTerrainTop + kTerrainSize; ++y)
    for (int x = kTerrainLeft; x < kTerrainLeft + kTerrainSize; ++x) n += shot.At(x, y).green >= 180 ? 1 : 0;
  return n;
}

// Pixels of the Ax curve in the upper third of its editor: the default sound's Ax
// envelope rises to the top at once, the sheet's built-in one lies at the bottom.
int HighAxPixels(const Image& shot) {
  int n = 0;
  for (int y = kAxTop; y < kAxTop + (kAxBottom - kAxTop) / 3; ++y)
    for (int x = kAxLeft; x < kAxRight; ++x) n += shot.At(x, y) == kAxCurve ? 1 : 0;
  return n;
}

// The window's parent, or "" when it is the root window (or unknown).
std::string ParentOf(const std::string& window) {
  const std::string info = kvotest::Shell("xwininfo -children -id " + window + " 2>/dev/null");
  const size_t at = info.find("Parent window id: ");
  if (at == std::string::npos) return "";
  const size_t end = info.find('\n', at);
  const std::string line = info.substr(at, end - at);
  if (line.find("(the root window)") != std::string::npos) return "";
  std::string id = line.substr(std::string("Parent window id: ").size());
  return id.substr(0, id.find(' '));
}

class PluginUiInJalv : public ::testing::Test {
 protected:
  Image Shot() const { return kvotest::ParsePpm(kvotest::Shell("import -window " + window_ + " -depth 8 ppm:-")); }
  // Types an expression into the sheet's field and commits it.
  void Type(const std::string& expression) const {
    kvotest::Shell("xdotool windowfocus --sync " + window_ + " mousemove --window " + window_ + " " +
                   std::to_string(kExpressionX) + " " + std::to_string(kExpressionY) +
                   " click 1 sleep 0.2 key --clearmodifiers ctrl+a BackSpace type '" + expression +
                   "' && xdotool key Return");
  }
  // Types the expression until shown() holds, for up to seconds (typed again every 8 s:
  // a key xdotool sends while the field is still disabled by the last compile is lost).
  bool TypeUntil(const std::string& expression, const std::function<bool()>& shown, int seconds) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
      Type(expression);
      if (kvotest::WaitFor(shown, 8000)) return true;
    }
    return false;
  }
  // One second of the plugin's output.
  std::vector<float> Listen() const {
    FrameRecorder recorder("kvouirec", 44100);
    if (!recorder.Ok() || !recorder.Connect("kvoui:out", true)) return {};
    recorder.Record();
    WaitUntil([&] { return recorder.Full(); }, 10);
    return recorder.Audio();
  }

  std::string window_;
};

TEST_F(PluginUiInJalv, TypedExpressionsShowAndSoundAndARefusedOneSaysWhy) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer build of the plugin cannot load into jalv";
#endif
  for (const char* tool :
       {"Xvfb", "jackd", "jalv.gtk3", "jack_midiseq", "jack_connect", "jack_lsp", "xdotool", "xwininfo", "import"})
    if (!HaveProgram(tool)) GTEST_SKIP() << tool << " is not installed";
  PrivateDisplay display;
  ASSERT_TRUE(display.Ready()) << "Xvfb did not start";
  JackServer server(64, 44100);
  ASSERT_TRUE(server.Ready()) << server.why();
  setenv("LV2_PATH", KVO_LV2_DIR, 1);
  const std::string log = std::string(KVO_BINARY_DIR) + "/plugin-ui-jalv-" + std::to_string(getpid()) + ".log";
  pid_t jalv = SpawnJalv(log);
  ASSERT_GT(jalv, 0);
  struct stop_all {
    pid_t& jalv;
    pid_t seq = -1;
    ~stop_all() { Stop(seq), Stop(jalv); }
  } stop{jalv};

  // The host embeds the UI: its window appears inside jalv's.
  ASSERT_TRUE(kvotest::WaitFor(
      [&] {
        window_ = kvotest::Trimmed(kvotest::Shell("xdotool search --name '^Kvo sheet$' 2>/dev/null | head -n 1"));
        return !window_.empty();
      },
      30000))
      << ReadFile(log);
  // Made as a window of its own, it goes into the host's at once.
  ASSERT_TRUE(kvotest::WaitFor([&] { return !ParentOf(window_).empty(); }, 10000))
      << "the UI is not inside the host's window";

  // The terrain the plugin plays (the default sound's) is drawn in red and blue.
  Image shot;
  ASSERT_TRUE(kvotest::WaitFor(
      [&] {
        shot = Shot();
        if (shot.width < kTerrainLeft + kTerrainSize) return false;
        const terrain_colours c = Colours(shot, kTerrainLeft + 5, kTerrainLeft + kTerrainSize - 5);
        return c.red > 500 && c.blue > 500;
      },
      30000))
      << "no terrain image in the UI";
  EXPECT_EQ(MessagePixels(shot), 0) << "a message before anything was refused:\n" << ReadFile(log);
  // The image may still be coming in (the view's grey background passes for the
  // overlay's green): an orbit without a note is one that stays.
  EXPECT_TRUE(kvotest::WaitFor([&] { return OrbitPixels(Shot()) == 0; }, 5000)) << "an orbit before any note";
  // The envelopes are the plugin's.
  EXPECT_TRUE(kvotest::WaitFor([&] { return HighAxPixels(Shot()) > 5; }, 10000))
      << "the Ax envelope is not the sound's";
  if (const char* keep = std::getenv("KVO_UI_SCREENSHOT"))
    kvotest::Shell("import -window " + window_ + " '" + std::string(keep) + "'");

  // Note 69 held into the plugin.
  stop.seq = Spawn({"jack_midiseq", "kvouiseq", "88200", "0", "69", "88000"}, true);
  ASSERT_GT(stop.seq, 0);
  ASSERT_TRUE(WaitUntil([] { return kvotest::Shell("jack_lsp").find("kvouiseq:out") != std::string::npos; }, 10));
  kvotest::Shell("jack_connect kvouiseq:out kvoui:events");
  // The sounding note's orbit is painted over the terrain.
  EXPECT_TRUE(kvotest::WaitFor([&] { return OrbitPixels(Shot()) > 20; }, 10000)) << "no orbit in the UI";

  // A flat terrain: the image goes black and the note falls silent.
  ASSERT_TRUE(TypeUntil(
      "0*x",
      [&] {
        const terrain_colours c = Colours(Shot(), kTerrainLeft + 5, kTerrainLeft + kTerrainSize - 5);
        return c.red == 0 && c.blue == 0 && c.black > 1000;
      },
      40))
      << "the typed expression did not reach the image\n"
      << ReadFile(log);
  std::this_thread::sleep_for(std::chrono::milliseconds(2200));  // the loop's second round: the note sounds
  std::vector<float> flat = Listen();
  ASSERT_EQ(flat.size(), 44100u);
  EXPECT_LT(Rms(flat.data(), flat.size()), 1e-4) << "0*x is heard";

  // x: red where x < 0 (the left half), blue where it is positive; the note's orbit
  // reads a sine of its own frequency off it.
  ASSERT_TRUE(TypeUntil(
      "x*0.2",
      [&] {
        shot = Shot();
        const terrain_colours left = Colours(shot, kTerrainLeft + 5, kTerrainLeft + 140);
        const terrain_colours right = Colours(shot, kTerrainLeft + 161, kTerrainLeft + kTerrainSize - 5);
        return left.red > 1000 && left.blue == 0 && right.blue > 1000 && right.red == 0;
      },
      40))
      << "x*0.2 did not reach the image\n"
      << ReadFile(log);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::vector<float> sine = Listen();
  ASSERT_EQ(sine.size(), 44100u);
  const double rms = Rms(sine.data(), sine.size());
  EXPECT_GT(rms, 1e-3) << "x*0.2 is not heard";
  const double period = PeriodOf(sine.data(), 8192, 60, 140);
  EXPECT_NEAR(44100.0 / period, 440.0, 2.0) << "period " << period;

  // Refused: the message line says why, and the terrain stays.
  const size_t logged = ReadFile(log).size();
  ASSERT_TRUE(TypeUntil(
      "x+", [&] { return MessagePixels(Shot()) > 20; }, 40))
      << "no message in the UI\n"
      << ReadFile(log);
  const std::string said = ReadFile(log).substr(logged);
  EXPECT_NE(said.find("kvo: "), std::string::npos) << said;
  const terrain_colours after = Colours(Shot(), kTerrainLeft + 5, kTerrainLeft + 140);
  EXPECT_GT(after.red, 1000) << "the refused expression took the terrain away";
  std::vector<float> still = Listen();
  ASSERT_EQ(still.size(), 44100u);
  EXPECT_NEAR(44100.0 / PeriodOf(still.data(), 8192, 60, 140), 440.0, 2.0);
  std::printf("ui: rms %.4f at %.2f Hz; the refusal said: %s\n", rms, 44100.0 / period, said.c_str());
  std::remove(log.c_str());
}

}  // namespace
