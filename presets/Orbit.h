// The orbit a sounding voice is about to follow, predicted from its state: what the
// function view paints over the terrain on every pulse. Written once, for every host
// that shows it (the window's local synth now, a plugin sending it to its UI later).
//
// Any thread that may read the voice table and the parameters through their relaxed
// fields (the window thread in the program): a value that changes meanwhile only
// changes the picture.
#pragma once

#include <cstdint>

#include "engine/relaxed.h"
#include "engine/sound_param.h"
#include "engine/voice.h"
#include "presets/SynthHost.h"

// The angle step of the window's pulse: 2 pi / 51 rounded to single precision
// (0.12319971). Accumulated in single precision its 51st sum (6.2831893) passes 2 pi,
// so a prediction has exactly 51 points: one revolution when fx and fy are 1. (The
// float nearest to the decimal 0.1231997 is one step smaller and would give 52.)
constexpr float kOrbitStep = float(6.28318530718 / 51);

// The next revolution of v, in single precision from its state read once: per point
// the time advances by step / freq (2 pi periods of the note per revolution drawn, the
// phases by step times fx and fy), the four envelopes and the coefficients give the
// drift and the radii, and the point is (cx + ax cos(phase x), cy + ay sin(phase y)).
// Points go to out until the angle passes 2 pi or capacity is reached; their count is
// returned (0 when an envelope is missing). Nothing is written back to the voice.
int32_t PredictOrbit(const voice& v, const sound_param& params, const relaxed<float>* controllers, float step,
                     orbit_point* out, int32_t capacity);

// The orbits of the sounding voices of slots (count of them), in slot order, at the
// pulse's step: at most capacity; their number is returned.
int32_t PredictOrbits(const voice* slots, int32_t count, const sound_param& params, const relaxed<float>* controllers,
                      voice_orbit* out, int32_t capacity);
