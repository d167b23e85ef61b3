// Loading sounds again and again while the renderer plays 20 voices on the sample
// terrain: no reader may see a freed array or a length past its array, and every
// replaced sound must really be freed. Run under -DKVO_SAN=thread (and address) too.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <thread>

#include "engine/EnvData.h"
#include "engine/Reclaimer.h"
#include "io/SampleLoader.h"
#include "engine/SampleTerrain.h"
#include "tests/io/SoundFixture.h"
#include "engine/Synth.h"

namespace {

// An envelope that holds value at every time.
std::unique_ptr<EnvData> Constant(float value) {
  auto env = std::make_unique<EnvData>(-5.0f, 5.0f, 10.0f);
  env->PointAt(0)->val = value;
  env->ProduceCalcPts();
  return env;
}

TEST(SampleStress, ReloadingWhileTwentyVoicesPlay) {
  SoundFolder folder;
  // A short and a long sound, each constant, so every terrain value is exactly 0 or
  // +-1, and a record paired with the wrong length would read far past the short array.
  // The long one is long enough for that and short enough that building its
  // band-limited versions 150 times stays quick under the sanitizers.
  const std::string shortFile = folder.Write("short.wav", std::vector<int16_t>(100, 3000));
  const std::string longFile = folder.Write("long.wav", std::vector<int16_t>(20000, -9000));

  const int32 liveBefore = CountLiveSampleRecords();

  // Twenty voices whose orbits differ in radius and drift, so they read all over the sound.
  Synth synth;
  sound_param& params = synth.Params();
  std::unique_ptr<EnvData> rate = Constant(0.0f), radius = Constant(1.0f);
  params.dcxdtenv = rate.get();
  params.dcydtenv = rate.get();
  params.axenv = radius.get();
  params.ayenv = radius.get();
  params.ax.key = 2.0f;
  params.ay.key = 2.0f;
  params.dcxdt.key = 0.5f;
  synth.SetGain(0.25f);
  synth.SetFunction(sampler2rfun);
  synth.SetVoiceLimit(20);
  for (int n = 0; n < 20; ++n) ASSERT_TRUE(synth.NoteOn(0, uchar(36 + 3 * n), 100));

  std::atomic<bool> stop{false};
  std::atomic<int64> buffers{0}, notFinite{0}, wrongValues{0};
  std::atomic<int32> sounding{0};
  std::atomic<bool> heard{false};
  std::thread audio([&] {
    float buffer[64];
    while (!stop.load(std::memory_order_relaxed)) {
      synth.Render(buffer, 64);
      for (float v : buffer) {
        if (!std::isfinite(v)) notFinite.fetch_add(1, std::memory_order_relaxed);
        if (v != 0.0f) heard.store(true, std::memory_order_relaxed);
      }
      sounding.store(synth.CountVox(), std::memory_order_relaxed);
      buffers.fetch_add(1, std::memory_order_relaxed);
    }
  });
  // A second reader checks the terrain values themselves at twenty orbit points.
  std::thread reader([&] {
    kvo::ReaderSlot* slot = kvo::RegisterReader();
    float phase = 0;
    while (!stop.load(std::memory_order_relaxed)) {
      kvo::EnterRead(slot);
      for (int k = 0; k < 64 * 20; ++k) {
        const float r = 0.05f + 0.3f * float(k % 20);
        phase += 0.01f;
        const float value = synth.Sample().View().Value(r * std::cos(phase), r * std::sin(phase));
        if (value != 0.0f && std::fabs(value) != 1.0f) wrongValues.fetch_add(1, std::memory_order_relaxed);
      }
      kvo::LeaveRead(slot);
    }
    kvo::UnregisterReader(slot);
  });

  int32 mostAlive = 0;
  for (int round = 0; round < 300; ++round) {
    ASSERT_EQ(LoadSampleTerrain(((round & 1) ? longFile : shortFile).c_str(), float(100 + round), synth), B_OK);
    mostAlive = std::max(mostAlive, CountLiveSampleRecords() - liveBefore);
  }
  while (buffers.load() < 200) std::this_thread::yield();  // the renderer really ran
  stop = true;
  audio.join();
  reader.join();

  EXPECT_EQ(sounding.load(), 20);
  EXPECT_EQ(notFinite.load(), 0);
  EXPECT_TRUE(heard.load()) << "the voices never sounded the loaded sounds";
  EXPECT_EQ(wrongValues.load(), 0);
  // Retired records wait only for the readers' current buffers, so they must not pile
  // up with the number of loads (a few may wait while a buffer is being rendered).
  EXPECT_LT(mostAlive, 100);
  // The synth may hold what a cross-fade still reads until its next periods.
  float tail[1024];
  synth.Render(tail, 1024);
  synth.Render(tail, 16);
  kvo::WaitForReaders();
  kvo::CollectRetired();
  EXPECT_EQ(CountLiveSampleRecords(), liveBefore + 1) << "replaced sounds were not freed";
  synth.Sample().Publish(nullptr);
  synth.Render(tail, 1024);  // the voices fade to the empty sample
  synth.Render(tail, 16);
  kvo::CollectRetired();
  EXPECT_EQ(CountLiveSampleRecords(), liveBefore);
}

}  // namespace
