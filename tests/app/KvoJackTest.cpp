// End to end: kvo on a JACK server of its own (the dummy driver), a sequencer playing
// into "Kvo midi in" (picked from the window's device menu), the sound recorded from
// "Kvo audio out", the voice limit chosen in the window, and no JACK client left once
// the window is closed; and two instances side by side under client names of their own.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/WavFile.h"
#include "tests/support/KvoProcess.h"

namespace {

using namespace kvotest;

const std::string kBuild = KVO_BINARY_DIR;

bool WaitUntil(double seconds, const std::function<bool()>& done) {
  const auto t0 = std::chrono::steady_clock::now();
  while (SecondsSince(t0) < seconds) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return done();
}

// The last "kvo: voices N" the program said, -1 before the first.
int LastVoiceCount(const std::string& err) {
  const size_t at = err.rfind("kvo: voices ");
  return at == std::string::npos ? -1 : std::atoi(err.c_str() + at + 12);
}

// The lag (in samples) of the strongest normalised autocorrelation between lo and hi.
double StrongestPeriod(const std::vector<float>& s, int lo, int hi) {
  double best = -2, bestLag = 0;
  const size_t n = s.size() - size_t(hi);
  for (int lag = lo; lag <= hi; ++lag) {
    double num = 0, e1 = 0, e2 = 0;
    for (size_t i = 0; i < n; ++i) {
      num += double(s[i]) * s[i + size_t(lag)];
      e1 += double(s[i]) * s[i];
      e2 += double(s[i + size_t(lag)]) * s[i + size_t(lag)];
    }
    const double r = num / std::sqrt(e1 * e2 + 1e-30);
    if (r > best) best = r, bestLag = lag;
  }
  return bestLag;
}

// The tests' JACK server on the dummy driver, under one fixed name: JACK reuses the
// registry entry of a server by that name that did not end cleanly, where a new name
// each run would use up the few entries it has.
struct NamedJack {
  const std::string server = "kvo-editor-e2e";
  const std::string jackEnv = "JACK_DEFAULT_SERVER=" + server + " JACK_NO_START_SERVER=1 ";
  const std::vector<std::string> env = {"JACK_DEFAULT_SERVER=" + server, "JACK_NO_START_SERVER=1",
                                        "JACK_NO_AUDIO_RESERVATION=1"};
  std::unique_ptr<Child> jackd;

  std::string Ports() const { return Shell(jackEnv + "jack_lsp 2>/dev/null"); }
  bool AlreadyRunning() const { return Ports().find("system:") != std::string::npos; }
  // Starts it; true once its playback ports are there (within 10 s).
  bool Start(const std::string& errFile) {
    jackd = std::make_unique<Child>(std::vector<std::string>{"/usr/bin/jackd", "-n", server, "-t", "5000", "-d",
                                                             "dummy", "-r", "44100", "-p", "256"},
                                    env, errFile);
    return WaitUntil(10, [&] { return Ports().find("system:playback_1") != std::string::npos; });
  }
};

TEST(KvoJack, PlaysFromASequencerLimitsVoicesAndLeavesNoClient) {
  if (!getenv("DISPLAY")) GTEST_SKIP() << "needs a display (make test runs it under xvfb-run)";
  for (const char* tool : {"jackd", "jack_midiseq", "jack_rec", "jack_lsp", "jack_connect", "xdotool"})
    if (access((std::string("/usr/bin/") + tool).c_str(), X_OK) != 0) GTEST_SKIP() << "needs " << tool;
  const auto t0 = std::chrono::steady_clock::now();
  auto phase = [&](const char* what) { std::printf("%6.2f s  %s\n", SecondsSince(t0), what); };
  NamedJack jack;
  if (jack.AlreadyRunning()) GTEST_SKIP() << "a JACK server named " << jack.server << " is already running";
  const std::vector<std::string>& env = jack.env;
  const std::string& jackEnv = jack.jackEnv;
  auto ports = [&] { return jack.Ports(); };
  ASSERT_TRUE(jack.Start(kBuild + "/kvo-e2e-jackd.err")) << jack.jackd->Stderr();

  phase("jackd running");
  Child kvo({kBuild + "/kvo", "--audio", "jack", "--midi", "jack"}, {env[0], env[1], env[2], "KVO_REPORT_VOICES=1"},
            kBuild + "/kvo-e2e.err");
  int alerts = 0;
  const unsigned long window = WaitForMainWindow(20, kvo, &alerts);
  ASSERT_NE(window, 0u) << kvo.Stderr();
  ASSERT_TRUE(WaitUntil(10,
                        [&] {
                          const std::string p = ports();
                          return p.find("Kvo:Kvo midi in") != std::string::npos &&
                                 p.find("Kvo:Kvo audio out") != std::string::npos;
                        }))
      << ports() << kvo.Stderr();
  phase("kvo's ports listed");
  EXPECT_NE(kvo.Stderr().find("audio output \"jack\", MIDI service \"jack\""), std::string::npos) << kvo.Stderr();

  // Two held notes, the second a quarter second after the first (a 4 s loop): with the
  // starting limit of one voice only the later note, A5 (E5 = MIDI 76), sounds.
  Child seq({"/usr/bin/jack_midiseq", "kvoseq", "176400", "0", "69", "154350", "11025", "76", "143325"}, env,
            kBuild + "/kvo-e2e-seq.err");
  ASSERT_TRUE(WaitUntil(10, [&] { return ports().find("kvoseq:out") != std::string::npos; })) << seq.Stderr();
  phase("sequencer listed");
  // The sequencer appears in the "midi input" menu (after "none"); picking it
  // connects it to "Kvo midi in", and "none" takes the connection away again.
  const std::string id = std::to_string(window);
  auto pickFrom = [&](int x, int y, int downs) {
    // --sync waits for the pointer to move, so it starts from elsewhere each time.
    Shell("xdotool mousemove --window " + id + " 5 5");
    Shell("xdotool mousemove --sync --window " + id + " " + std::to_string(x) + " " + std::to_string(y) + " click 1");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::string keys;
    for (int i = 0; i < downs; ++i) keys += " Down";
    Shell("xdotool key" + keys + " Return");
  };
  auto connected = [&] {
    const std::string c = Shell(jackEnv + "jack_lsp -c kvoseq:out 2>/dev/null");
    return c.find("Kvo:Kvo midi in") != std::string::npos;
  };
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the roster's notice
  pickFrom(170, 442, 2);
  ASSERT_TRUE(WaitUntil(3, connected)) << Shell(jackEnv + "jack_lsp -c");
  pickFrom(170, 442, 1);
  EXPECT_TRUE(WaitUntil(3, [&] { return !connected(); })) << Shell(jackEnv + "jack_lsp -c");
  pickFrom(170, 442, 2);
  ASSERT_TRUE(WaitUntil(3, connected)) << Shell(jackEnv + "jack_lsp -c");
  phase("sequencer picked from the menu");
  ASSERT_TRUE(WaitUntil(6, [&] { return LastVoiceCount(kvo.Stderr()) == 1; })) << kvo.Stderr();

  phase("one voice sounding");
  // The sound: recorded, not silent, with the period of one of the two notes.
  const std::string wav = kBuild + "/kvo-e2e.wav";
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  Shell(jackEnv + "jack_rec -f " + wav + " -d 1 -b 32 'Kvo:Kvo audio out' >/dev/null 2>&1");
  int rate = 0;
  std::vector<float> sound = ReadWav(wav, &rate);
  ASSERT_GT(sound.size(), 20000u);
  EXPECT_EQ(rate, 44100);
  double energy = 0;
  for (float v : sound) energy += double(v) * v;
  EXPECT_GT(std::sqrt(energy / double(sound.size())), 1e-3) << "silent";
  const std::vector<float> part(sound.begin(), sound.begin() + 8192);
  const double period = StrongestPeriod(part, 40, 140);
  const double a4 = 44100 / 440.0, e5 = 44100 / 659.255;
  EXPECT_TRUE(std::fabs(period - a4) < 2 || std::fabs(period - e5) < 2) << "period " << period;
  std::printf("recorded %s: rms %.4f, period %.1f samples (A4 %.1f, E5 %.1f)\n", wav.c_str(),
              std::sqrt(energy / double(sound.size())), period, a4, e5);

  phase("recorded and checked");
  // The voice menu, as a user picks from it: five voices let both notes sound (from the
  // next turn of the loop), then "max. 1 voice" leaves one at once.
  auto pick = [&](int downs) { pickFrom(60, 491, downs); };
  pick(5);
  EXPECT_TRUE(WaitUntil(10, [&] { return LastVoiceCount(kvo.Stderr()) >= 2; })) << kvo.Stderr();
  phase("five voices allowed");
  pick(1);
  EXPECT_TRUE(WaitUntil(3, [&] { return LastVoiceCount(kvo.Stderr()) == 1; })) << kvo.Stderr();

  phase("one voice left");
  // Closing the window ends kvo promptly, and its JACK client goes with it.
  ASSERT_TRUE(CloseWindow(window));
  int status = -1;
  const auto closed = std::chrono::steady_clock::now();
  EXPECT_TRUE(kvo.WaitExit(5, &status)) << "still running 5 s after the close";
  std::printf("kvo ended %.3f s after the close\n", SecondsSince(closed));
  EXPECT_EQ(status, 0) << kvo.Stderr();
  EXPECT_EQ(ports().find("Kvo:"), std::string::npos) << ports();
  seq.Stop();
  jack.jackd->Stop();
}

// --name gives the JACK client its name, so a second kvo runs beside the first with
// its own ports; closing each window takes its own client away.
TEST(KvoJack, TwoInstancesRunSideBySideUnderTheirOwnNames) {
  if (!getenv("DISPLAY")) GTEST_SKIP() << "needs a display (make test runs it under xvfb-run)";
  for (const char* tool : {"jackd", "jack_lsp", "xdotool"})
    if (access((std::string("/usr/bin/") + tool).c_str(), X_OK) != 0) GTEST_SKIP() << "needs " << tool;
  NamedJack jack;
  if (jack.AlreadyRunning()) GTEST_SKIP() << "a JACK server named " << jack.server << " is already running";
  const std::vector<std::string>& env = jack.env;
  const std::string& jackEnv = jack.jackEnv;
  auto ports = [&] { return jack.Ports(); };
  ASSERT_TRUE(jack.Start(kBuild + "/kvo-name-jackd.err")) << jack.jackd->Stderr();

  Child first({kBuild + "/kvo", "--audio", "jack", "--midi", "jack"}, env, kBuild + "/kvo-name-first.err");
  int alerts = 0;
  ASSERT_NE(WaitForMainWindow(20, first, &alerts), 0u) << first.Stderr();
  Child second({kBuild + "/kvo", "--audio", "jack", "--midi", "jack", "--name", "KvoTwo"}, env,
               kBuild + "/kvo-name-second.err");
  ASSERT_TRUE(WaitUntil(20,
                        [&] {
                          const std::string p = ports();
                          return p.find("Kvo:Kvo audio out") != std::string::npos &&
                                 p.find("KvoTwo:Kvo audio out") != std::string::npos &&
                                 p.find("KvoTwo:Kvo midi in") != std::string::npos;
                        }))
      << ports() << first.Stderr() << second.Stderr();
  EXPECT_EQ(alerts, 0) << first.Stderr();
  // Both play into the server's outputs.
  EXPECT_NE(Shell(jackEnv + "jack_lsp -c KvoTwo:'Kvo audio out' 2>/dev/null").find("system:playback_1"),
            std::string::npos);

  // Both main windows (each titled with its sound): close every one, then both programs end.
  std::vector<unsigned long> windows;
  ASSERT_TRUE(WaitUntil(20,
                        [&] {
                          windows.clear();
                          std::istringstream ids(Shell(std::string("xdotool search --onlyvisible --name '") +
                                                       kMainWindowTitles + "' 2>/dev/null"));
                          for (unsigned long w; ids >> w;) windows.push_back(w);
                          return windows.size() == 2;
                        }))
      << windows.size() << " windows";
  for (unsigned long w : windows) EXPECT_TRUE(CloseWindow(w));
  int status = -1;
  EXPECT_TRUE(first.WaitExit(5, &status));
  EXPECT_EQ(status, 0) << first.Stderr();
  EXPECT_TRUE(second.WaitExit(5, &status));
  EXPECT_EQ(status, 0) << second.Stderr();
  EXPECT_EQ(ports().find("Kvo"), std::string::npos) << ports();
  jack.jackd->Stop();
}

}  // namespace
