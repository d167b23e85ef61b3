/*
 * Paces a client without hardware: a thread renders one period, offers it to the tap and sleeps
 * until the next deadline. The opener kept here decides which device GetAudioMixer creates. Start
 * and Stop change thread_ without a lock, so one thread at a time may call them.
 */
#include "NullAudioDevice.h"

#include <time.h>

#include <vector>

#include "OS.h"

namespace {
AudioDeviceOpener gOpener = nullptr;
}

void SetAudioDeviceOpener(AudioDeviceOpener opener) { gOpener = opener; }
AudioDeviceOpener CurrentAudioDeviceOpener() { return gOpener; }

NullAudioDevice::NullAudioDevice(float frameRate, uint32 periodFrames)
    : rate_(frameRate > 0 ? frameRate : 44100.0f), period_(periodFrames ? periodFrames : 256) {}

NullAudioDevice::~NullAudioDevice() { Stop(); }

// One period in microseconds, rounded down: 256 frames at 44100 give 5804.
bigtime_t NullAudioDevice::Latency() const { return bigtime_t(double(period_) * 1e6 / rate_); }

status_t NullAudioDevice::Start(AudioDeviceClient* client) {
  if (thread_.joinable()) return B_BUSY;
  if (!client) return B_BAD_VALUE;
  client_ = client;
  quit_.store(false);
  thread_ = std::thread([this] { Loop(); });
  return B_OK;
}

void NullAudioDevice::Stop() {
  if (!thread_.joinable()) return;
  quit_.store(true);
  // After the join no Render call is running, and Start may be used again.
  thread_.join();
}

void NullAudioDevice::Loop() {
  std::vector<float> scratch(period_);  // before the first period, not in it
  timespec next;
  clock_gettime(CLOCK_MONOTONIC, &next);
  uint64 periods = 0;
  const timespec start = next;
  while (!quit_.load(std::memory_order_relaxed)) {
    client_->Render(scratch.data(), period_, system_time() + Latency());
    if (tap_) tap_(scratch.data(), period_, tapArg_);
    // Absolute deadlines from the start, so the pace never drifts.
    periods++;
    int64 ns = int64(double(periods) * period_ * 1e9 / rate_);
    next.tv_sec = start.tv_sec + time_t((start.tv_nsec + ns) / 1000000000);
    next.tv_nsec = long((start.tv_nsec + ns) % 1000000000);
    // A deadline already past returns at once, so late periods catch up.
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
  }
}
