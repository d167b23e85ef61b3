// The sound device the system mixer plays on. Each backend (JACK, RtAudio's
// PulseAudio and ALSA, the clock-paced null device) implements this; the
// table that chooses between them is in devices/AudioDevices.h.
#pragma once

#include "SupportDefs.h"

class AudioDeviceClient {
 public:
  virtual ~AudioDeviceClient() = default;
  // Device thread only, real-time rules: fill `out` with `frames` mono
  // samples; the first is heard at real time `heardAt` (µs, system_time).
  virtual void Render(float* out, uint32 frames, bigtime_t heardAt) = 0;
};

class AudioDevice {
 public:
  virtual ~AudioDevice() = default;
  virtual const char* Name() const = 0;  // "jack", "pulse", "alsa", "null"
  // Known once the device is open (constructed by its opener). Any thread.
  virtual float FrameRate() const = 0;
  virtual uint32 PeriodFrames() const = 0;
  // From handing a period to the device until its first frame is heard,
  // the period itself included (µs). Any thread.
  virtual bigtime_t Latency() const = 0;
  // The device thread starts calling client->Render. Window or set-up thread.
  virtual status_t Start(AudioDeviceClient* client) = 0;
  // Returns once Render is no longer running and will not be called again.
  virtual void Stop() = 0;
};

// Opens the device this build and the user chose. Installed by the device
// table (SelectAudioDevice); without one the mixer plays on the null device.
typedef AudioDevice* (*AudioDeviceOpener)(status_t* status);
void SetAudioDeviceOpener(AudioDeviceOpener opener);
AudioDeviceOpener CurrentAudioDeviceOpener();
