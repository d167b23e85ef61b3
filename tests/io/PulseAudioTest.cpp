// The PulseAudio output against a private server with a null sink, started and
// stopped here by pid (like the JACK tests' servers): it renders at the sink's rate
// with the small buffer it asked for, and an underrun is counted without the buffer
// growing.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "IoRig.h"
#include "JackServer.h"  // Spawn, Stop, WaitUntil, HaveProgram
#include "io/audio/AudioOutput.h"
#include "io/audio/PulseAudioOutput.h"

using namespace std::chrono_literals;

namespace {

// A pulseaudio of our own on a null sink at 48 kHz, in a private runtime folder, so
// that nothing else on the machine answers or is touched.
class PulseServer {
 public:
  PulseServer() {
    if (!HaveProgram("pulseaudio") || !HaveProgram("pactl")) {
      why_ = "pulseaudio is not installed (package pulseaudio)";
      return;
    }
    char dir[] = "/tmp/kvo-pulse-test.XXXXXX";
    if (!mkdtemp(dir)) {
      why_ = "no private runtime folder";
      return;
    }
    dir_ = dir;
    setenv("XDG_RUNTIME_DIR", dir, 1);
    setenv("PULSE_RUNTIME_PATH", dir, 1);
    setenv("HOME", dir, 1);
    const std::string socket = dir_ + "/native";
    setenv("PULSE_SERVER", ("unix:" + socket).c_str(), 1);
    pid_ = Spawn({"pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "-n", "--use-pid-file=no",
                  "--load=module-null-sink rate=48000",
                  "--load=module-native-protocol-unix socket=" + socket + " auth-anonymous=1"},
                 true);
    if (pid_ < 0 || !WaitUntil([] { return std::system("pactl info >/dev/null 2>&1") == 0; }, 10.0))
      why_ = "pulseaudio did not start here";
  }
  ~PulseServer() {
    ::Stop(pid_);
    unsetenv("PULSE_SERVER");
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }
  bool Ready() const { return why_.empty(); }
  const std::string& why() const { return why_; }

 private:
  std::string dir_, why_;
  pid_t pid_ = -1;
};

// A terrain that, when asked, keeps the audio thread busy for 100 ms once: far past
// the buffer, so the sink runs dry.
std::atomic<bool> stall{false};
float StallingTerrain(float x, float) {
  if (stall.exchange(false)) {
    const auto until = std::chrono::steady_clock::now() + 100ms;
    while (std::chrono::steady_clock::now() < until) {
    }
  }
  return x;
}

TEST(PulseAudioOutput, RendersAtTheSinksRateWithASmallBufferAndCountsAnUnderrun) {
  PulseServer server;
  if (!server.Ready()) GTEST_SKIP() << server.why();
  Synth synth;
  MakeUnitCircle(synth, StallingTerrain);
  std::string error;
  std::unique_ptr<AudioOutput> out = OpenAudioOutput("pulse", synth, "Kvo", &error);
  ASSERT_NE(out, nullptr) << error;
  auto& pulse = static_cast<PulseAudioOutput&>(*out);
  EXPECT_STREQ(out->Name(), "pulse");
  EXPECT_FLOAT_EQ(out->FrameRate(), 48000.0f);  // the sink's, not 44.1 kHz
  EXPECT_EQ(out->PeriodFrames(), 256u);
  ASSERT_TRUE(out->Start());
  EXPECT_FLOAT_EQ(synth.FrameRate(), 48000.0f);
  // What the server granted: about 20 ms, two periods at least, and a latency (with
  // the sink's) well inside 60 ms.
  const uint32_t buffer = pulse.BufferFrames();
  EXPECT_GE(buffer, 2 * out->PeriodFrames());
  EXPECT_LE(buffer, 48000u * 30 / 1000);
  EXPECT_LE(out->LatencyFrames(), 48000u * 60 / 1000);

  // A note is rendered (a fresh null sink may first play out what it had rendered
  // ahead, up to two seconds).
  synth.NoteOn(0, 69, 100);
  ASSERT_TRUE(WaitUntil([&] { return synth.CountVox() == 1; }, 5.0));
  const uint64_t periods = pulse.Periods();
  ASSERT_TRUE(WaitUntil([&] { return pulse.Periods() > periods + 20; }, 5.0));

  // One period that takes far longer than the buffer: the server reports the
  // underrun, and the buffer stays what it was.
  EXPECT_EQ(out->LatePeriods(), 0u);
  stall = true;
  EXPECT_TRUE(WaitUntil([&] { return out->LatePeriods() > 0; }, 5.0));
  const uint64_t after = pulse.Periods();
  ASSERT_TRUE(WaitUntil([&] { return pulse.Periods() > after + 20; }, 5.0)) << "rendering did not go on";
  EXPECT_EQ(pulse.BufferFrames(), buffer);
  EXPECT_LE(out->LatencyFrames(), 48000u * 60 / 1000);

  // Stopped means stopped, and it starts again.
  out->Stop();
  const uint64_t stopped = pulse.Periods();
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(pulse.Periods(), stopped);
  ASSERT_TRUE(out->Start());
  EXPECT_TRUE(WaitUntil([&] { return pulse.Periods() > stopped; }, 5.0));
  out->Stop();
}

}  // namespace
