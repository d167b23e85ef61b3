// The live window under ThreadSanitizer: kvo built with -fsanitize=thread, on a JACK
// server of the test's own (the dummy driver) and a private X display, started with a
// sound whose sample cannot be loaded, then playing a note from a sequencer, compiling
// a typed expression, saving the sound and loading it again. Any report of the
// sanitizer (a race, a lock-order inversion) fails the test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/JackServer.h"
#include "tests/app/KvoProcess.h"

namespace {

using namespace kvotest;
namespace fs = std::filesystem;

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool WaitFor(double seconds, const std::function<bool()>& done) {
  const auto t0 = std::chrono::steady_clock::now();
  while (SecondsSince(t0) < seconds) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return done();
}

TEST(LiveWindowTsan, ANoteACompileABrokenSampleAndASoundSavedAndLoadedRunClean) {
  if (!getenv("DISPLAY")) GTEST_SKIP() << "needs a display (make test runs it under a private Xvfb)";
  for (const char* tool : {"jackd", "jack_midiseq", "jack_connect", "xdotool"})
    if (!HaveProgram(tool)) GTEST_SKIP() << "needs " << tool;
  const std::string kvoBinary = KVO_TSAN_KVO;
  ASSERT_TRUE(fs::exists(kvoBinary)) << kvoBinary << " was not built";
  JackServer jack(256);
  ASSERT_TRUE(jack.Ready()) << jack.why();

  // A shipped sample sound, its sample replaced by a file that is no audio.
  char pattern[] = "/tmp/kvo-tsan-live-XXXXXX";
  const std::string folder = mkdtemp(pattern);
  const std::string broken = folder + "/broken.wav";
  std::ofstream(broken) << "this is no audio file\n";
  std::string sound = ReadText(std::string(KVO_SOURCE_DIR) + "/resources/sounds/vowel-choir.xml");
  const size_t a = sound.find("<samplefile>"), b = sound.find("</samplefile>");
  ASSERT_NE(a, std::string::npos);
  sound.replace(a + 12, b - a - 12, broken);
  const std::string start = folder + "/broken-sample.xml";
  std::ofstream(start) << sound;

  const std::string report = folder + "/tsan";
  Child kvo({kvoBinary, "--audio", "jack", "--midi", "jack", start},
            {"KVO_REPORT_VOICES=1", "JACK_NO_START_SERVER=1",
             "TSAN_OPTIONS=suppressions=" + std::string(KVO_SOURCE_DIR) +
                 "/tests/tsan.supp second_deadlock_stack=1 exitcode=66 log_path=" + report},
            folder + "/kvo.err");
  int alerts = 0;
  const unsigned long window = WaitForMainWindow(90, kvo, &alerts);
  ASSERT_NE(window, 0u) << kvo.Stderr();
  EXPECT_GE(alerts, 1) << "the sample's alert\n" << kvo.Stderr();

  // A note from a sequencer connected to "Kvo midi in".
  Child seq({"/usr/bin/jack_midiseq", "kvotsanseq", "88200", "0", "69", "66150"}, {}, folder + "/seq.err");
  ASSERT_TRUE(WaitFor(20, [&] {
    return Shell("jack_connect kvotsanseq:out 'Kvo:Kvo midi in' 2>&1; jack_lsp -c kvotsanseq:out 2>/dev/null")
               .find("Kvo:Kvo midi in") != std::string::npos;
  })) << seq.Stderr();
  EXPECT_TRUE(WaitFor(30, [&] { return kvo.Stderr().find("kvo: voices 1") != std::string::npos; }))
      << kvo.Stderr();

  // A compile: the expression typed into its field and committed with Enter.
  const std::string id = std::to_string(window);
  auto keys = [&](const std::string& k) {
    Shell("xdotool windowfocus --sync " + id + " 2>/dev/null");
    Shell("xdotool key --delay 30 " + k);
  };
  Shell("xdotool mousemove --sync --window " + id + " 100 " + std::to_string(41 + 317 + 5) + " click 1");
  keys("ctrl+a BackSpace");
  Shell("xdotool type --delay 30 'x*y'");
  keys("Return");
  std::this_thread::sleep_for(std::chrono::seconds(3));

  // Saved with Ctrl+S into the user's sounds/, then loaded with Ctrl+O.
  // With no window manager a new window gets no keyboard focus of itself.
  auto panel = [&](const char* title) {
    unsigned long w = 0;
    WaitFor(30, [&] { return FindWindow(title) != 0; });
    const std::string id = Shell(std::string("xdotool search --onlyvisible --name '^") + title + "$' | tail -n 1");
    w = std::strtoul(id.c_str(), nullptr, 10);
    if (w) Shell("xdotool windowfocus --sync " + std::to_string(w) + " 2>/dev/null; sleep 0.3");
    return w;
  };
  keys("ctrl+s");
  const unsigned long save = panel("Save Sound");
  ASSERT_NE(save, 0u) << kvo.Stderr();
  Shell("xdotool key ctrl+a");
  Shell("xdotool type --delay 40 tsan-live.xml");
  Shell("xdotool key Return");
  const std::string saved = kvo.DataHome() + "/kvo/sounds/tsan-live.xml";
  ASSERT_TRUE(WaitFor(20, [&] { return fs::exists(saved); }))
      << kvo.Stderr() << Shell("find '" + kvo.DataHome() + "/kvo/sounds' 2>/dev/null");
  EXPECT_NE(ReadText(saved).find("<expression>x*y</expression>"), std::string::npos) << ReadText(saved);
  keys("ctrl+o");
  const unsigned long load = panel("Load Sound");
  ASSERT_NE(load, 0u) << kvo.Stderr();
  Shell("xdotool key ctrl+a");
  Shell("xdotool type --delay 40 tsan-live.xml");
  Shell("xdotool key Return");
  EXPECT_TRUE(WaitFor(20, [&] { return FindWindow("Load Sound") == 0; }));
  std::this_thread::sleep_for(std::chrono::seconds(2));

  // Closing ends kvo; the sanitizer's exit status and log say whether it saw anything.
  ASSERT_TRUE(CloseWindow(window));
  int status = -1;
  EXPECT_TRUE(kvo.WaitExit(60, &status)) << "still running a minute after the close";
  seq.Stop();
  std::string reports;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path().filename().string().rfind("tsan", 0) == 0) reports += ReadText(e.path().string());
  EXPECT_EQ(reports.find("ThreadSanitizer"), std::string::npos) << reports;
  EXPECT_EQ(status, 0) << kvo.Stderr();
  fs::remove_all(folder);
}

}  // namespace
