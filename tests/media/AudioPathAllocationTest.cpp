// The node's event thread and the device thread never allocate while sound
// flows: every allocation of the process is checked against those threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <new>
#include <thread>

#include "AudioMixer.h"
#include "KvoToneProducer.h"
#include "MediaRoster.h"
#include "NullAudioDevice.h"
#include "ToneProducerSetup.h"
#include "UnitCircleSound.h"

namespace {
// Limits counting to the stretch where sound is flowing, because setup and teardown may allocate.
std::atomic<bool> gWatching{false};
std::atomic<KvoToneProducer*> gNode{nullptr};
// Filled in by Tap, since the test has no other hold on the device's thread.
std::atomic<std::thread::id> gDeviceThread{};
std::atomic<int> gAudioAllocations{0};
// Guards against an empty success: a silent path could also show zero allocations.
std::atomic<float> gPeak{0.0f};

// Runs inside operator new, so it must not allocate itself or it would call itself again. It
// therefore just adds to an atomic, and the test checks the total afterwards.
void Count() {
  if (!gWatching.load(std::memory_order_relaxed)) return;
  KvoToneProducer* node = gNode.load(std::memory_order_relaxed);
  if ((node && node->OnNodeThread()) || std::this_thread::get_id() == gDeviceThread.load())
    gAudioAllocations.fetch_add(1);
}

void Tap(const float* frames, uint32 count, void*) {
  gDeviceThread.store(std::this_thread::get_id());
  // A separate load and store are enough because Tap is the only writer.
  float peak = gPeak.load(std::memory_order_relaxed);
  for (uint32 i = 0; i < count; i++) peak = std::max(peak, std::fabs(frames[i]));
  gPeak.store(peak, std::memory_order_relaxed);
}

AudioDevice* TappedNull(status_t* st) {
  *st = B_OK;
  auto* d = new NullAudioDevice(44100.0f, 64);
  d->SetTap(Tap, nullptr);
  return d;
}
}  // namespace

// Replaces the allocator for the whole program. A size of 0 becomes 1 because malloc(0) may return
// null, which would be taken for exhausted memory.
void* operator new(size_t n) {
  Count();
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
// Forwards to the single-object form so that array allocations are counted too.
void* operator new[](size_t n) { return operator new(n); }
// Pairs with the malloc above (the compiler cannot tell that it does).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

TEST(AudioPath, NoAllocationOnTheEventOrDeviceThreadWhileVoicesSound) {
  UnitCircleSound sound;
  relaxed<float>* controllers = sound.controllers;
  sound_param& params = sound.params;
  VoiceTable voices;
  // Must precede SetUpToneProducer, so that the mixer started there opens the tapped device.
  SetAudioDeviceOpener(TappedNull);
  auto* node = new KvoToneProducer(controllers, &params, &voices);
  tone_producer_link link;
  ASSERT_TRUE(SetUpToneProducer(node, &link, StderrErrorAlert));
  gNode.store(node);

  // As many voices as notes, so all four can sound together.
  voices.PostVoiceLimit(4);
  for (uchar n : {60, 64, 67, 71}) voices.PostNoteOn(n, 100);
  // Lets start-up allocations pass and gives Tap time to record the device's thread before
  // counting begins.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  gWatching.store(true);  // from here on: buffers, rendering, late notices, the device
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  gWatching.store(false);

  // Count calls into the node through this pointer, so it is cleared before the node is deleted.
  gNode.store(nullptr);
  TearDownToneProducer(node, &link, StderrErrorAlert);
  delete node;
  BMediaRoster::Roster()->ShutDownAudioMixer();
  SetAudioDeviceOpener(nullptr);

  EXPECT_GT(gPeak.load(), 0.01f) << "no sound reached the device";
  EXPECT_EQ(gAudioAllocations.load(), 0);
}
