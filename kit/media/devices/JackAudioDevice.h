// The JACK device: the port "Kvo audio out" on the shared client "Kvo",
// at the server's rate and period. Connects to the physical playback ports
// when it opens; patchbays may change that. The server going away is
// reported on standard error and the device goes silent.
#pragma once

#include <jack/jack.h>

#include <atomic>

#include "AudioDevice.h"

class JackAudioDevice : public AudioDevice {
 public:
  // Null with *status when no server runs or the port cannot be made.
  static JackAudioDevice* Open(status_t* status);
  ~JackAudioDevice() override;

  const char* Name() const override { return "jack"; }
  float FrameRate() const override { return rate_; }
  uint32 PeriodFrames() const override { return period_.load(std::memory_order_relaxed); }
  bigtime_t Latency() const override;
  status_t Start(AudioDeviceClient* client) override;
  void Stop() override;

  bool ServerGone() const { return gone_.load(); }

 private:
  JackAudioDevice() = default;
  static void Process(jack_nframes_t frames, void* arg);
  static void Shutdown(void* arg);
  jack_client_t* client_ = nullptr;
  jack_port_t* port_ = nullptr;
  float rate_ = 44100.0f;
  std::atomic<uint32> period_{0};
  std::atomic<AudioDeviceClient*> client2_{nullptr};  // written by Start/Stop, read by the process thread
  int processId_ = -1;
  int shutdownId_ = -1;
  std::atomic<bool> gone_{false};
  std::atomic<int> busy_{0};  // raised by the process thread around Render
};
