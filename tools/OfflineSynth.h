// The engine objects of one offline render, as the editor view would own them, without
// a window: controllers, sound parameters with their four envelopes, the voice table,
// the renderer and the MIDI consumer. One thread drives it (it is the MIDI, window and
// audio thread at once).
#pragma once

#include "EnvData.h"
#include "KvoMidiConsumer.h"
#include "KvoToneProducer.h"
#include "VoiceTable.h"
#include "relaxed.h"
#include "sound_param.h"

class OfflineSynth {
 public:
  // The fresh editor's sound (Ax and Ay envelopes at 0, so silent), the terrain
  // dummyfunction, no load guard.
  OfflineSynth(float frameRate, float gain, int32 voiceLimit, int32 channel);

  // Applies the commands the hooks posted, as the audio thread does before a buffer.
  void ApplyPending() { producer.FillSineBuffer(nullptr, 0); }
  // Renders count frames (applying pending commands first).
  void Render(float* out, uint32 count) { producer.FillSineBuffer(out, count); }

  relaxed<float> controllers[kControllerCount];
  EnvData dcxdtEnv{-1.0f, 1.0f, 10.0f};
  EnvData dcydtEnv{-1.0f, 1.0f, 10.0f};
  EnvData axEnv{0.0f, 1.0f, 10.0f};
  EnvData ayEnv{0.0f, 1.0f, 10.0f};
  sound_param params;
  VoiceTable voices;
  KvoToneProducer producer;
  KvoMidiConsumer consumer;
};
