// The editor's engine objects without a window, for the engine tests. The test thread
// plays every role: it posts like the MIDI and window threads and applies or renders
// like the audio thread.
#pragma once

#include <initializer_list>
#include <vector>

#include "EnvData.h"
#include "KvoMidiConsumer.h"
#include "KvoToneProducer.h"
#include "VoiceTable.h"
#include "sound_param.h"

inline void SetPoints(EnvData& env, std::initializer_list<EnvPoint> points) {
  env.DeleteAllPoints();
  for (const EnvPoint& p : points) env.AddPoint(new EnvPoint(p));
  env.ProduceCalcPts();
}

struct Synth {
  Synth() {
    params.dcxdtenv = &dcxdt;
    params.dcydtenv = &dcydt;
    params.axenv = &ax;
    params.ayenv = &ay;
    producer.SetLoadGuard(false);
    producer.SetGain(1.0f);
    Apply();
  }
  // Acts as the audio thread between buffers.
  void Apply() { voices.ApplyPending(params, controllers); }
  std::vector<float> Render(uint32 count) {
    std::vector<float> out(count);
    producer.FillSineBuffer(out.data(), count);
    return out;
  }
  // Plays a note and applies it at once.
  void On(uchar note, uchar velocity = 100, uchar channel = 0) {
    consumer.NoteOn(channel, note, velocity, 0);
    Apply();
  }
  void Off(uchar note, uchar channel = 0) {
    consumer.NoteOff(channel, note, 0, 0);
    Apply();
  }
  // The slot playing `note` (held or released), or -1.
  int SlotOf(uchar note) const {
    for (int s = 0; s < kVoiceSlots; ++s)
      if (voices.slot[s].active && voices.slot[s].keypos == float(note) / 127.0f) return s;
    return -1;
  }
  void Age(int s, double time) { voices.slot[s].time = time; }

  relaxed<float> controllers[kControllerCount];
  EnvData dcxdt{-1.0f, 1.0f, 10.0f};
  EnvData dcydt{-1.0f, 1.0f, 10.0f};
  EnvData ax{0.0f, 1.0f, 10.0f};
  EnvData ay{0.0f, 1.0f, 10.0f};
  sound_param params;
  VoiceTable voices;
  KvoToneProducer producer{controllers, &params, &voices};
  KvoMidiConsumer consumer{"Kvo midi in", controllers, &params, &voices};
};
