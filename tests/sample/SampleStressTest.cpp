// Loading sounds again and again while a rendering thread plays 20 voices on the
// sample terrain: no reader may see a freed array or a length past its array, and
// every replaced sound must really be freed. Run under -DKVO_SAN=thread as well.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

#include "Reclaimer.h"
#include "SampleHostRecorder.h"
#include "SampleLoader.h"
#include "SampleTerrain.h"
#include "SoundFixture.h"

namespace {

TEST(SampleStress, ReloadingWhileTwentyVoicesPlay) {
  SoundFolder folder;
  // A short and a long sound, each constant, so every value read is exactly 1 (or -1)
  // and a record paired with the wrong length would read far outside the short array.
  const std::string shortFile = folder.Write("short.wav", std::vector<int16_t>(100, 3000));
  const std::string longFile = folder.Write("long.wav", std::vector<int16_t>(200000, -9000));

  PublishSample(nullptr);
  const int32 liveBefore = CountLiveSampleRecords();
  T = 100.0f;
  alphap = 0.1f;

  std::atomic<bool> stop{false};
  std::atomic<int64> buffers{0}, wrongValues{0};
  std::thread renderer([&] {
    kvo::ReaderSlot* slot = kvo::RegisterReader();
    float phase[20] = {};
    while (!stop.load(std::memory_order_relaxed)) {
      kvo::EnterRead(slot);
      for (int frame = 0; frame < 64; ++frame) {
        for (int v = 0; v < 20; ++v) {
          // Voices at different radii, so some read the start and some the end of the sound.
          const float radius = 0.05f + 0.3f * float(v);
          phase[v] += 0.01f * float(v + 1);
          const float value = sampler2rfun(radius * std::cos(phase[v]), radius * std::sin(phase[v]));
          if (value != 0.0f && std::fabs(value) != 1.0f) wrongValues.fetch_add(1, std::memory_order_relaxed);
        }
      }
      kvo::LeaveRead(slot);
      buffers.fetch_add(1, std::memory_order_relaxed);
    }
    kvo::UnregisterReader(slot);
  });

  SampleLoader loader;
  int32 mostAlive = 0;
  for (int round = 0; round < 400; ++round) {
    SampleHostRecorder host;
    ASSERT_EQ(loader.LoadSample(((round & 1) ? longFile : shortFile).c_str(), host), B_OK);
    loader.SetSampleFrequency(float(100 + round));
    mostAlive = std::max(mostAlive, CountLiveSampleRecords() - liveBefore);
  }
  // Retired records wait only for the reader's current buffer, so they must not pile
  // up with the number of loads (a few may wait while a buffer is being rendered).
  EXPECT_LT(mostAlive, 100);
  while (buffers.load() < 100) std::this_thread::yield();  // the reader really ran
  stop = true;
  renderer.join();

  kvo::WaitForReaders();
  kvo::CollectRetired();
  EXPECT_EQ(wrongValues.load(), 0);
  EXPECT_EQ(CountLiveSampleRecords(), liveBefore + 1) << "replaced sounds were not freed";
  PublishSample(nullptr);
  kvo::CollectRetired();
  EXPECT_EQ(CountLiveSampleRecords(), liveBefore);
}

}  // namespace
