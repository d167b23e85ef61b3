/*
 * Steps a copy of a voice's state forward through one turn of an angle and records where the point
 * lies at each step. PredictOrbits passes over the inactive slots and hands active ones to
 * PredictOrbit, with the same parameters and controller values for all. Within a step the time
 * moves first, the point is taken next, and the centre and phases move last, so the first point
 * uses the current centre and phases with envelopes one step ahead.
 */
#include "presets/Orbit.h"

#include <atomic>
#include <cmath>

#include "engine/EnvData.h"

namespace {
// 2 pi as written in the prediction (eleven decimals, not the full value).
constexpr double kTwoPi = 6.28318530718;
}  // namespace

int32_t PredictOrbit(const voice& v, const sound_param& sp, const relaxed<float>* ctl, float step, orbit_point* out,
                     int32_t capacity) {
  // Copied to locals so that the pointers tested here are the ones the loop goes through.
  const EnvData* dcxEnv = sp.dcxdtenv;
  const EnvData* dcyEnv = sp.dcydtenv;
  const EnvData* axEnv = sp.axenv;
  const EnvData* ayEnv = sp.ayenv;
  if (!dcxEnv || !dcyEnv || !axEnv || !ayEnv) return 0;

  // The voice's state, read once.
  const bool released = v.released;
  const float relval[4] = {v.relval[0], v.relval[1], v.relval[2], v.relval[3]};
  const float velocity = v.velocity;
  const float keypos = v.keypos;
  const float freq = v.freq;
  float t = float(double(v.time));
  float cx = float(double(v.cx));
  float cy = float(double(v.cy));
  float phx = float(double(v.phasex));
  float phy = float(double(v.phasey));

  // A null table or a controller number out of range counts as 0, so its term drops out of the
  // sum.
  auto control = [ctl](int32_t n) -> float { return (ctl && n >= 0 && n < kControllerCount) ? float(ctl[n]) : 0.0f; };
  const float d = step;
  // At freq 100 a step of 0.1232 is 0.001232 in time, and 51 steps cover about 0.0628, or 2 pi /
  // 100.
  const float delta = d * (1.0f / freq);
  const float fx = sp.fx, fy = sp.fy;

  int32_t count = 0;
  float a = 0.0f;
  while (count < capacity) {
    t = t + delta;
    // The envelope scales only its own term here: value 0.2, env 1, vel 0.5 and velocity 1 give
    // 0.7, so the centre can drift with the envelope at 0.
    const float dcx = dcxEnv->Value(t, released, relval[0]) * float(sp.dcxdt.env) + float(sp.dcxdt.vel) * velocity +
                      float(sp.dcxdt.key) * keypos + float(sp.dcxdt.ctl) * control(sp.dcxdt.ctlnum);
    const float dcy = dcyEnv->Value(t, released, relval[1]) * float(sp.dcydt.env) + float(sp.dcydt.vel) * velocity +
                      float(sp.dcydt.key) * keypos + float(sp.dcydt.ctl) * control(sp.dcydt.ctlnum);
    // For the radii the envelope multiplies the whole sum, so at 0 the radius is 0 whatever the
    // velocity, key or controller.
    const float ax =
        axEnv->Value(t, released, relval[2]) * (float(sp.ax.one) + float(sp.ax.vel) * velocity +
                                                float(sp.ax.key) * keypos + float(sp.ax.ctl) * control(sp.ax.ctlnum));
    const float ay =
        ayEnv->Value(t, released, relval[3]) * (float(sp.ay.one) + float(sp.ay.vel) * velocity +
                                                float(sp.ay.key) * keypos + float(sp.ay.ctl) * control(sp.ay.ctlnum));
    out[count++] = orbit_point{cx + ax * std::cos(phx), cy + ay * std::sin(phy)};

    cx = cx + delta * dcx;
    cy = cy + delta * dcy;
    phx = phx + d * fx;
    phy = phy + d * fy;
    // The test compares the sum before it is rounded; the accumulator stays a float.
    const double next = double(a) + double(d);
    a = float(next);
    // The negated test also ends the loop on a NaN. With a step of 0 or less only capacity ends
    // it.
    if (!(next <= kTwoPi)) break;
  }
  return count;
}

int32_t PredictOrbits(const voice* slots, int32_t count, const sound_param& params, const relaxed<float>* controllers,
                      voice_orbit* out, int32_t capacity) {
  int32_t n = 0;
  for (int32_t slot = 0; slot < count && n < capacity; ++slot) {
    // The acquire load keeps the reads of this voice's other fields from moving ahead of the test.
    // Results are packed: with slots 0 and 3 active they land in out[0] and out[1].
    if (!slots[slot].active.atomic().load(std::memory_order_acquire)) continue;
    out[n].count = PredictOrbit(slots[slot], params, controllers, kOrbitStep, out[n].points, voice_orbit::kCapacity);
    ++n;
  }
  return n;
}
