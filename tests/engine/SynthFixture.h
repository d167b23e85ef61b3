// A synth for the engine tests. The test thread plays every role: it posts like the
// MIDI and window threads and applies or renders like the audio thread.
#pragma once

#include <initializer_list>
#include <vector>

#include "engine/EnvData.h"
#include "engine/Synth.h"

inline void SetPoints(EnvData& env, std::initializer_list<EnvPoint> points) {
  env.DeleteAllPoints();
  for (const EnvPoint& p : points) env.AddPoint(new EnvPoint(p));
  env.ProduceCalcPts();
}

struct SynthRig {
  SynthRig() {
    synth.SetGain(1.0f);
    Apply();
  }
  // Acts as the audio thread between periods: applies what was posted.
  void Apply() { synth.Render(nullptr, 0); }
  std::vector<float> Render(uint32_t count) {
    std::vector<float> out(count);
    synth.Render(out.data(), count);
    return out;
  }
  // Plays a note and applies it at once.
  void On(uint8_t note, uint8_t velocity = 100, uint8_t channel = 0) {
    synth.NoteOn(channel, note, velocity);
    Apply();
  }
  void Off(uint8_t note, uint8_t channel = 0) {
    synth.NoteOff(channel, note);
    Apply();
  }
  // The slot playing `note` (held or released), or -1.
  int SlotOf(uint8_t note) const {
    for (int s = 0; s < kVoiceSlots; ++s)
      if (voices.slot[s].active && voices.slot[s].keypos == float(note) / 127.0f) return s;
    return -1;
  }
  void Age(int s, double time) { voices.slot[s].time = time; }

  Synth synth;
  VoiceTable& voices = synth.Table();
  sound_param& params = synth.Params();
  relaxed<float>* controllers = synth.Controllers();
  EnvData& dcxdt = synth.Envelope(0);
  EnvData& dcydt = synth.Envelope(1);
  EnvData& ax = synth.Envelope(2);
  EnvData& ay = synth.Envelope(3);
};
