#include "engine/Renderer.h"

#include <cmath>
#include <cstdlib>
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

const char* RenderKernelName(render_kernel k) {
  switch (k) {
    case render_kernel::kPortable:
      return "portable";
    case render_kernel::kSse2:
      return "sse2";
    case render_kernel::kAvx2:
      return "avx2";
  }
  return "?";
}

bool RenderKernelAvailable(render_kernel k) {
  switch (k) {
    case render_kernel::kPortable:
      return true;
#if defined(__x86_64__) || defined(__i386__)
    case render_kernel::kSse2:
      return __builtin_cpu_supports("sse2");
    case render_kernel::kAvx2:
      return __builtin_cpu_supports("avx2");
#endif
    default:
      return false;
  }
}

render_kernel DefaultRenderKernel() {
  static const render_kernel chosen = [] {
    const render_kernel all[] = {render_kernel::kPortable, render_kernel::kSse2, render_kernel::kAvx2};
    if (const char* asked = std::getenv("KVO_RENDER_KERNEL")) {
      for (render_kernel k : all)
        if (std::strcmp(asked, RenderKernelName(k)) == 0 && RenderKernelAvailable(k)) return k;
    }
    render_kernel best = render_kernel::kPortable;
    for (render_kernel k : all)
      if (RenderKernelAvailable(k)) best = k;
    return best;
  }();
  return chosen;
}

Renderer::Renderer(relaxed<float>* controllers, sound_param* params, VoiceTable* voices, const SampleTerrain* sample)
    : controllers_(controllers), params_(params), voices_(voices), sample_(sample), function_(dummyfunction) {
  block_.store(BuiltinBlockForm(dummyfunction));
  kernel_.store(DefaultRenderKernel());
}

void Renderer::SetGain(float gain) {
  if (gain >= 0.0f && gain <= 1.0f) gain_ = gain;  // NaN fails both tests
}

void Renderer::SetFunction(terrain_function f, terrain_block_function block) {
  const uint32_t seq = functionSeq_.load(std::memory_order_relaxed);
  functionSeq_.store(seq + 1, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  function_.store(f);
  block_.store(block);
  functionSeq_.store(seq + 2, std::memory_order_release);
}

bool Renderer::SetKernel(render_kernel k) {
  if (!RenderKernelAvailable(k)) return false;
  kernel_.store(k);
  return true;
}

void Renderer::BeginStep(bool afterQuiet) {
  const sound_param& p = *params_;
  step& s = step_;
  ++stepSerial_;
  s.serial = stepSerial_;
  s.dt = 1.0 / double(frameRate_.load());
  // Nothing to glide from while nothing sounds (and before the first step).
  const float previousGain = stepGain1_;
  stepGain1_ = gain_;
  stepGain0_ = afterQuiet ? stepGain1_ : previousGain;
  ReadViews(!afterQuiet);
  for (int32_t ch = 0; ch < 16; ++ch) s.bend[ch] = voices_->BendRatio(ch);
  s.dcxEnv = p.dcxdt.env, s.dcxVel = p.dcxdt.vel, s.dcxKey = p.dcxdt.key;
  s.dcxCtl = p.dcxdt.ctl * Controller(controllers_, p.dcxdt.ctlnum);
  s.dcyEnv = p.dcydt.env, s.dcyVel = p.dcydt.vel, s.dcyKey = p.dcydt.key;
  s.dcyCtl = p.dcydt.ctl * Controller(controllers_, p.dcydt.ctlnum);
  s.axOne = p.ax.one, s.axVel = p.ax.vel, s.axKey = p.ax.key;
  s.axCtl = p.ax.ctl * Controller(controllers_, p.ax.ctlnum);
  s.ayOne = p.ay.one, s.ayVel = p.ay.vel, s.ayKey = p.ay.key;
  s.ayCtl = p.ay.ctl * Controller(controllers_, p.ay.ctlnum);
  s.fx = p.fx, s.fy = p.fy;
  s.dcxCtlFactor = p.dcxdt.ctl, s.dcyCtlFactor = p.dcydt.ctl;

  // Parameters and controllers glide across the step from the values of the last one,
  // as the bend does, so that a move of a field, a port or the wheel makes no stair.
  // Nothing glides after a quiet step; a step where nothing changed takes the plain
  // path, its values exactly the parameters'.
  const float target[kGlided] = {s.dcxEnv, s.dcxVel, s.dcxKey, s.dcxCtl, s.dcyEnv, s.dcyVel, s.dcyKey, s.dcyCtl,
                                 s.axOne,  s.axVel,  s.axKey,  s.axCtl,  s.ayOne,  s.ayVel,  s.ayKey,  s.ayCtl};
  bool changed = false;
  for (int g = 0; g < kGlided; ++g)
    changed = changed || (glideTo_[g] != target[g] && std::isfinite(glideTo_[g]) && std::isfinite(target[g]));
  if (afterQuiet) {
    for (int g = 0; g < kGlided; ++g) glideFrom_[g] = glideNow_[g] = glideTo_[g] = target[g];
    glideDone_ = kGlideFrames;
  } else if (changed) {
    // A new target: the glide starts again from where the coefficients are now.
    for (int g = 0; g < kGlided; ++g) {
      glideFrom_[g] = glideNow_[g];
      glideTo_[g] = target[g];
    }
    glideDone_ = 0;
  }
  s.glide = glideDone_ < kGlideFrames;
  if (s.glide) {
    for (int g = 0; g < kGlided; ++g) {
      const float from = glideFrom_[g], to = glideTo_[g];
      for (uint32_t k = 0; k < kStepFrames; ++k) {
        const uint32_t done = glideDone_ + k + 1;
        s.glided[g][k] = done < kGlideFrames ? from + (to - from) * (float(done) / float(kGlideFrames)) : to;
      }
      glideNow_[g] = s.glided[g][kStepFrames - 1];
    }
    glideDone_ += kStepFrames;
  } else {
    for (int g = 0; g < kGlided; ++g) glideNow_[g] = glideTo_[g];
  }
}

namespace {
bool SameTerrain(const terrain_view& a, const terrain_view& b) {
  if (a.function != b.function || a.isSample != b.isSample) return false;
  return !a.isSample ||
         (a.sample.record == b.sample.record && a.sample.T == b.sample.T && a.sample.alphap == b.sample.alphap);
}
bool SameEnvelope(const env_view& a, const env_view& b) {
  return a.points == b.points && a.count == b.count && a.firstKeyUp == b.firstKeyUp;
}
}  // namespace

void Renderer::ReadViews(bool allowFade) {
  const sound_param& p = *params_;
  step& s = step_;
  // The terrain and its block form as one pair: a step that overlaps a change uses
  // the function alone (old or new, both stay loaded until retired).
  const uint32_t seq = functionSeq_.load(std::memory_order_acquire);
  const terrain_function function = function_.load();
  terrain_block_function block = block_.load();
  std::atomic_thread_fence(std::memory_order_acquire);
  if ((seq & 1u) != 0 || functionSeq_.load(std::memory_order_relaxed) != seq) block = nullptr;
  const terrain_view terrain = terrain_view::Of(function, block, *sample_);
  const env_view envs[4] = {ViewOf(p.dcxdtenv), ViewOf(p.dcydtenv), ViewOf(p.axenv), ViewOf(p.ayenv)};
  s.crossFrames = uint32_t(std::lround(double(frameRate_.load()) * kCrossFadeSeconds));
  if (s.crossFrames < 1) s.crossFrames = 1;
  // A change under sounding voices fades from what they sounded with (still loaded:
  // the read section is held across calls while it may be needed).
  if (allowFade && !viewsStale_ && voices_->AnySounding()) {
    // From any terrain: an add-on replaced is unloaded through the reclaimer too, so
    // its code stays mapped while the held section may run it.
    if (!SameTerrain(s.terrain, terrain)) {
      s.fadeTerrain = s.terrain;
      s.terrainFading = true;
      s.terrainFadeDone = 0;
    }
    bool same = true;
    for (int e = 0; e < 4; ++e) same = same && SameEnvelope(s.envs[e], envs[e]);
    if (!same) {
      for (int e = 0; e < 4; ++e) s.fadeEnvs[e] = s.envs[e];
      s.envFading = true;
      s.envFadeDone = 0;
    }
  }
  viewsStale_ = false;
  s.terrain = terrain;
  for (int e = 0; e < 4; ++e) s.envs[e] = envs[e];
}

bool Renderer::NeedsOldViews() const {
  const step& s = step_;
  if (viewsStale_) return false;
  if (s.terrainFading || s.envFading) return true;
  const sound_param& p = *params_;
  const env_view envs[4] = {ViewOf(p.dcxdtenv), ViewOf(p.dcydtenv), ViewOf(p.axenv), ViewOf(p.ayenv)};
  for (int e = 0; e < 4; ++e)
    if (!SameEnvelope(s.envs[e], envs[e])) return true;
  if (function_.load() != s.terrain.function) return true;
  return s.terrain.isSample && !SameTerrain(s.terrain, terrain_view::Of(s.terrain.function, nullptr, *sample_));
}

void Renderer::ForgetOldViews() {
  step_.terrainFading = false;
  step_.envFading = false;
  viewsStale_ = true;
}

void Renderer::EnterPeriod() {
  if (stepPos_ != 0 || viewsStale_) ReadViews(!quietStep_);
}

void Renderer::Render(float* buffer, uint32_t count) {
  // While nothing has sounded in the step, what a host set meanwhile is taken at once
  // (there is nothing to glide): a note after a sound change starts with the new sound
  // wherever the step began.
  if (stepPos_ == 0) {
    BeginStep(quietStep_);
  } else if (quietStep_) {
    const uint64_t serial = stepSerial_;
    BeginStep(true);
    stepSerial_ = step_.serial = serial;
  }
  quietStep_ = !voices_->AnySounding();
  std::memset(buffer, 0, sizeof(float) * count);
  step& s = step_;
  s.buffer = buffer;
  s.count = count;
  s.k0 = stepPos_;
  s.last = stepPos_ + count >= kStepFrames;

  if (voices_->AnySounding()) {
    // Too few voices to fill a lane group well cost more in lanes than one by one (the
    // group's arithmetic is paid in full): the portable kernel gives the same samples.
    int32_t active = 0;
    for (int32_t slot = 0; slot < kRenderSlots && active < kLaneMinVoices; ++slot)
      active += voices_->RenderSlot(slot).active ? 1 : 0;
    switch (active < kLaneMinVoices ? render_kernel::kPortable : kernel_.load()) {
      case render_kernel::kAvx2:
        RenderLanesAvx2(s);
        break;
      case render_kernel::kSse2:
        RenderLanesSse2(s);
        break;
      default:
        RenderPortable(s);
        break;
    }
  }

  // The gain glides across the step from the last step's to this one's, as the bend
  // does; a gain that stays is the plain product.
  const float g0 = stepGain0_, g1 = stepGain1_;
  if (g0 == g1) {
    for (uint32_t i = 0; i < count; ++i) {
      const float out = buffer[i] * g1;
      buffer[i] = std::isfinite(out) ? out : 0.0f;
    }
  } else {
    const float dg = (g1 - g0) / float(kStepFrames);
    for (uint32_t i = 0; i < count; ++i) {
      const float out = buffer[i] * (g0 + dg * float(s.k0 + i + 1));
      buffer[i] = std::isfinite(out) ? out : 0.0f;
    }
  }
  stepPos_ = s.last ? 0 : stepPos_ + count;
  if (s.terrainFading && (s.terrainFadeDone += count) >= s.crossFrames) s.terrainFading = false;
  if (s.envFading && (s.envFadeDone += count) >= s.crossFrames) s.envFading = false;
}

void Renderer::EndIfQuiet(voice& v, int32_t slot, float loudest) {
  slot_step& ss = slotSteps_[slot];
  if (!v.active || !v.released || !(loudest < kQuiet)) {
    ss.quietFrames = 0;
    return;
  }
  ss.quietFrames += kStepFrames;
  if (double(ss.quietFrames) >= kQuietSeconds * double(frameRate_.load())) {
    v.active = false;
    ended_.store(ended_.load() + 1);
  }
}

// A released voice ends once it can no longer sound: every envelope holds its last
// value, the orbit has shrunk to a point that does not drift, and the filter has let
// the point's constant height die away.
void Renderer::EndIfSettled(voice& v, const step& st, float startTime, float loudest, const float relvals[4],
                            float dcxV, float dcxK, float dcyV, float dcyK) {
  if (!(loudest < kSilence)) return;
  float e[4];
  bool settled = true;
  for (int k = 0; k < 4 && settled; ++k) settled = EnvData::Settled(st.envs[k], startTime, true, relvals[k], &e[k]);
  const bool still = settled && e[2] == 0.0f && e[3] == 0.0f && st.dcxCtlFactor == 0.0f && st.dcyCtlFactor == 0.0f &&
                     e[0] * st.dcxEnv + dcxV + dcxK == 0.0f && e[1] * st.dcyEnv + dcyV + dcyK == 0.0f;
  if (still) {
    v.active = false;
    ended_.store(ended_.load() + 1);
  }
}

void Renderer::EndFade(voice& v, int32_t fadeLeft, uint32_t count) {
  const int64_t left = int64_t(fadeLeft) - int64_t(count);
  if (left > 0) {
    v.fadeLeft = int32_t(left);
  } else {
    v.fadeLeft = 0;
    v.active = false;
  }
}

// One voice at a time, in plain C++: runs anywhere, and is what the lane kernels are
// held to.
void Renderer::RenderPortable(const step& st) {
  float* const buffer = st.buffer;
  const uint32_t count = st.count;
  const double dt = st.dt;
  const env_view* envs = st.envs;
  const float dcxEnv = st.dcxEnv, dcxVel = st.dcxVel, dcxKey = st.dcxKey, dcxCtl = st.dcxCtl;
  const float dcyEnv = st.dcyEnv, dcyVel = st.dcyVel, dcyKey = st.dcyKey, dcyCtl = st.dcyCtl;
  const float axOne = st.axOne, axVel = st.axVel, axKey = st.axKey, axCtl = st.axCtl;
  const float ayOne = st.ayOne, ayVel = st.ayVel, ayKey = st.ayKey, ayCtl = st.ayCtl;
  const double fx = st.fx, fy = st.fy;

  for (int32_t s = 0; s < kRenderSlots; ++s) {
    voice& v = voices_->RenderSlot(s);
    if (!v.active.atomic().load(std::memory_order_acquire)) continue;
    const bool firstPart = FirstPart(s, v, st);
    const uint32_t k0 = st.k0;

    // The voice in locals for the whole part; stored back at the end.
    double time = v.time;
    float loudest = 0.0f;  // the largest |output| of the part
    const bool rel = v.released;
    const float rv0 = v.relval[0], rv1 = v.relval[1], rv2 = v.relval[2], rv3 = v.relval[3];
    double cx = v.cx, cy = v.cy;
    double phasex = v.phasex, phasey = v.phasey;
    float state1 = v.state1, state2 = v.state2;
    double state1d = v.state1d, state2d = v.state2d;
    const double pole1d = v.pole1d, pole2d = v.pole2d, mixd = v.mixd;
    const bool precise = preciseFilter_;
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
    // The pitch bend glides across the step from the ratio the last step ended on to
    // the channel's: sample k of the step advances the phases by inc * (r0 + dr *
    // (k + 1)). An unbent voice takes the plain path below, its increments exactly inc.
    const double r0 = v.bend;
    const double r1 = st.bend[v.channel & 15];
    const bool bent = r0 != 1.0 || r1 != 1.0;
    const double dr = (r1 - r0) / double(kStepFrames);
    // The fade of all-sound-off: samples left, and the fade's whole length.
    const int32_t fadeLeft = v.fadeLeft;
    const float fadeTotal = float(voices_->FadeFrames());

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
    // A bent voice rotates by a growing angle: the rotation of its first sample, and
    // the rotation that turns one sample's rotation into the next one's.
    double cIx = cosIncx, sIx = sinIncx, cIy = cosIncy, sIy = sinIncy;
    double cDx = 1.0, sDx = 0.0, cDy = 1.0, sDy = 0.0;
    if (bent) {
      if (!firstPart && ph.rotStep == st.serial) {
        cIx = ph.cIx, sIx = ph.sIx, cIy = ph.cIy, sIy = ph.sIy;
      } else {
        const double rk = r0 + dr * double(k0 + 1);
        sincos(incx * rk, &sIx, &cIx);
        sincos(incy * rk, &sIy, &cIy);
      }
      sincos(incx * dr, &sDx, &cDx);
      sincos(incy * dr, &sDy, &cDy);
    }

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
      if (st.envFading) {
        const float rvs[4] = {rv0, rv1, rv2, rv3};
        for (int e = 0; e < 4; ++e) {
          EnvData::EvaluateBlock(st.fadeEnvs[e], times_, int32_t(n), rel, rvs[e], fadeHints_[s][e], fadeEnv_);
          for (uint32_t i = 0; i < n; ++i)
            env_[e][i] = CrossFade(fadeEnv_[i], env_[e][i], st.envFadeDone + start + i, st.crossFrames);
        }
      }

      // The orbit points. Pure arithmetic: the terrain is called apart, so the
      // voice's state stays in registers here.
      if (st.glide) {
        const float(*G)[kStepFrames] = st.glided;
        for (uint32_t i = 0; i < n; ++i) {
          const uint32_t k = k0 + start + i;
          const float rateX = env_[0][i] * G[0][k] + G[1][k] * velocity + G[2][k] * keypos + G[3][k];
          const float rateY = env_[1][i] * G[4][k] + G[5][k] * velocity + G[6][k] * keypos + G[7][k];
          const float rx = env_[2][i] * (G[8][k] + G[9][k] * velocity + G[10][k] * keypos + G[11][k]);
          const float ry = env_[3][i] * (G[12][k] + G[13][k] * velocity + G[14][k] * keypos + G[15][k]);
          orbitX_[i] = float(double(rx) * cosx + cx);
          orbitY_[i] = float(double(ry) * siny + cy);

          cx += dt * double(rateX);
          cy += dt * double(rateY);
          if (bent) {
            const double rk = r0 + dr * double(k + 1);
            phasex += incx * rk;
            phasey += incy * rk;
            const double cx1 = cosx * cIx - sinx * sIx;
            sinx = sinx * cIx + cosx * sIx;
            cosx = cx1;
            const double cy1 = cosy * cIy - siny * sIy;
            siny = siny * cIy + cosy * sIy;
            cosy = cy1;
            const double ix1 = cIx * cDx - sIx * sDx;
            sIx = sIx * cDx + cIx * sDx;
            cIx = ix1;
            const double iy1 = cIy * cDy - sIy * sDy;
            sIy = sIy * cDy + cIy * sDy;
            cIy = iy1;
          } else {
            phasex += incx;
            phasey += incy;
            const double cx1 = cosx * cosIncx - sinx * sinIncx;
            sinx = sinx * cosIncx + cosx * sinIncx;
            cosx = cx1;
            const double cy1 = cosy * cosIncy - siny * sinIncy;
            siny = siny * cosIncy + cosy * sinIncy;
            cosy = cy1;
          }
        }
      } else if (!bent) {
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
      } else {
        for (uint32_t i = 0; i < n; ++i) {
          const float rateX = env_[0][i] * dcxEnv + dcxV + dcxK + dcxCtl;
          const float rateY = env_[1][i] * dcyEnv + dcyV + dcyK + dcyCtl;
          const float rx = env_[2][i] * radiusX;
          const float ry = env_[3][i] * radiusY;
          orbitX_[i] = float(double(rx) * cosx + cx);
          orbitY_[i] = float(double(ry) * siny + cy);

          cx += dt * double(rateX);
          cy += dt * double(rateY);
          const double rk = r0 + dr * double(k0 + start + i + 1);
          phasex += incx * rk;
          phasey += incy * rk;
          const double cx1 = cosx * cIx - sinx * sIx;
          sinx = sinx * cIx + cosx * sIx;
          cosx = cx1;
          const double cy1 = cosy * cIy - siny * sIy;
          siny = siny * cIy + cosy * sIy;
          cosy = cy1;
          const double ix1 = cIx * cDx - sIx * sDx;
          sIx = sIx * cDx + cIx * sDx;
          cIx = ix1;
          const double iy1 = cIy * cDy - sIy * sDy;
          sIy = sIy * cDy + cIy * sDy;
          cIy = iy1;
        }
      }

      ph.phasex = phasex;
      ph.phasey = phasey;
      ph.cosx = cosx;
      ph.sinx = sinx;
      ph.cosy = cosy;
      ph.siny = siny;
      ph.sinceSync += n;

      // The orbit's faster turn, a turn per period of the note times its ratio: how
      // fast it reads a sample terrain (the same in every kernel).
      const double turns = freq * std::fmax(std::fabs(fx), std::fabs(fy)) * dt;
      st.terrain.VoiceBlock(orbitX_, orbitY_, height_, int(n), 1, turns);
      if (st.terrainFading) {
        st.fadeTerrain.VoiceBlock(orbitX_, orbitY_, fadeHeight_, int(n), 1, turns);
        for (uint32_t i = 0; i < n; ++i)
          height_[i] = CrossFade(fadeHeight_[i], height_[i], st.terrainFadeDone + start + i, st.crossFrames);
      }

      float* out = buffer + start;
      for (uint32_t i = 0; i < n; ++i) {
        float X = height_[i];
        // A terrain that is NaN or infinite somewhere (log(x) left of the y axis) would
        // poison the filter for good: such a value counts as 0.
        if (!std::isfinite(X)) X = 0.0f;
        float Y;
        if (precise) {
          state1d = double(X) + pole1d * state1d;
          state2d = double(X) + pole2d * state2d;
          Y = float(double(X) - mixd * (state1d - state2d));
        } else {
          state1 = X + pole1 * state1;
          state2 = X + pole2 * state2;
          Y = X - mix * (state1 - state2);
        }
        if (!std::isfinite(Y)) {  // the states overflowed: start the filter afresh
          state1 = 0.0f;
          state2 = 0.0f;
          state1d = 0.0;
          state2d = 0.0;
          Y = 0.0f;
        }
        out[i] += fadeLeft > 0 ? Y * FadeGain(fadeLeft, start + i, fadeTotal) : Y;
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
    if (precise) {
      state1 = float(state1d);
      state2 = float(state2d);
    } else {
      state1d = state1;
      state2d = state2;
    }
    v.state1 = state1;
    v.state2 = state2;
    v.state1d = state1d;
    v.state2d = state2d;
    v.lastout = lastout;
    if (bent) {
      ph.cIx = cIx, ph.sIx = sIx, ph.cIy = cIy, ph.sIy = sIy;
      ph.rotStep = st.serial;
    }

    slot_step& ss = slotSteps_[s];
    ss.loudest = std::fmax(ss.loudest, loudest);
    if (fadeLeft > 0) EndFade(v, fadeLeft, count);
    if (st.last) {
      v.bend = r1;
      if (rel && v.active) {
        const float relvals[4] = {rv0, rv1, rv2, rv3};
        EndIfSettled(v, st, ss.startTime, ss.loudest, relvals, dcxV, dcxK, dcyV, dcyK);
        EndIfQuiet(v, s, ss.loudest);
      }
    }
  }
}
