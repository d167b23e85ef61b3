// The null device: takes frames at the frame rate, paced by the monotonic
// clock, and drops them (or hands them to a tap, for tests and benchmarks).
#pragma once

#include <atomic>
#include <thread>

#include "AudioDevice.h"

class NullAudioDevice : public AudioDevice {
 public:
  NullAudioDevice(float frameRate = 44100.0f, uint32 periodFrames = 256);
  ~NullAudioDevice() override;

  const char* Name() const override { return "null"; }
  float FrameRate() const override { return rate_; }
  uint32 PeriodFrames() const override { return period_; }
  bigtime_t Latency() const override;
  status_t Start(AudioDeviceClient* client) override;
  void Stop() override;

  // Called on the device thread with every period taken; set before Start.
  typedef void (*Tap)(const float* frames, uint32 count, void* arg);
  void SetTap(Tap tap, void* arg) {
    tap_ = tap;
    tapArg_ = arg;
  }

 private:
  void Loop();
  float rate_;
  uint32 period_;
  AudioDeviceClient* client_ = nullptr;
  Tap tap_ = nullptr;
  void* tapArg_ = nullptr;
  std::thread thread_;
  std::atomic<bool> quit_{false};
};
