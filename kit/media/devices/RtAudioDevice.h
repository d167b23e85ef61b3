// PulseAudio/PipeWire and ALSA through RtAudio: the default output device of
// the chosen API, stereo, the mono signal on both channels.
#pragma once

#include <atomic>
#include <memory>

#include "AudioDevice.h"

class RtAudio;

class RtAudioDevice : public AudioDevice {
 public:
  // api: "pulse" or "alsa". Null with *status when the API is not in this
  // RtAudio or no output device opens.
  static RtAudioDevice* Open(const char* api, status_t* status, std::string* why = nullptr);
  ~RtAudioDevice() override;

  const char* Name() const override { return name_; }
  float FrameRate() const override { return rate_; }
  uint32 PeriodFrames() const override { return period_; }
  bigtime_t Latency() const override { return latency_; }
  status_t Start(AudioDeviceClient* client) override;
  void Stop() override;

 private:
  RtAudioDevice() = default;
  static int Callback(void* out, void* in, unsigned int frames, double streamTime, unsigned int status,
                      void* arg);
  std::unique_ptr<RtAudio> audio_;
  const char* name_ = "";
  float rate_ = 44100.0f;
  uint32 period_ = 256;
  uint32 channels_ = 2;
  bigtime_t latency_ = 0;
  std::unique_ptr<float[]> mono_;
  std::atomic<AudioDeviceClient*> client_{nullptr};
};
