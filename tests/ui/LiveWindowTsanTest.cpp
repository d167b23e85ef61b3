// The live window under ThreadSanitizer: kvo built with -fsanitize=thread, on a JACK
// server of the test's own (the dummy driver) and a private X display, started with a
// sound whose sample cannot be loaded, then playing a note from a sequencer, compiling
// a typed expression, saving the sound and loading it again. What the compiles and the
// load installed is read off the terrain image on the display. Any report of the
// sanitizer (a race, a lock-order inversion) fails the test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/JackServer.h"
#include "tests/support/KvoProcess.h"
#include "tests/support/TextFile.h"

namespace {

using kvotest::ReadText;

using namespace kvotest;
namespace fs = std::filesystem;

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
  for (const char* tool : {"jackd", "jack_midiseq", "jack_connect", "xdotool", "import", "md5sum"})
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

  // The terrain image, the sheet's own drawing of the function in force, read off the
  // display once two reads in a row agree: what a compile or a load has installed.
  const std::string id = std::to_string(window);
  auto image = [&] {
    auto read = [&] { return Shell("import -window " + id + " -crop 280x280+20+62 -depth 8 rgb:- | md5sum"); };
    std::string last = read();
    for (int i = 0; i < 50; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      const std::string now = read();
      if (now == last) return now;
      last = now;
    }
    return std::string();
  };
  const std::string started = image();
  ASSERT_FALSE(started.empty()) << "the terrain image never settled";

  // A note from a sequencer connected to "Kvo midi in", looping while the expression
  // compiles and the sound is saved.
  Child seq({"/usr/bin/jack_midiseq", "kvotsanseq", "88200", "0", "69", "66150"}, {}, folder + "/seq.err");
  ASSERT_TRUE(WaitFor(20, [&] {
    return Shell("jack_connect kvotsanseq:out 'Kvo:Kvo midi in' 2>&1; jack_lsp -c kvotsanseq:out 2>/dev/null")
               .find("Kvo:Kvo midi in") != std::string::npos;
  })) << seq.Stderr();
  EXPECT_TRUE(WaitFor(30, [&] { return kvo.Stderr().find("kvo: voices 1") != std::string::npos; })) << kvo.Stderr();

  auto keys = [&](const std::string& k) {
    Shell("xdotool windowfocus --sync " + id + " 2>/dev/null");
    Shell("xdotool key --delay 30 " + k);
  };
  // A compile: the expression typed into its field and committed with Enter.
  auto compile = [&](const std::string& expression) {
    Shell("xdotool mousemove --sync --window " + id + " 100 " + std::to_string(41 + 317 + 5) + " click 1");
    keys("ctrl+a BackSpace");
    Shell("xdotool type --delay 30 '" + expression + "'");
    keys("Return");
  };
  compile("x*y");

  // With no window manager a new window gets no keyboard focus of itself. The name is
  // typed over the whole name field, as a user who selects it all does.
  auto panel = [&](const char* title, const std::string& name) {
    WaitFor(30, [&] { return FindWindow(title) != 0; });
    const std::string w = Shell(std::string("xdotool search --onlyvisible --name '^") + title + "$' | tail -n 1");
    if (std::strtoul(w.c_str(), nullptr, 10) == 0) return false;
    Shell("xdotool windowfocus --sync " + w + " 2>/dev/null; sleep 0.3");
    Shell("xdotool key ctrl+a");
    Shell("xdotool type --delay 40 " + name);
    Shell("xdotool key Return");
    return true;
  };
  // Saved with Ctrl+S into the user's sounds/.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  keys("ctrl+s");
  ASSERT_TRUE(panel("Save Sound", "tsan-live.xml")) << "no save panel\n" << kvo.Stderr();
  const std::string saved = kvo.DataHome() + "/kvo/sounds/tsan-live.xml";
  ASSERT_TRUE(
      WaitFor(30, [&] { return fs::exists(saved) && ReadText(saved).find("</kvosound>") != std::string::npos; }))
      << kvo.Stderr() << Shell("find '" + kvo.DataHome() + "/kvo/sounds' 2>/dev/null");
  EXPECT_NE(ReadText(saved).find("<expression>x*y</expression>"), std::string::npos) << ReadText(saved);

  // The note ends (the sequencer stopped, then the panic key), so the image shows the
  // terrain alone, without the orbit of a voice.
  seq.Stop();
  keys("Escape");
  auto lastVoices = [&] {
    const std::string err = kvo.Stderr();
    const size_t at = err.rfind("kvo: voices ");
    return at == std::string::npos ? std::string() : err.substr(at, err.find('\n', at) - at);
  };
  EXPECT_TRUE(WaitFor(60, [&] { return lastVoices() == "kvo: voices 0"; })) << kvo.Stderr();
  const std::string product = image();
  EXPECT_NE(product, started) << "x*y was never installed";

  // Another expression, then the saved sound loaded with Ctrl+O brings x*y back.
  compile("y");
  std::string other;
  EXPECT_TRUE(WaitFor(60, [&] { return (other = image()) != product && !other.empty(); })) << "y was never installed";
  keys("ctrl+o");
  ASSERT_TRUE(panel("Load Sound", "tsan-live.xml")) << "no load panel\n" << kvo.Stderr();
  EXPECT_TRUE(WaitFor(30, [&] { return FindWindow("Load Sound") == 0; }));
  EXPECT_TRUE(WaitFor(60, [&] { return image() == product; })) << "the loaded sound's x*y is not in force";
  EXPECT_EQ(FindWindow("Error"), 0u) << "an alert is up\n" << kvo.Stderr();

  // Closing ends kvo; the sanitizer's exit status and log say whether it saw anything.
  ASSERT_TRUE(CloseWindow(window));
  int status = -1;
  EXPECT_TRUE(kvo.WaitExit(60, &status)) << "still running a minute after the close";
  std::string reports;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path().filename().string().rfind("tsan", 0) == 0) reports += ReadText(e.path().string());
  EXPECT_EQ(reports.find("ThreadSanitizer"), std::string::npos) << reports;
  EXPECT_EQ(status, 0) << kvo.Stderr();
  fs::remove_all(folder);
}

}  // namespace
