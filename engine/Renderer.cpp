#include "engine/Renderer.h"

#include <cmath>
#include <cstring>

namespace {

// Two pi as the renderer has always written it (eleven decimals).
constexpr double kTwoPi = 6.28318530718;

// Stands in for a missing envelope: one point at 0.
const EnvPoint kZeroPoint{0.0f, false, 0.0f};

env_view ViewOf(const EnvData* env) {
  if (env) return env->Snapshot();
  env_view view;
  view.points = &kZeroPoint;
  view.count = 1;
  view.firstKeyUp = 1;
  return view;
}

inline float Controller(const relaxed<float>* controllers, int32_t n) {
  if (!controllers || n < 0 || n >= kControllerCount) return 0.0f;
  return controllers[n];
}

}  // namespace

Renderer::Renderer(relaxed<float>* controllers, sound_param* params, VoiceTable* voices)
    : controllers_(controllers), params_(params), voices_(voices), function_(dummyfunction) {}

void Renderer::SetGain(float gain) {
  if (gain >= 0.0f && gain <= 1.0f) gain_ = gain;  // NaN fails both tests
}

void Renderer::Render(float* buffer, uint32_t count) {
  std::memset(buffer, 0, sizeof(float) * count);

  // Parameters once per buffer.
  const sound_param& p = *params_;
  const double dt = 1.0 / double(frameRate_.load());
  const float gain = gain_;
  const terrain_function function = function_.load();
  const env_view envs[4] = {ViewOf(p.dcxdtenv), ViewOf(p.dcydtenv), ViewOf(p.axenv), ViewOf(p.ayenv)};
  const float dcxEnv = p.dcxdt.env, dcxVel = p.dcxdt.vel, dcxKey = p.dcxdt.key;
  const float dcxCtl = p.dcxdt.ctl * Controller(controllers_, p.dcxdt.ctlnum);
  const float dcyEnv = p.dcydt.env, dcyVel = p.dcydt.vel, dcyKey = p.dcydt.key;
  const float dcyCtl = p.dcydt.ctl * Controller(controllers_, p.dcydt.ctlnum);
  const float axOne = p.ax.one, axVel = p.ax.vel, axKey = p.ax.key;
  const float axCtl = p.ax.ctl * Controller(controllers_, p.ax.ctlnum);
  const float ayOne = p.ay.one, ayVel = p.ay.vel, ayKey = p.ay.key;
  const float ayCtl = p.ay.ctl * Controller(controllers_, p.ay.ctlnum);
  const double fx = p.fx, fy = p.fy;
  const float dcxCtlFactor = p.dcxdt.ctl, dcyCtlFactor = p.dcydt.ctl;

  for (int32_t s = 0; s < kVoiceSlots; ++s) {
    voice& v = voices_->slot[s];
    if (!v.active.atomic().load(std::memory_order_acquire)) continue;

    // The voice in locals for the whole buffer; stored back at the end.
    double time = v.time;
    const float startTime = float(time);
    float loudest = 0.0f;  // the largest |output| of the step
    const bool rel = v.released;
    const float rv0 = v.relval[0], rv1 = v.relval[1], rv2 = v.relval[2], rv3 = v.relval[3];
    double cx = v.cx, cy = v.cy;
    double phasex = v.phasex, phasey = v.phasey;
    float state1 = v.state1, state2 = v.state2;
    const float pole1 = v.pole1, pole2 = v.pole2, mix = v.mix;
    const float velocity = v.velocity, keypos = v.keypos;
    const double freq = v.freq;
    float lastout = v.lastout;
    int32_t* hint = hints_[s];

    // The rate sums keep the order e*env + vel*Vel + key*Key + ctl*Ctl; their terms
    // after the first are the same all buffer long.
    const float dcxV = dcxVel * velocity, dcxK = dcxKey * keypos;
    const float dcyV = dcyVel * velocity, dcyK = dcyKey * keypos;
    const float radiusX = axOne + axVel * velocity + axKey * keypos + axCtl;
    const float radiusY = ayOne + ayVel * velocity + ayKey * keypos + ayCtl;
    const double incx = kTwoPi * fx * freq * dt;
    const double incy = kTwoPi * fy * freq * dt;

    // cos(phasex) and sin(phasey) by rotating phasors. The rotation by one sample's
    // increment changes only with the note and the ratios; the phasors are carried
    // from buffer to buffer and started again from the exact phases every kResync
    // samples (and whenever a phase is not where the phasor left it: a new note), so
    // their error cannot build up.
    phasor& ph = phasors_[s];
    if (ph.incx != incx) {
      ph.incx = incx;
      sincos(incx, &ph.sinIncx, &ph.cosIncx);
    }
    if (ph.incy != incy) {
      ph.incy = incy;
      sincos(incy, &ph.sinIncy, &ph.cosIncy);
    }
    const double cosIncx = ph.cosIncx, sinIncx = ph.sinIncx, cosIncy = ph.cosIncy, sinIncy = ph.sinIncy;

    for (uint32_t start = 0; start < count;) {
      if (ph.phasex != phasex || ph.phasey != phasey || ph.sinceSync >= kResync) {
        sincos(phasex, &ph.sinx, &ph.cosx);
        sincos(phasey, &ph.siny, &ph.cosy);
        ph.sinceSync = 0;
      }
      double cosx = ph.cosx, sinx = ph.sinx, cosy = ph.cosy, siny = ph.siny;
      uint32_t n = count - start < kChunk ? count - start : kChunk;
      if (n > kResync - ph.sinceSync) n = kResync - ph.sinceSync;

      // The envelope values of the chunk, one envelope at a time.
      for (uint32_t i = 0; i < n; ++i) {
        times_[i] = float(time);
        time += dt;
      }
      EnvData::EvaluateBlock(envs[0], times_, int32_t(n), rel, rv0, hint[0], env_[0]);
      EnvData::EvaluateBlock(envs[1], times_, int32_t(n), rel, rv1, hint[1], env_[1]);
      EnvData::EvaluateBlock(envs[2], times_, int32_t(n), rel, rv2, hint[2], env_[2]);
      EnvData::EvaluateBlock(envs[3], times_, int32_t(n), rel, rv3, hint[3], env_[3]);

      // The orbit points. Pure arithmetic: the terrain is called apart, so the
      // voice's state stays in registers here.
      for (uint32_t i = 0; i < n; ++i) {
        const float rateX = env_[0][i] * dcxEnv + dcxV + dcxK + dcxCtl;
        const float rateY = env_[1][i] * dcyEnv + dcyV + dcyK + dcyCtl;
        const float rx = env_[2][i] * radiusX;
        const float ry = env_[3][i] * radiusY;
        orbitX_[i] = float(double(rx) * cosx + cx);
        orbitY_[i] = float(double(ry) * siny + cy);

        cx += dt * double(rateX);
        cy += dt * double(rateY);
        phasex += incx;
        phasey += incy;
        const double cx1 = cosx * cosIncx - sinx * sinIncx;
        sinx = sinx * cosIncx + cosx * sinIncx;
        cosx = cx1;
        const double cy1 = cosy * cosIncy - siny * sinIncy;
        siny = siny * cosIncy + cosy * sinIncy;
        cosy = cy1;
      }

      ph.phasex = phasex;
      ph.phasey = phasey;
      ph.cosx = cosx;
      ph.sinx = sinx;
      ph.cosy = cosy;
      ph.siny = siny;
      ph.sinceSync += n;

      for (uint32_t i = 0; i < n; ++i) height_[i] = function(orbitX_[i], orbitY_[i]);

      float* out = buffer + start;
      for (uint32_t i = 0; i < n; ++i) {
        float X = height_[i];
        // A terrain that is NaN or infinite somewhere (log(x) left of the y axis) would
        // poison the filter for good: such a value counts as 0.
        if (!std::isfinite(X)) X = 0.0f;
        state1 = X + pole1 * state1;
        state2 = X + pole2 * state2;
        float Y = X - mix * (state1 - state2);
        if (!std::isfinite(Y)) {  // the states overflowed: start the filter afresh
          state1 = 0.0f;
          state2 = 0.0f;
          Y = 0.0f;
        }
        out[i] += Y;
        lastout = Y;
        loudest = std::fmax(loudest, std::fabs(Y));
      }
      start += n;
    }

    v.time = time;
    v.cx = cx;
    v.cy = cy;
    v.phasex = phasex;
    v.phasey = phasey;
    v.state1 = state1;
    v.state2 = state2;
    v.lastout = lastout;

    // A released voice ends once it can no longer sound: every envelope holds its
    // last value, the orbit has shrunk to a point that does not drift, and the filter
    // has let the point's constant height die away.
    if (rel && loudest < kSilence) {
      float e[4];
      bool settled = true;
      const float relvals[4] = {rv0, rv1, rv2, rv3};
      for (int k = 0; k < 4 && settled; ++k)
        settled = EnvData::Settled(envs[k], startTime, true, relvals[k], &e[k]);
      const bool still = settled && e[2] == 0.0f && e[3] == 0.0f &&
                         dcxCtlFactor == 0.0f && dcyCtlFactor == 0.0f && e[0] * dcxEnv + dcxV + dcxK == 0.0f &&
                         e[1] * dcyEnv + dcyV + dcyK == 0.0f;
      if (still) {
        v.active = false;
        ended_.store(ended_.load() + 1);
      }
    }
  }

  for (uint32_t i = 0; i < count; ++i) {
    const float out = buffer[i] * gain;
    buffer[i] = std::isfinite(out) ? out : 0.0f;
  }
}

