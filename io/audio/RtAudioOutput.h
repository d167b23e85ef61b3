// ALSA through RtAudio: the default output device at its preferred rate, the mono
// signal on every channel (at most two). The buffer is fixed and small (about 21 ms,
// 1024 frames at 44.1 or 48 kHz, in two parts); an underrun is counted and traced, and
// the stream carries on at the same latency. (PulseAudio has a backend of its own,
// PulseAudioOutput: RtAudio gives that server no buffer size.)
#pragma once

#include <memory>
#include <string>

#include "io/audio/AudioOutput.h"
#include "io/audio/DeviceCallback.h"
#include "io/audio/OutputMonitor.h"

class RtAudio;

class RtAudioOutput : public AudioOutput {
 public:
  // The buffers RtAudio is asked to keep: the server holds at most this many periods.
  static constexpr unsigned kBuffers = 2;

  // Null with *error when this RtAudio has no ALSA or no output device opens. Window
  // thread.
  static std::unique_ptr<RtAudioOutput> Open(Synth& synth, const std::string& clientName, std::string* error);
  ~RtAudioOutput() override;

  const char* Name() const override { return "alsa"; }
  float FrameRate() const override { return rate_; }
  uint32_t PeriodFrames() const override { return period_; }
  // What RtAudio reports for the stream; where it reports nothing, the buffer we
  // fixed: kBuffers periods.
  uint32_t LatencyFrames() const override { return latency_; }
  bool Start() override;
  void Stop() override;
  uint64_t LatePeriods() const override { return callback_.LatePeriods(); }
  bool RealTime() const override { return callback_.RealTime(); }
  double CallbackCpuSeconds() const override { return callback_.ThreadCpuSeconds(); }

 private:
  explicit RtAudioOutput(Synth& synth);
  static int Callback(void* out, void* in, unsigned int frames, double streamTime, unsigned int status,
                      void* arg);  // RtAudio's callback thread

  std::unique_ptr<RtAudio> audio_;
  DeviceCallback callback_;
  OutputMonitor monitor_;
  float rate_ = 44100.0f;
  uint32_t period_ = 1024;
  uint32_t channels_ = 2;
  uint32_t latency_ = 0;
  std::unique_ptr<float[]> mono_;  // allocated at open, written by the callback thread only
};
