// Oversampling: the voices at 2 and 4 times the rate, the mix decimated once. A sine
// terrain's note comes out as the same sine (no other content above -100 dB re the
// note, the level within the decimator's ripple, late by its latency); the samples do
// not depend on how the render is cut into calls; the rate a host sees stays its own.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/Decimator.h"
#include "tests/engine/SynthFixture.h"
#include "tests/support/CallCounter.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// The least-squares fit of c + a cos(w n) + b sin(w n) to x[from .. to): its level, its
// phase and what is left besides it (RMS).
struct sine_fit {
  double level = 0, phase = 0, residual = 0;
};
sine_fit FitSine(const std::vector<float>& x, size_t from, size_t to, double w) {
  double m[3][4] = {};
  for (size_t n = from; n < to; ++n) {
    const double basis[3] = {1.0, std::cos(w * double(n)), std::sin(w * double(n))};
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) m[i][j] += basis[i] * basis[j];
      m[i][3] += basis[i] * x[n];
    }
  }
  for (int i = 0; i < 3; ++i)  // Gauss-Jordan; the system is well conditioned
    for (int k = 0; k < 3; ++k) {
      if (k == i) continue;
      const double f = m[k][i] / m[i][i];
      for (int j = 0; j < 4; ++j) m[k][j] -= f * m[i][j];
    }
  const double c = m[0][3] / m[0][0], a = m[1][3] / m[1][1], b = m[2][3] / m[2][2];
  sine_fit fit;
  fit.level = std::hypot(a, b);
  fit.phase = std::atan2(-b, a);
  double left = 0;
  for (size_t n = from; n < to; ++n) {
    const double e = x[n] - (c + a * std::cos(w * double(n)) + b * std::sin(w * double(n)));
    left += e * e;
  }
  fit.residual = std::sqrt(left / double(to - from));
  return fit;
}

std::vector<float> SineNote(int32_t factor, uint8_t note) {
  SynthRig s;
  s.synth.SetOversample(factor);
  SetPoints(s.ax, {{0, false, 1}});
  SetPoints(s.ay, {{0, false, 1}});
  // The orbit's cosine over a level, which the voice's high-pass takes away.
  s.synth.SetFunction([](float x, float) { return 0.5f * x + 0.8f; });
  s.On(note);
  return s.Render(44100);
}

TEST(Oversample, ASineTerrainsNoteIsTheSameSineLateByTheLatency) {
  struct {
    int32_t factor;
    uint8_t note;
  } const cases[] = {{2, 69}, {2, 45}, {2, 93}, {4, 69}, {4, 45}, {8, 33}, {8, 69}};
  for (const auto& c : cases) {
    const double w = 2.0 * kPi * 440.0 * std::exp2((c.note - 69) / 12.0) / 44100.0;
    const sine_fit plain = FitSine(SineNote(1, c.note), 22050, 44000, w);
    const sine_fit over = FitSine(SineNote(c.factor, c.note), 22050, 44000, w);
    SCOPED_TRACE(testing::Message() << c.factor << "x, note " << int(c.note));
    ASSERT_GT(plain.level, 0.1);
    // Nothing but the sine: below -100 dB re the note.
    EXPECT_LT(20 * std::log10(over.residual / over.level), -100.0);
    EXPECT_LT(20 * std::log10(plain.residual / plain.level), -100.0);
    // The same level, within the decimator's ripple (0.01 dB).
    EXPECT_LT(std::fabs(20 * std::log10(over.level / plain.level)), 0.01);
    // Late by the decimator's latency, within 0.1 frames (the phase tells it modulo
    // a period).
    const double late = (plain.phase - over.phase) / w;
    EXPECT_NEAR(std::remainder(late - Decimator(c.factor).Latency(), 2 * kPi / w), 0.0, 0.1);
  }
}

// Whatever the periods, and wherever events fall in them, the same samples, a change of
// factor under the sounding notes included.
TEST(Oversample, TheSamplesDoNotDependOnThePeriod) {
  auto render = [](uint32_t period) {
    SynthRig s;
    s.synth.SetOversample(2);
    SetPoints(s.ax, {{0, false, 0.6f}, {0.05f, false, 1}, {0.1f, true, 0}});
    SetPoints(s.ay, {{0, false, 1}});
    s.synth.SetFunction([](float x, float y) { return std::sin(3 * x + y); });
    const midi_event events[] = {{700, midi_event::kNoteOn, 0, 60, 100},
                                 {1500, midi_event::kNoteOn, 0, 67, 90},
                                 {5000, midi_event::kNoteOff, 0, 60, 0},
                                 {7000, midi_event::kControl, 0, 1, 64}};
    std::vector<float> out(9000);
    // From 4x at frame 3000 (a cross-fade that crosses periods), then 1x at 6000.
    const uint32_t changes[][2] = {{3000, 4}, {6000, 1}};
    uint32_t from = 0;
    for (uint32_t part = 0; part <= 2; ++part) {
      const uint32_t to = part < 2 ? changes[part][0] : uint32_t(out.size());
      for (uint32_t pos = from; pos < to; pos += period) {
        const uint32_t n = std::min<uint32_t>(period, to - pos);
        midi_event local[4];
        uint32_t count = 0;
        for (const midi_event& e : events)
          if (e.frame >= pos && e.frame < pos + n) {
            local[count] = e;
            local[count++].frame = e.frame - pos;
          }
        s.synth.Render(out.data() + pos, n, local, count);
      }
      if (part < 2) s.synth.SetOversample(int32_t(changes[part][1]));
      from = to;
    }
    return out;
  };
  const std::vector<float> whole = render(9000);
  double energy = 0;
  for (float x : whole) energy += double(x) * x;
  ASSERT_GT(energy, 1.0);
  for (uint32_t period : {1u, 37u, 64u, 256u, 300u}) EXPECT_EQ(render(period), whole) << period;
}

// A change of factor under a sounding note cross-fades from the old factor's output to
// the new one's: never a step larger than the note's own steady steps, and never a gap
// (the level of every period of the note stays within a few percent of the steady
// level), whichever way the factor goes. A decimator that restarts from silence drops
// the output to 0 for its latency; a switch without a fade jumps by the difference of
// the latencies.
TEST(Oversample, AChangeUnderASoundingNoteIsSmooth) {
  const int32_t changes[][2] = {{1, 2}, {2, 1}, {2, 4}, {4, 2}, {1, 8}, {8, 1}, {4, 8}};
  const uint8_t note = 45;  // 110 Hz: a period of about 401 frames
  const uint32_t period = 401;
  for (const auto& change : changes) {
    SCOPED_TRACE(testing::Message() << change[0] << "x to " << change[1] << "x");
    SynthRig s;
    s.synth.SetOversample(change[0]);
    SetPoints(s.ax, {{0, false, 1}});
    SetPoints(s.ay, {{0, false, 1}});
    s.synth.SetFunction([](float x, float y) { return 0.5f * x + 0.2f * x * y + 0.8f; });
    s.On(note);
    const std::vector<float> before = s.Render(22050);
    s.synth.SetOversample(change[1]);
    std::vector<float> after = s.Render(8820);
    EXPECT_EQ(s.synth.LatencyFrames(), uint32_t(std::lround(Decimator(change[1]).Latency())));
    float steady = 0, peak = 0;
    for (size_t i = 11025; i + 1 < before.size(); ++i) steady = std::fmax(steady, std::fabs(before[i + 1] - before[i]));
    for (size_t i = before.size() - 4 * period; i < before.size(); ++i) peak = std::fmax(peak, std::fabs(before[i]));
    ASSERT_GT(peak, 0.1f);
    after.insert(after.begin(), before.back());
    float step = 0;
    for (size_t i = 0; i + 1 < after.size(); ++i) step = std::fmax(step, std::fabs(after[i + 1] - after[i]));
    EXPECT_LE(step, 1.2f * steady) << "steady " << steady;
    for (size_t from = 0; from + period <= after.size(); from += period / 4) {
      float level = 0;
      for (size_t i = from; i < from + period; ++i) level = std::fmax(level, std::fabs(after[i]));
      EXPECT_GT(level, 0.9f * peak) << "at " << from;
      EXPECT_LT(level, 1.1f * peak) << "at " << from;
    }
  }
}

// Changing the factor under twenty sounding voices, a change at a time up and down,
// is audio work like any other: no heap or lock call while it runs.
TEST(Oversample, AChangeOfFactorCallsNoHeapOrLock) {
  callcount::ExpectTheCountersSeeCalls();
  SynthRig s;
  s.synth.SetVoiceLimit(20);
  SetPoints(s.ax, {{0, false, 1}});
  SetPoints(s.ay, {{0, false, 1}});
  for (int n = 0; n < 20; ++n) s.synth.NoteOn(0, uint8_t(40 + n), 100);
  std::vector<float> buffer(300);
  callcount::Counted([&] {
    for (int32_t factor : {2, 8, 1, 4, 1}) {
      s.synth.SetOversample(factor);
      for (int b = 0; b < 4; ++b) s.synth.Render(buffer.data(), 300);
    }
  });
  EXPECT_EQ(callcount::heapCalls.load(), 0);
  EXPECT_EQ(callcount::lockCalls.load(), 0);
  EXPECT_EQ(s.synth.LatencyFrames(), 0u);
}

// The rate a host sees is its own; the latency is the decimator's, from the Render
// that applies the factor on; a factor that is none of 1, 2, 4, 8 changes nothing.
TEST(Oversample, TheHostSeesItsRateAndTheLatency) {
  SynthRig s;
  s.synth.SetFrameRate(48000.0f);
  EXPECT_EQ(s.synth.LatencyFrames(), 0u);
  const struct {
    int32_t factor;
    int32_t kept;
    uint32_t latency;
  } cases[] = {{2, 2, 32}, {4, 4, 36}, {8, 8, 37}, {3, 8, 37}, {0, 8, 37}, {1, 1, 0}};
  for (const auto& c : cases) {
    s.synth.SetOversample(c.factor);
    s.Apply();
    EXPECT_EQ(s.synth.Oversample(), c.kept) << c.factor;
    EXPECT_EQ(s.synth.LatencyFrames(), c.latency) << c.factor;
    EXPECT_EQ(s.synth.FrameRate(), 48000.0f) << c.factor;
  }
}

}  // namespace

namespace {

// Every kernel gives the same samples at 2x too, where the voices' filter runs in
// double: a chord with releases and a moving wheel, through each kernel this CPU has,
// across changes of factor under the chord.
TEST(Oversample, EveryKernelGivesTheSameSamples) {
  auto render = [](render_kernel k) {
    SynthRig s;
    if (!s.synth.SetRenderKernel(k)) return std::vector<float>();
    s.synth.SetOversample(2);
    s.synth.SetVoiceLimit(20);
    SetPoints(s.ax, {{0, false, 0.2f}, {0.05f, false, 1}, {0.3f, true, 0}});
    SetPoints(s.ay, {{0, false, 1}});
    s.params.ax.ctl = 0.3f;
    s.synth.SetFunction([](float x, float y) { return std::sin(3 * x + y) + 0.3f; });
    std::vector<float> out;
    for (int block = 0; block < 40; ++block) {
      if (block < 9) s.synth.NoteOn(0, uint8_t(36 + 7 * block), uint8_t(60 + 5 * block));
      if (block == 20)
        for (int n = 0; n < 9; n += 2) s.synth.NoteOff(0, uint8_t(36 + 7 * n));
      s.synth.ControlChange(0, 1, uint8_t(block * 3));
      if (block == 14) s.synth.SetOversample(4);  // changes under the chord
      if (block == 30) s.synth.SetOversample(1);
      const std::vector<float> part = s.Render(301);
      out.insert(out.end(), part.begin(), part.end());
    }
    return out;
  };
  const std::vector<float> portable = render(render_kernel::kPortable);
  double energy = 0;
  for (float x : portable) energy += double(x) * x;
  ASSERT_GT(energy, 1.0);
  for (render_kernel k : {render_kernel::kSse2, render_kernel::kAvx2}) {
    if (!RenderKernelAvailable(k)) continue;
    EXPECT_EQ(render(k), portable) << RenderKernelName(k);
  }
}

}  // namespace

namespace {

// The heights the voice's filter is fed, as the terrain gives them (one voice: in the
// order the renderer reads them).
std::vector<float>* heights = nullptr;
float Logged(float h) {
  if (heights) heights->push_back(h);
  return h;
}

// Above 1x the voice's high-pass runs in double: its output follows the exact filter
// (a long-double model fed the very heights the voice read, through the same
// decimator) within -120 dB re the note. Its poles sit close to 1 at a low note and a
// high rate, and the terrain's level (which the filter takes away) fills its states:
// in float the same low notes stray by -92 to -108 dB, in double by about -150 dB.
TEST(Oversample, TheVoiceFilterFollowsTheExactFilterAtLowNotes) {
  const struct {
    const char* name;
    terrain_function f;
    float drift;  // dCx/dt: the level under the orbit moves
  } terrains[] = {
      {"sine over a level", [](float x, float) { return Logged(0.5f * x + 0.8f); }, 0.3f},
      {"x squared", [](float x, float y) { return Logged(x * x + 0.3f * y); }, 0.0f},
  };
  // The last case renders at 8 x 44.1 kHz by its frame rate alone, with the filter in
  // double as asked (as an aliasing reference is rendered).
  const struct {
    int32_t factor;
    uint8_t note;
    float rate = 44100.0f;
  } cases[] = {{2, 24}, {4, 36}, {8, 24}, {8, 36}, {8, 48}, {1, 24, 352800.0f}};
  for (const auto& t : terrains)
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << t.name << ", " << c.factor << "x at " << c.rate << " Hz, note "
                                      << int(c.note));
      SynthRig s;
      s.synth.SetFrameRate(c.rate);
      s.synth.SetPreciseFilter(c.factor == 1);
      s.synth.SetOversample(c.factor);
      SetPoints(s.ax, {{0, false, 1}});
      SetPoints(s.ay, {{0, false, 1}});
      SetPoints(s.dcxdt, {{0, false, t.drift}});
      s.synth.SetFunction(t.f);
      s.Apply();
      std::vector<float> log;
      heights = &log;
      s.On(c.note);  // the note's first height, which its filter starts settled on
      const float first = log.at(0);
      log.clear();
      const std::vector<float> out = s.Render(uint32_t(c.rate));
      heights = nullptr;
      ASSERT_EQ(log.size(), out.size() * size_t(c.factor));
      const float freq = EqualTemperedFrequency(c.note);
      const long double k = std::log(2.0L) * freq / ((long double)c.rate * c.factor);
      const long double p1 = std::exp(-k), p2 = std::exp(-2 * k), mix = (1 - p1) * (1 - p2) / (p1 - p2);
      long double s1 = first / (1 - p1), s2 = first / (1 - p2);
      std::vector<float> exact(log.size());
      for (size_t i = 0; i < log.size(); ++i) {
        s1 = log[i] + p1 * s1;
        s2 = log[i] + p2 * s2;
        exact[i] = float(log[i] - mix * (s1 - s2));
      }
      std::vector<float> model(out.size());
      Decimator(c.factor).Process(exact.data(), model.data(), uint32_t(out.size()));
      double error = 0, note = 0;
      for (size_t i = 4410; i < out.size(); ++i) {
        error += (double(out[i]) - model[i]) * (double(out[i]) - model[i]);
        note += double(model[i]) * model[i];
      }
      ASSERT_GT(note, 0.0);
      EXPECT_LT(10 * std::log10(std::max(error, 1e-300) / note), -120.0);
    }
}

}  // namespace
