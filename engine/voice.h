// One slot of the voice table. Written only by the audio thread (the renderer and the
// commands it applies at the start of each buffer); read by the window thread's
// function view through the relaxed fields. A reader that wants a consistent slot reads
// `active` with acquire first: it is stored (release) after every other field of a
// starting note.
#pragma once

#include <cstdint>
#include "engine/relaxed.h"

constexpr int kVoiceSlots = 21;
constexpr int kMaxVoices = 20;

struct voice {
  relaxed<float> pole1{0.0f};
  relaxed<float> pole2{0.0f};
  relaxed<float> mix{0.0f};
  relaxed<float> state1{0.0f};
  relaxed<float> state2{0.0f};
  relaxed<float> relval[4] = {0.0f, 0.0f, 0.0f, 0.0f};  // dCx/dt, dCy/dt, Ax, Ay at note-off
  relaxed<bool> active{false};
  relaxed<double> time{0.0};  // since note-on while held, since note-off once released
  relaxed<bool> released{false};
  relaxed<double> phasex{0.0};
  relaxed<double> phasey{0.0};
  relaxed<float> freq{0.0f};
  relaxed<double> cx{0.0};
  relaxed<double> cy{0.0};
  relaxed<float> velocity{0.0f};
  relaxed<float> keypos{0.0f};
  relaxed<float> lastout{0.0f};
};
