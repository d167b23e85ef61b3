// The sound parameter record: how a note's orbit over the terrain evolves. Written by
// the window thread one field at a time; read by the audio thread (once per buffer) and
// by the window thread's drawing. Every field is a relaxed atomic, so a reader sees
// each field whole, possibly a mix of old and new fields.
#pragma once

#include <cstdint>
#include "engine/relaxed.h"

class EnvData;

// A rate: env * envelope value + vel * Vel + key * Key + ctl * Ctl[ctlnum].
struct rate_coefficients {
  relaxed<float> env{1.0f};
  relaxed<float> vel{0.0f};
  relaxed<float> key{0.0f};
  relaxed<float> ctl{0.0f};
  relaxed<int32_t> ctlnum{0};
};

// A level: one + vel * Vel + key * Key + ctl * Ctl[ctlnum] (the radii multiply it by
// their envelope value; the start centre uses it as it is).
struct level_coefficients {
  relaxed<float> one{0.0f};
  relaxed<float> vel{0.0f};
  relaxed<float> key{0.0f};
  relaxed<float> ctl{0.0f};
  relaxed<int32_t> ctlnum{0};
};

struct sound_param {
  rate_coefficients dcxdt;
  rate_coefficients dcydt;
  level_coefficients ax{1.0f};
  level_coefficients ay{1.0f};
  level_coefficients cx0;
  level_coefficients cy0;
  relaxed<float> fx{1.0f};
  relaxed<float> fy{1.0f};
  // The four envelopes, not owned; set by whoever creates them (the editor view),
  // before the audio thread starts. Never null while the audio thread renders.
  relaxed<EnvData*> dcxdtenv{nullptr};
  relaxed<EnvData*> dcydtenv{nullptr};
  relaxed<EnvData*> axenv{nullptr};
  relaxed<EnvData*> ayenv{nullptr};
};

// Number of MIDI controllers in the controller array (each value / 127, all 0 at start).
constexpr int kControllerCount = 128;
