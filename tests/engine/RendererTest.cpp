// The renderer: silence, gain, the filter, voice removal, non-finite terrains, and its
// output against a plain per-sample rendering of the model.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <thread>

#include "tests/engine/SynthFixture.h"
#include "engine/MidiEvent.h"
#include "engine/SampleTerrain.h"

namespace {

TEST(Terrain, DummyfunctionValues) {
  EXPECT_EQ(dummyfunction(0, 0), 0.0f);
  EXPECT_FLOAT_EQ(dummyfunction(0, 1), 0.675f);
  EXPECT_NEAR(dummyfunction(-1, 1), -0.5111f, 1e-4);
  EXPECT_EQ(nullfunc(3, -4), 0.0f);
  // Over the plane the values stay inside the clamp.
  float lo = 0, hi = 0;
  for (float x = -4; x <= 4; x += 0.01f)
    for (float y = -4; y <= 4; y += 0.01f) {
      const float v = dummyfunction(x, y);
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
  EXPECT_GT(lo, -0.98f);
  EXPECT_LT(hi, 0.98f);
  EXPECT_LT(lo, -0.9f);
  EXPECT_GT(hi, 0.9f);
  EXPECT_TRUE(std::isnan(dummyfunction(std::numeric_limits<float>::quiet_NaN(), 0)));
}

TEST(Renderer, NoVoiceIsSilence) {
  SynthRig s;
  for (float x : s.Render(512)) ASSERT_EQ(x, 0.0f);
  EXPECT_FALSE(s.synth.GuardPeriod(0.0, 512));  // nothing to remove, nothing late
}

TEST(Renderer, GainBoundsAndSilenceAtZero) {
  SynthRig s;
  for (float g : {1.5f, -0.1f, std::numeric_limits<float>::quiet_NaN()}) {
    s.synth.SetGain(g);
    EXPECT_EQ(s.synth.Gain(), 1.0f) << g;
  }
  s.synth.SetGain(0.0f);
  SetPoints(s.ax, {{0, false, 1}});
  SetPoints(s.ay, {{0, false, 1}});
  s.On(69);
  for (float x : s.Render(256)) ASSERT_EQ(x, 0.0f);
  // The voice advanced all the same.
  EXPECT_NEAR(s.voices.slot[0].time, 256.0 / 44100.0, 1e-12);
  EXPECT_NE(float(s.voices.slot[0].lastout), 0.0f);
}

// Radii 0 and no drift: a fixed point of the terrain, removed by the high-pass.
TEST(Renderer, FixedPointDecaysToZero) {
  SynthRig s;
  s.params.dcxdt.env = 0.0f;
  s.params.dcydt.env = 0.0f;
  s.params.cx0.one = 0.2f;
  s.params.cy0.one = 0.9f;
  s.On(40);
  // Start the filter from a step so there is something to decay.
  s.voices.slot[0].state1 = 0.0f;
  s.voices.slot[0].state2 = 0.0f;
  const std::vector<float> out = s.Render(44100);
  EXPECT_GT(std::fabs(out[0]), 0.1f);
  EXPECT_LT(std::fabs(out.back()), 1e-4f);
}

TEST(Renderer, ReduceVoxByOneRemovesReleasedFirstOldestFirst) {
  SynthRig s;
  s.synth.SetVoiceLimit(20);
  for (uint8_t n = 60; n < 65; ++n) s.On(n);
  const double ages[5] = {30, 2, 2, 1, 0.5};
  for (int i = 0; i < 5; ++i) s.Age(i, ages[i]);
  s.Off(61);
  s.Off(62);  // slots 1 and 2 released with equal time
  s.voices.RemoveOne();
  EXPECT_FALSE(s.voices.slot[2].active);  // the tie goes to the higher slot
  s.voices.RemoveOne();
  EXPECT_FALSE(s.voices.slot[1].active);
  s.voices.RemoveOne();  // no released voice left: the oldest held one
  EXPECT_FALSE(s.voices.slot[0].active);
  EXPECT_TRUE(s.voices.slot[3].active);
  s.voices.RemoveOne();
  s.voices.RemoveOne();
  s.voices.RemoveOne();  // none left: nothing happens
  EXPECT_EQ(s.voices.CountActive(), 0);
}

// The guard judges a device period by the time the audio thread was busy in it: 80 %
// of the period's real-time length or more removes one voice, released ones first.
TEST(Renderer, LoadGuardShedsOneVoicePerOverloadedPeriod) {
  SynthRig s;
  s.synth.SetVoiceLimit(5);
  for (uint8_t n = 60; n < 65; ++n) s.On(n);
  s.Age(3, 8.0);  // the oldest goes first
  s.Off(61);      // but a released voice before any held one
  const double period = 256.0 / 44100.0;
  struct {
    double busy;
    bool removes;
  } const cases[] = {{0.0, false}, {0.79 * period, false}, {0.8 * period, true}, {3.0 * period, true}};
  int expected = 5;
  for (const auto& c : cases) {
    EXPECT_EQ(s.synth.GuardPeriod(c.busy, 256), c.removes) << c.busy / period;
    if (c.removes) --expected;
    EXPECT_EQ(s.synth.CountVox(), expected) << c.busy / period;  // one voice per period at most
  }
  EXPECT_EQ(s.SlotOf(61), -1);
  EXPECT_EQ(s.SlotOf(63), -1);
  EXPECT_EQ(s.synth.ShedVoices(), 2u);
  // The same busy time is no overload for a longer period.
  EXPECT_FALSE(s.synth.Overloaded(0.8 * period, 512));
}

float LogTerrain(float x, float y) { return std::log(x) + y; }  // NaN left of the axis, -inf on it

TEST(Renderer, NonFiniteTerrainKeepsTheOutputFinite) {
  SynthRig s;
  SetPoints(s.ax, {{0, false, 1}});
  SetPoints(s.ay, {{0, false, 1}});
  s.synth.SetVoiceLimit(3);
  s.synth.SetFunction(LogTerrain);
  s.synth.SetFunction(LogTerrain);
  s.On(57);
  s.params.cx0.one = 5.0f;  // a voice that never leaves the right half
  s.On(69);
  bool nonzero = false;
  for (int b = 0; b < 100; ++b) {
    for (float x : s.Render(64)) {
      ASSERT_TRUE(std::isfinite(x));
      nonzero = nonzero || x != 0.0f;
    }
  }
  EXPECT_TRUE(nonzero);
  for (int v = 0; v < 2; ++v) {
    EXPECT_TRUE(std::isfinite(float(s.voices.slot[v].state1)));
    EXPECT_TRUE(std::isfinite(float(s.voices.slot[v].state2)));
  }
}

// ---- The optimised renderer against the model rendered plainly, sample by sample.

struct RefVoice {
  float pole1, pole2, mix, state1, state2, relval[4];
  bool active, released;
  double time, phasex, phasey, cx, cy;
  float freq, velocity, keypos, lastout;
};

void CopyVoices(const VoiceTable& t, RefVoice* r) {
  for (int s = 0; s < kVoiceSlots; ++s) {
    const voice& v = t.slot[s];
    r[s] = RefVoice{
        v.pole1,  v.pole2,    v.mix,      v.state1, v.state2, {v.relval[0], v.relval[1], v.relval[2], v.relval[3]},
        v.active, v.released, v.time,     v.phasex, v.phasey, v.cx,
        v.cy,     v.freq,     v.velocity, v.keypos, v.lastout};
  }
}

void RefRelease(RefVoice* r, const sound_param& p, uint8_t note) {
  const EnvData* envs[4] = {p.dcxdtenv, p.dcydtenv, p.axenv, p.ayenv};
  for (int s = 0; s < kVoiceSlots; ++s) {
    RefVoice& v = r[s];
    if (!v.active || v.released || v.keypos != float(note) / 127.0f) continue;
    for (int e = 0; e < 4; ++e) v.relval[e] = envs[e]->Value(float(v.time), false, 0);
    v.time = 0;
    v.released = true;
  }
}

void RefRender(RefVoice* r, const sound_param& p, const relaxed<float>* ctl, float gain, float rate, float* out,
               int count) {
  const double dt = 1.0 / rate;
  for (int i = 0; i < count; ++i) {
    float sum = 0;
    for (int s = 0; s < kVoiceSlots; ++s) {
      RefVoice& v = r[s];
      if (!v.active) continue;
      const float ts = float(v.time);
      const bool rel = v.released;
      const float e1 = p.dcxdtenv.load()->Value(ts, rel, v.relval[0]);
      const float rx =
          e1 * p.dcxdt.env + p.dcxdt.vel * v.velocity + p.dcxdt.key * v.keypos + p.dcxdt.ctl * ctl[p.dcxdt.ctlnum];
      const float e2 = p.dcydtenv.load()->Value(ts, rel, v.relval[1]);
      const float ry =
          e2 * p.dcydt.env + p.dcydt.vel * v.velocity + p.dcydt.key * v.keypos + p.dcydt.ctl * ctl[p.dcydt.ctlnum];
      const float e3 = p.axenv.load()->Value(ts, rel, v.relval[2]);
      const float ax = e3 * (p.ax.one + p.ax.vel * v.velocity + p.ax.key * v.keypos + p.ax.ctl * ctl[p.ax.ctlnum]);
      const float e4 = p.ayenv.load()->Value(ts, rel, v.relval[3]);
      const float ay = e4 * (p.ay.one + p.ay.vel * v.velocity + p.ay.key * v.keypos + p.ay.ctl * ctl[p.ay.ctlnum]);
      const float x = float(ax * std::cos(v.phasex) + v.cx);
      const float y = float(ay * std::sin(v.phasey) + v.cy);
      const float X = dummyfunction(x, y);
      v.state1 = X + v.pole1 * v.state1;
      v.state2 = X + v.pole2 * v.state2;
      const float Y = X - v.mix * (v.state1 - v.state2);
      sum += Y;
      v.lastout = Y;
      v.time += dt;
      v.cx += dt * rx;
      v.cy += dt * ry;
      v.phasex += 6.28318530718 * p.fx * v.freq * dt;
      v.phasey += 6.28318530718 * p.fy * v.freq * dt;
    }
    out[i] = sum * gain;
  }
}

void TwentyVoiceSound(SynthRig& s) {
  SetPoints(s.dcxdt, {{0, false, 0.3f}, {1, false, -0.5f}, {2.5f, false, 0.2f}, {0.5f, true, -0.1f}});
  SetPoints(s.dcydt, {{0, false, -0.2f}, {0.7f, false, 0.4f}, {3, false, 0}, {1, true, 0.3f}});
  SetPoints(s.ax, {{0, false, 0}, {0.05f, false, 1}, {1.5f, false, 0.6f}, {0.8f, true, 0}});
  SetPoints(s.ay, {{0, false, 0.2f}, {0.3f, false, 0.9f}, {2, false, 0.5f}, {1.2f, true, 0.1f}});
  s.params.fx = 1.5f;
  s.params.fy = 0.75f;
  s.params.dcxdt.vel = 0.1f;
  s.params.dcydt.key = -0.2f;
  s.params.ax.vel = 0.3f;
  s.params.ay.ctl = 0.5f;
  s.params.ay.ctlnum = 1;
  s.params.cx0.key = 0.4f;
  s.params.cy0.one = -0.3f;
  s.synth.ControlChange(0, 1, 64);
  s.synth.SetVoiceLimit(20);
  for (int n = 0; n < 20; ++n) s.synth.NoteOn(0, uint8_t(40 + 2 * n), uint8_t(40 + 4 * n));
  s.Apply();
}

// The phasors follow cos and sin of the double phases to about 1e-12 between two exact
// starts (a few hundred samples apart), so an orbit coordinate rounded to float differs
// from the plain one by at most one float step (about 6e-8 relative) at rare samples. The terrain's slope is a few
// units and the filter passes such a difference with a gain near 1, so a voice's output differs by at most a few 1e-7
// and the sum of 20 voices by a few 1e-6. Everything else is computed with the same operations in the same order.
TEST(Renderer, MatchesPlainRenderingOfTheModel) {
  for (uint32_t block : {16u, 256u, 7u}) {
    SynthRig s;
    s.synth.SetGain(0.25f);
    TwentyVoiceSound(s);
    RefVoice ref[kVoiceSlots];
    CopyVoices(s.voices, ref);

    const int total = 3 * 44100;
    std::vector<float> got(total), want(total);
    double maxDiff = 0, rms = 0;
    for (int pos = 0; pos < total; pos += int(block)) {
      if (pos >= total / 2 && pos - int(block) < total / 2) {  // release half the notes
        for (int n = 0; n < 20; n += 2) {
          s.synth.NoteOff(0, uint8_t(40 + 2 * n));
          RefRelease(ref, s.params, uint8_t(40 + 2 * n));
        }
      }
      const int n = std::min<int>(int(block), total - pos);
      s.synth.Render(&got[size_t(pos)], uint32_t(n));
      RefRender(ref, s.params, s.controllers, 0.25f, 44100.0f, &want[size_t(pos)], n);
    }
    for (int i = 0; i < total; ++i) {
      maxDiff = std::max(maxDiff, double(std::fabs(got[size_t(i)] - want[size_t(i)])));
      rms += double(want[size_t(i)]) * want[size_t(i)];
    }
    rms = std::sqrt(rms / total);
    EXPECT_GT(rms, 0.05) << "the sound must be audible for the comparison to mean anything";
    EXPECT_LE(maxDiff, 2e-6) << "block " << block << ", rms " << rms;
    // Voice state must not drift either.
    for (int v = 0; v < kVoiceSlots; ++v) {
      EXPECT_EQ(bool(s.voices.slot[v].active), ref[v].active);
      EXPECT_NEAR(s.voices.slot[v].phasex, ref[v].phasex, 1e-9);
      EXPECT_NEAR(s.voices.slot[v].cx, ref[v].cx, 1e-9);
    }
    std::printf("block %u: max |optimised - plain| = %.3g, rms %.3f\n", block, maxDiff, rms);
  }
}

// ---- Every kernel this machine can run gives the portable kernel's samples bit for bit.

struct KernelRun {
  std::vector<float> out;
  std::vector<double> state;  // per slot: time, cx, cy, phasex, phasey, state1, state2, lastout
  uint32_t ended = 0;
};

bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }
bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

float PlainLog(float x, float y) { return std::log(x) + y; }  // no block form: one call per point

// Flat (0) right of x = 0.9, where the released voices of the ending workload come to
// rest: only there can a filter die away to nothing.
float Cliff(float x, float y) { return x > 0.9f ? 0.0f : x * y - 0.3f * y * y; }
void CliffBlock(const float* x, const float* y, float* out, int n) {
  for (int i = 0; i < n; ++i) out[i] = Cliff(x[i], y[i]);
}

// Heights near the float range's end, of either sign on either side of y = 0: a float
// filter's states overflow within a few samples, and a double one's output overflows
// when the orbit crosses y = 0. The filter then starts afresh at that sample.
float Huge(float x, float y) { return x > 0.2f ? (y > 0.0f ? 3e38f : -3e38f) : x * y; }
void HugeBlock(const float* x, const float* y, float* out, int n) {
  for (int i = 0; i < n; ++i) out[i] = Huge(x[i], y[i]);
}

enum class Workload {
  kChordReleasesStealing,
  kStaggeredNotes,
  kNonFiniteTerrain,
  kSampleTerrain,
  kEndingVoices,
  kBendAndFade,  // a moving wheel on half the voices, then all-sound-off
  kGlides,       // the mod wheel and parameters written between blocks, with a bend
  kOverflowingFilter,
  kOverflowingDoubleFilter  // the same, oversampled: the filter in double
};

// A few seconds of one workload through kernel k, in blocks of `block` frames.
KernelRun RunKernel(render_kernel k, Workload w, uint32_t block) {
  SynthRig s;
  EXPECT_TRUE(s.synth.SetRenderKernel(k));
  s.synth.SetGain(0.25f);
  TwentyVoiceSound(s);  // 20 voices started together: the envelopes shared by all
  switch (w) {
    case Workload::kChordReleasesStealing:
      break;
    case Workload::kStaggeredNotes:
      // Voices at twenty different times and phasor starts: nothing shared.
      for (int v = 0; v < 20; ++v) s.Age(v, 0.0137 * v);
      s.params.dcxdt.key = 0.15f;  // every term of both rate sums in play
      s.params.dcydt.vel = -0.05f;
      break;
    case Workload::kNonFiniteTerrain:
      s.synth.SetFunction(PlainLog);
      break;
    case Workload::kSampleTerrain: {
      auto record = sample_record::Create(5000);
      for (int i = 0; i < 5000; ++i)
        record->frames[size_t(i)] = std::sin(0.01f * float(i)) * (1.0f + 0.001f * float(i));
      s.synth.Sample().Publish(std::move(record));
      s.synth.SetFunction(sampler2rfun);
      break;
    }
    case Workload::kGlides:
      for (int v = 0; v < 20; ++v) {
        s.Age(v, 0.009 * v);
        if (v % 4 == 1) s.voices.slot[v].channel = 1;
      }
      break;
    case Workload::kBendAndFade:
      // Bent and unbent voices in the same lane groups, at different times.
      for (int v = 0; v < 20; ++v) {
        s.Age(v, 0.011 * v);
        if (v % 3 == 1) s.voices.slot[v].channel = 1;
      }
      break;
    case Workload::kOverflowingDoubleFilter:
      s.synth.SetOversample(2);
      [[fallthrough]];
    case Workload::kOverflowingFilter:
      s.synth.SetFunction(Huge, HugeBlock);
      for (int v = 0; v < 20; ++v) s.Age(v, 0.0137 * v);
      break;
    case Workload::kEndingVoices:
      s.synth.SetFunction(Cliff, CliffBlock);
      // Released voices that come to rest: no drift, radii 0 once the key-up parts end.
      SetPoints(s.dcxdt, {{0, false, 0.3f}, {0.2f, true, 0}});
      SetPoints(s.dcydt, {{0, false, -0.2f}, {0.2f, true, 0}});
      SetPoints(s.ax, {{0, false, 0}, {0.05f, false, 1}, {0.1f, true, 0}});
      SetPoints(s.ay, {{0, false, 0.2f}, {0.3f, false, 0.9f}, {0.15f, true, 0}});
      s.params.dcxdt.vel = 0.0f;
      s.params.dcydt.key = 0.0f;
      break;
  }
  KernelRun r;
  const int total = (w == Workload::kEndingVoices ? 8 : 3) * 44100;  // long enough for the filters to die away
  r.out.resize(total);
  int event = 0;
  for (int pos = 0; pos < total; pos += int(block)) {
    // Releases, then notes that steal slots from the released ones, in between blocks.
    if (pos >= total / 3 && event == 0) {
      for (int n = 0; n < 20; n += 3) s.synth.NoteOff(0, uint8_t(40 + 2 * n));
      ++event;
    } else if (pos >= total / 2 && event == 1) {
      for (int n = 0; n < 6; ++n) s.synth.NoteOn(0, uint8_t(43 + 5 * n), uint8_t(30 + 10 * n));
      ++event;
    }
    if (w == Workload::kGlides) {
      s.synth.ControlChange(0, 1, uint8_t(64 + 63 * std::sin(0.0003 * pos)));
      s.params.ax.vel = 0.3f + 0.2f * float(std::sin(0.00011 * pos));
      s.params.dcxdt.env = 1.0f + 0.5f * float(std::cos(0.00007 * pos));
      if (pos % 3 == 0) s.synth.PitchBend(0, int32_t(4000.0 * std::sin(0.00005 * pos)));
    }
    if (w == Workload::kBendAndFade) {
      s.synth.PitchBend(0, int32_t(8191.0 * std::sin(0.0002 * pos)));
      if (pos >= total * 5 / 6 && event == 2) {
        s.synth.Panic();
        ++event;
      }
    }
    const int n = std::min<int>(int(block), total - pos);
    s.synth.Render(&r.out[size_t(pos)], uint32_t(n));
  }
  for (int v = 0; v < kVoiceSlots; ++v) {
    const voice& x = s.voices.slot[v];
    for (double d : {double(x.time), double(x.cx), double(x.cy), double(x.phasex), double(x.phasey), double(x.state1),
                     double(x.state2), double(x.lastout), x.active ? 1.0 : 0.0, double(x.bend)})
      r.state.push_back(d);
  }
  r.ended = s.synth.EndedVoices();
  return r;
}

TEST(Renderer, EveryKernelGivesThePortableSamplesBitForBit) {
  const render_kernel others[] = {render_kernel::kSse2, render_kernel::kAvx2};
  int compared = 0;
  for (Workload w : {Workload::kChordReleasesStealing, Workload::kStaggeredNotes, Workload::kNonFiniteTerrain,
                     Workload::kSampleTerrain, Workload::kEndingVoices, Workload::kBendAndFade, Workload::kGlides,
                     Workload::kOverflowingFilter, Workload::kOverflowingDoubleFilter}) {
    for (uint32_t block : {16u, 7u, 300u}) {
      const KernelRun want = RunKernel(render_kernel::kPortable, w, block);
      double rms = 0;
      for (float x : want.out) rms += double(x) * x;
      EXPECT_GT(std::sqrt(rms / double(want.out.size())), 1e-3) << "workload " << int(w) << " must sound";
      if (w == Workload::kEndingVoices) {
        EXPECT_GT(want.ended, 0u) << "the released voices must end";
      }
      for (render_kernel k : others) {
        if (!RenderKernelAvailable(k)) continue;
        const KernelRun got = RunKernel(k, w, block);
        const std::string what = std::string(RenderKernelName(k)) + ", workload " + std::to_string(int(w)) +
                                 ", block " + std::to_string(block);
        size_t differ = 0, first = got.out.size();
        for (size_t i = 0; i < got.out.size(); ++i)
          if (!SameBits(got.out[i], want.out[i])) {
            if (differ++ == 0) first = i;
          }
        EXPECT_EQ(differ, 0u) << what << ": first at frame " << first;
        ASSERT_EQ(got.state.size(), want.state.size());
        for (size_t i = 0; i < got.state.size(); ++i)
          EXPECT_TRUE(SameBits(got.state[i], want.state[i])) << what << ": slot " << i / 10 << " field " << i % 10;
        EXPECT_EQ(got.ended, want.ended) << what;
        ++compared;
      }
    }
  }
  std::printf("kernels compared with the portable one: %d runs (default kernel %s)\n", compared,
              RenderKernelName(DefaultRenderKernel()));
}

// The synth hands the renderer all frames up to the next event in one call, and the
// lane kernels keep their voices in lanes across its steps. Events inside a period
// (releases, take-overs, a re-strike, a lower voice limit, a pitch bend, all at frames
// inside a step) must cut that run where they fall: the period gives the samples of
// a render split at the events, with the events applied in between, in every kernel.
TEST(Renderer, EventsInsideAPeriodCutTheKernelsRun) {
  const midi_event events[] = {{37, midi_event::kNoteOff, 0, 40, 0},   {37, midi_event::kNoteOff, 0, 46, 0},
                               {100, midi_event::kNoteOn, 0, 90, 80},  {101, midi_event::kNoteOn, 0, 91, 70},
                               {150, midi_event::kNoteOn, 0, 52, 110}, {203, midi_event::kPitchBend, 0, 0, 90},
                               {333, midi_event::kControl, 0, 1, 20},  {350, midi_event::kNoteOff, 0, 90, 0}};
  constexpr uint32_t kPeriod = 512;
  std::vector<float> portable;
  for (render_kernel k : {render_kernel::kPortable, render_kernel::kSse2, render_kernel::kAvx2}) {
    if (!RenderKernelAvailable(k)) continue;
    SynthRig a, b;
    for (SynthRig* s : {&a, &b}) {
      EXPECT_TRUE(s->synth.SetRenderKernel(k));
      TwentyVoiceSound(*s);
      for (int v = 0; v < 20; ++v) s->Age(v, 0.0137 * v);
      std::vector<float> warm(1000);  // off the step grid before the period
      s->synth.Render(warm.data(), uint32_t(warm.size()));
    }
    std::vector<float> got(kPeriod), want(kPeriod);
    a.synth.Render(got.data(), kPeriod, events, uint32_t(std::size(events)));
    uint32_t pos = 0;
    for (const midi_event& e : events) {
      if (e.frame > pos) b.synth.Render(want.data() + pos, e.frame - pos);
      pos = e.frame;
      if (e.kind == midi_event::kNoteOn) b.synth.NoteOn(e.channel, e.data1, e.data2);
      if (e.kind == midi_event::kNoteOff) b.synth.NoteOff(e.channel, e.data1);
      if (e.kind == midi_event::kPitchBend) b.synth.PitchBend(e.channel, int32_t(e.data2) * 128 + e.data1 - 8192);
      if (e.kind == midi_event::kControl) b.synth.ControlChange(e.channel, e.data1, e.data2);
    }
    b.synth.Render(want.data() + pos, kPeriod - pos);
    size_t differ = 0;
    for (size_t i = 0; i < got.size(); ++i) differ += SameBits(got[i], want[i]) ? 0 : 1;
    EXPECT_EQ(differ, 0u) << RenderKernelName(k);
    if (portable.empty()) portable = got;
    differ = 0;
    for (size_t i = 0; i < got.size(); ++i) differ += SameBits(got[i], portable[i]) ? 0 : 1;
    EXPECT_EQ(differ, 0u) << RenderKernelName(k) << " against the portable kernel";
  }
  // The voice limit lowered inside a period takes voices over into fading tails.
  for (render_kernel k : {render_kernel::kPortable, render_kernel::kAvx2}) {
    if (!RenderKernelAvailable(k)) continue;
    SynthRig a, b;
    for (SynthRig* s : {&a, &b}) {
      EXPECT_TRUE(s->synth.SetRenderKernel(k));
      TwentyVoiceSound(*s);
      std::vector<float> warm(500);
      s->synth.Render(warm.data(), uint32_t(warm.size()));
    }
    std::vector<float> got(kPeriod), want(kPeriod);
    a.synth.Render(got.data(), 70);
    a.synth.SetVoiceLimit(5);
    a.synth.Render(got.data() + 70, kPeriod - 70);
    b.synth.Render(want.data(), 70);
    b.synth.SetVoiceLimit(5);
    for (uint32_t pos = 70; pos < kPeriod; pos += 7) b.synth.Render(want.data() + pos, std::min(7u, kPeriod - pos));
    size_t differ = 0;
    for (size_t i = 0; i < got.size(); ++i) differ += SameBits(got[i], want[i]) ? 0 : 1;
    EXPECT_EQ(differ, 0u) << RenderKernelName(k) << ": a lower voice limit";
    EXPECT_EQ(a.synth.CountVox(), 5);
  }
}

TEST(Renderer, KernelChoice) {
  EXPECT_TRUE(RenderKernelAvailable(render_kernel::kPortable));
  EXPECT_TRUE(RenderKernelAvailable(DefaultRenderKernel()));
  SynthRig s;
  EXPECT_EQ(s.synth.RenderKernel(), DefaultRenderKernel());
  for (render_kernel k : {render_kernel::kPortable, render_kernel::kSse2, render_kernel::kAvx2}) {
    EXPECT_EQ(s.synth.SetRenderKernel(k), RenderKernelAvailable(k)) << RenderKernelName(k);
    if (RenderKernelAvailable(k)) {
      EXPECT_EQ(s.synth.RenderKernel(), k);
    }
  }
}

// The engine's terrains come with their block forms; another function has none unless
// it is given one, and its block form then travels with it.
TEST(Renderer, BlockFormsFollowTheirTerrain) {
  SynthRig s;
  EXPECT_EQ(s.synth.BlockFunction(), dummyfunction_block);
  s.synth.SetFunction(sampler2rfun);
  EXPECT_EQ(s.synth.BlockFunction(), nullptr) << "the sample is read from the synth's own terrain";
  s.synth.SetFunction(PlainLog);
  EXPECT_EQ(s.synth.BlockFunction(), nullptr);
  s.synth.SetFunction(Cliff, CliffBlock);
  EXPECT_EQ(s.synth.BlockFunction(), CliffBlock);
  EXPECT_EQ(s.synth.Function(), Cliff);

  // The block forms give the scalar values, bit for bit, NaN and clamp included.
  auto record = sample_record::Create(300);
  for (int i = 0; i < 300; ++i) record->frames[size_t(i)] = std::cos(0.05f * float(i));
  s.synth.Sample().Publish(std::move(record));
  std::vector<float> x, y;
  for (float a = -3; a <= 3; a += 0.37f)
    for (float b = -3; b <= 3; b += 0.41f) {
      x.push_back(a);
      y.push_back(b);
    }
  x.push_back(std::numeric_limits<float>::quiet_NaN());
  y.push_back(0.5f);
  x.push_back(0.0f);
  y.push_back(0.0f);
  const int n = int(x.size());
  std::vector<float> out(x.size());
  for (const terrain_view& t : {terrain_view::Of(dummyfunction, dummyfunction_block, s.synth.Sample()),
                                terrain_view::Of(sampler2rfun, nullptr, s.synth.Sample())}) {
    t.Block(x.data(), y.data(), out.data(), n);
    for (int i = 0; i < n; ++i) ASSERT_TRUE(SameBits(out[size_t(i)], t.Value(x[size_t(i)], y[size_t(i)]))) << i;
  }
}

}  // namespace
