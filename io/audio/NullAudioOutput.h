// The null device: takes frames at its frame rate, paced by the monotonic clock, and
// drops them (or hands them to a tap, for tests). Always opens. Its thread asks for no
// real-time priority: nothing is heard, so nothing is lost when it runs late.
#pragma once

#include <atomic>
#include <memory>
#include <thread>

#include "io/audio/AudioOutput.h"
#include "io/audio/DeviceCallback.h"
#include "io/audio/OutputMonitor.h"

class NullAudioOutput : public AudioOutput {
 public:
  NullAudioOutput(Synth& synth, float frameRate = 44100.0f, uint32_t periodFrames = 256);
  ~NullAudioOutput() override;

  const char* Name() const override { return "null"; }
  float FrameRate() const override { return rate_; }
  uint32_t PeriodFrames() const override { return period_; }
  // One period: the frames are taken a period at a time.
  uint32_t LatencyFrames() const override { return period_; }
  bool Start() override;
  void Stop() override;
  uint64_t LatePeriods() const override { return callback_.LatePeriods(); }
  bool RealTime() const override { return callback_.RealTime(); }
  double CallbackCpuSeconds() const override { return callback_.ThreadCpuSeconds(); }

  // Called on the device's thread with every period rendered; set before Start.
  typedef void (*Tap)(const float* frames, uint32_t count, void* arg);
  void SetTap(Tap tap, void* arg) {
    tap_ = tap;
    tapArg_ = arg;
  }

 private:
  void Loop();

  const float rate_;
  const uint32_t period_;
  std::unique_ptr<float[]> buffer_;  // allocated here, written by the device thread only
  DeviceCallback callback_;
  OutputMonitor monitor_;
  Tap tap_ = nullptr;
  void* tapArg_ = nullptr;
  std::thread thread_;
  std::atomic<bool> quit_{false};  // written by the window thread, read by the device thread
};
