// The PulseAudio output against a private server with a null sink: it renders at
// the sink's rate with the small buffer it asked for, and an underrun is counted
// without the buffer growing.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "tests/io/IoRig.h"
#include "tests/io/PulseServer.h"
#include "io/audio/AudioOutput.h"
#include "io/audio/PulseAudioOutput.h"

using namespace std::chrono_literals;

namespace {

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
