// What keeps every change of sound smooth: a voice that loses its slot fades out
// beside the new note, a lower voice limit fades the voices it removes, the samples do
// not depend on how a render is cut into periods, denormals never reach the output,
// and released voices nobody can hear end.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "engine/NoDenormals.h"
#include "tests/engine/SynthFixture.h"

namespace {

constexpr double kRate = 44100.0;

// A bright, moving sound: an open orbit whose radius and centre follow the wheel and
// the key, with a release long enough to be heard.
void MovingSound(SynthRig& s) {
  SetPoints(s.ax, {{0, false, 0.2f}, {0.05f, false, 1.0f}, {0.3f, true, 0.0f}});
  SetPoints(s.ay, {{0, false, 0.2f}, {0.08f, false, 0.8f}, {0.3f, true, 0.0f}});
  SetPoints(s.dcxdt, {{0, false, 0.3f}, {0.5f, false, -0.2f}});
  SetPoints(s.dcydt, {{0, false, -0.1f}});
  s.params.ax.ctl = 0.8f;
  s.params.ax.ctlnum = 1;
  s.params.dcydt.ctl = 0.5f;
  s.params.dcydt.ctlnum = 1;
  s.params.cx0.one = 0.4f;
  s.params.cy0.key = 1.0f;
  s.synth.SetGain(0.5f);
}

// The energy below about 40 Hz of out[from, from + n): two one-pole low-passes.
double LowEnergy(const std::vector<float>& out, size_t from, size_t n) {
  const double a = std::exp(-2.0 * M_PI * 40.0 / kRate);
  double l1 = 0, l2 = 0, energy = 0;
  for (size_t i = from; i < from + n && i < out.size(); ++i) {
    l1 = a * l1 + (1 - a) * out[i];
    l2 = a * l2 + (1 - a) * l1;
    energy += l2 * l2;
  }
  return energy;
}

// A legato line: each note-on comes while the note before is held, and its note-off
// just after. On one voice every note takes the slot over; on twenty each finds a
// free slot. The take-over must add no low pulse (at most 3 dB more below 40 Hz in
// the 60 ms after each change), and the voice count stays one.
TEST(TakeOver, ALegatoLineOnOneVoiceAddsNoLowPulse) {
  struct {
    const char* what;
    uint8_t next;  // the note after 60
  } const cases[] = {{"another key", 40}, {"the same key again", 33}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    double low[2] = {};
    for (int limit : {1, 20}) {
      SynthRig s;
      MovingSound(s);
      s.synth.SetVoiceLimit(limit);
      s.On(33);
      std::vector<float> out = s.Render(4410);
      s.On(c.next);
      if (c.next != 33) s.Off(33);
      EXPECT_EQ(s.synth.CountVox(), limit == 1 || c.next == 33 ? 1 : 2);
      const std::vector<float> after = s.Render(uint32_t(0.06 * kRate));
      out.insert(out.end(), after.begin(), after.end());
      low[limit == 1 ? 0 : 1] = LowEnergy(out, 4410, after.size());
    }
    ASSERT_GT(low[1], 0.0);
    EXPECT_LE(10 * std::log10(low[0] / low[1]), 3.0) << "one voice " << low[0] << ", twenty " << low[1];
  }
}

// Lowering the voice limit removes voices at once for the count, but their sound
// fades over about 5 ms: no step larger than the steady signal's own, and after the
// fade the output is that of the voice that stays.
TEST(TakeOver, LoweringTheLimitFadesTheRemovedVoices) {
  SynthRig s, alone;
  for (SynthRig* r : {&s, &alone}) {
    MovingSound(*r);
    r->synth.SetVoiceLimit(3);
  }
  for (uint8_t n : {60, 64, 67}) s.On(n);
  s.Age(s.SlotOf(64), 0.3);  // older than 60, so they go first
  s.Age(s.SlotOf(67), 0.2);
  alone.On(60);
  alone.synth.SetVoiceLimit(1);
  std::vector<float> out = s.Render(4410), kept = alone.Render(4410);
  // What the two removed voices add just before the change.
  const float removed = out.back() - kept.back();
  ASSERT_GT(std::fabs(removed), 0.02f);
  s.synth.SetVoiceLimit(1);  // the two oldest go
  s.Apply();
  EXPECT_EQ(s.synth.CountVox(), 1);
  const std::vector<float> fade = s.Render(882), plain = alone.Render(882);
  // Their sound goes on at first and is gone once the fade is over.
  EXPECT_GT(std::fabs(fade[0] - plain[0]), 0.5f * std::fabs(removed)) << "cut, not faded";
  const uint32_t fadeFrames = uint32_t(s.voices.FadeFrames());
  for (size_t i = fadeFrames + 16; i < fade.size(); ++i) ASSERT_EQ(fade[i], plain[i]) << i;
}

// Notes, bends and controllers at odd frames give the same samples bit for bit
// whatever the period: 1, 7, 64, 256 or 4096 frames.
TEST(Grid, SamplesDoNotDependOnThePeriod) {
  std::mt19937 rng(26);
  std::vector<midi_event> events;  // absolute frames
  const uint32_t total = 3 * 44100;
  for (uint32_t f = 3; f < total; f += 37 + rng() % 901) {
    midi_event e;
    e.frame = f;
    switch (rng() % 6) {
      case 0:
      case 1:
        e.kind = midi_event::kNoteOn;
        e.data1 = uint8_t(48 + rng() % 24);
        e.data2 = uint8_t(40 + rng() % 80);
        break;
      case 2:
        e.kind = midi_event::kNoteOff;
        e.data1 = uint8_t(48 + rng() % 24);
        break;
      case 3: {
        e.kind = midi_event::kPitchBend;
        const uint32_t raw = rng() % 16384;
        e.data1 = uint8_t(raw & 127);
        e.data2 = uint8_t(raw >> 7);
        break;
      }
      default:
        e.kind = midi_event::kControl;
        e.data1 = 1;
        e.data2 = uint8_t(rng() % 128);
        break;
    }
    events.push_back(e);
  }
  auto render = [&](uint32_t block) {
    SynthRig s;
    MovingSound(s);
    s.synth.SetVoiceLimit(4);  // take-overs too
    std::vector<float> out(total);
    size_t next = 0;
    std::vector<midi_event> due;
    for (uint32_t pos = 0; pos < total; pos += block) {
      const uint32_t n = std::min(block, total - pos);
      due.clear();
      for (; next < events.size() && events[next].frame < pos + n; ++next) {
        due.push_back(events[next]);
        due.back().frame -= pos;
      }
      s.synth.Render(&out[pos], n, due.data(), uint32_t(due.size()));
    }
    return out;
  };
  const std::vector<float> want = render(4096);
  double energy = 0;
  for (float x : want) energy += double(x) * x;
  ASSERT_GT(energy, 1.0) << "the render must sound";
  for (uint32_t block : {1u, 7u, 64u, 256u}) {
    const std::vector<float> got = render(block);
    size_t differ = 0, first = got.size();
    for (size_t i = 0; i < got.size(); ++i)
      if (std::memcmp(&got[i], &want[i], sizeof(float)) != 0 && differ++ == 0) first = i;
    EXPECT_EQ(differ, 0u) << "block " << block << ": first at frame " << first;
  }
}

// A terrain far below the smallest normal float: without flush-to-zero nearly every
// output would be a denormal.
float Denormal(float x, float) { return 1e-39f * x; }

TEST(Denormals, RenderFlushesThemAndGivesTheCallerItsModeBack) {
  ASSERT_FALSE(NoDenormals::Active()) << "the test thread starts in the default mode";
  {
    const NoDenormals guard;
    EXPECT_TRUE(NoDenormals::Active());
    {
      const NoDenormals inner;
      EXPECT_TRUE(NoDenormals::Active());
    }
    EXPECT_TRUE(NoDenormals::Active()) << "an inner guard restores the outer one's mode";
  }
  EXPECT_FALSE(NoDenormals::Active());

  SynthRig s;
  SetPoints(s.ax, {{0, false, 1.0f}});
  SetPoints(s.ay, {{0, false, 1.0f}});
  s.synth.SetFunction(Denormal);
  s.synth.SetVoiceLimit(4);
  for (uint8_t n : {48, 60, 72}) s.On(n);
  const std::vector<float> out = s.Render(4096);
  EXPECT_FALSE(NoDenormals::Active()) << "Render left the caller's mode changed";
  int denormals = 0;
  for (float x : out) denormals += std::fpclassify(x) == FP_SUBNORMAL;
  EXPECT_EQ(denormals, 0);
}

// A released voice whose orbit still moves but whose output stays below -120 dBFS
// ends after one second; one still above that level goes on.
TEST(QuietVoices, AReleasedVoiceNobodyHearsEndsAfterASecond) {
  struct {
    const char* what;
    float level;
    bool ends;
  } const cases[] = {{"at -140 dBFS", 1e-7f, true}, {"at -80 dBFS", 1e-4f, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SynthRig s;
    SetPoints(s.ax, {{0, false, 1.0f}});  // the radius stays open after release
    SetPoints(s.ay, {{0, false, 1.0f}});
    s.params.fx = 1.0f;
    static float level;
    level = c.level;
    s.synth.SetFunction([](float x, float) { return level * x; });
    s.On(69);
    s.Render(4410);
    s.Off(69);
    s.Render(uint32_t(0.95 * kRate));
    EXPECT_EQ(s.synth.CountVox(), 1) << "ended before its second of quiet";
    s.Render(uint32_t(0.1 * kRate));
    EXPECT_EQ(s.synth.CountVox(), c.ends ? 0 : 1);
    EXPECT_EQ(s.synth.EndedVoices(), c.ends ? 1u : 0u);
  }
}

// A still orbit on the terrain x whose radius a controller or a parameter sets: the
// terrain height is the radius itself, so a change that jumped would put a step of
// its whole size into the output; one that glides puts in steps of a fraction, and
// arrives within the glide. The gain glides across one step.
TEST(Glide, ParametersControllersAndGainMoveAcrossTheStep) {
  struct {
    const char* what;
    void (*change)(SynthRig&);
  } const cases[] = {
      {"the controller of the radius", [](SynthRig& s) { s.synth.ControlChange(0, 7, 127); }},
      {"the radius parameter", [](SynthRig& s) { s.params.ax.one = 1.0f; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SynthRig s;
    SetPoints(s.ax, {{0, false, 1.0f}});
    SetPoints(s.ay, {{0, false, 1.0f}});
    s.params.fx = 0.0f;  // the orbit stands on (radius, 0)
    s.params.fy = 0.0f;
    s.params.ax.one = 0.0f;
    s.params.ax.ctl = 1.0f;
    s.params.ax.ctlnum = 7;
    s.synth.SetFunction([](float x, float) { return x; });
    s.On(57);
    const float before = s.Render(4416).back();  // 276 steps: the change comes at a step's start
    c.change(s);
    const std::vector<float> out = s.Render(64);
    float step = std::fabs(out[0] - before);
    for (size_t i = 0; i + 1 < out.size(); ++i) step = std::fmax(step, std::fabs(out[i + 1] - out[i]));
    const size_t glide = Renderer::kGlideFrames;
    EXPECT_GT(std::fabs(out[glide - 1] - before), 0.5f) << "the change must be heard within the glide";
    EXPECT_LT(std::fabs(out[glide / 4 - 1] - before), 0.5f * std::fabs(out[glide - 1] - before)) << "no glide";
    EXPECT_LT(step, 0.1f);
  }

  SynthRig loud, gliding;
  for (SynthRig* r : {&loud, &gliding}) {
    SetPoints(r->ax, {{0, false, 1.0f}});
    SetPoints(r->ay, {{0, false, 1.0f}});
    r->synth.SetGain(r == &loud ? 1.0f : 0.25f);
    r->On(57);
    r->Render(4416);
  }
  gliding.synth.SetGain(1.0f);
  const std::vector<float> want = loud.Render(32), got = gliding.Render(32);
  float ratio = 0.25f;
  for (size_t i = 0; i < 16; ++i) {
    if (std::fabs(want[i]) < 1e-3f) continue;
    const float r = got[i] / want[i];
    EXPECT_NEAR(r, 0.25f + 0.75f * float(i + 1) / 16.0f, 1e-4f) << i;
    EXPECT_GE(r, ratio - 1e-6f);
    ratio = r;
  }
  for (size_t i = 16; i < 32; ++i) EXPECT_EQ(got[i], want[i]) << i;
}

// A sound change under a held chord: a new terrain and new envelopes at once. The
// largest step in the 20 ms after the change stays within 1.5 times the largest
// steady step of the sound before (the one after is silence, or the same terrain).
TEST(CrossFade, ASoundChangeUnderAChordMakesNoStep) {
  auto largestStep = [](float before, const std::vector<float>& out, size_t from) {
    float step = from == 0 ? std::fabs(out[0] - before) : 0.0f;
    for (size_t i = from; i + 1 < out.size(); ++i) step = std::fmax(step, std::fabs(out[i + 1] - out[i]));
    return step;
  };
  struct {
    const char* what;
    void (*change)(SynthRig&);
  } const cases[] = {
      {"to a silent terrain with new envelopes",
       [](SynthRig& s) {
         s.synth.SetFunction(nullfunc);
         SetPoints(s.ax, {{0, false, 0.6f}, {0.3f, true, 0.0f}});
         SetPoints(s.ay, {{0, false, 0.5f}, {0.3f, true, 0.0f}});
       }},
      {"to new envelopes alone",
       [](SynthRig& s) {
         SetPoints(s.ax, {{0, false, 0.2f}, {0.3f, true, 0.0f}});
         SetPoints(s.dcydt, {{0, false, 0.6f}});
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A calm chord (open still orbits, low notes), so that a jump would stand out.
    SynthRig s;
    SetPoints(s.ax, {{0, false, 0.9f}, {0.3f, true, 0.0f}});
    SetPoints(s.ay, {{0, false, 0.8f}, {0.3f, true, 0.0f}});
    s.params.cx0.one = 0.4f;
    s.synth.SetGain(0.5f);
    s.synth.SetVoiceLimit(3);
    for (uint8_t n : {36, 43, 48}) s.On(n);
    const std::vector<float> held = s.Render(8820);
    const float steady = largestStep(0.0f, held, held.size() / 2);
    ASSERT_GT(steady, 0.0f);
    c.change(s);
    const std::vector<float> after = s.Render(uint32_t(0.02 * kRate));
    EXPECT_LE(largestStep(held.back(), after, 0), 1.5f * steady) << "steady " << steady;
  }
}

// A new sample under sounding voices: the old one is faded from, so it stays loaded
// until the fade is over and the synths have moved on, and then goes.
TEST(CrossFade, TheOldSampleStaysUntilItsFadeEnds) {
  auto sampleOf = [](float rate) {
    std::unique_ptr<sample_record> r = sample_record::Create(20000);
    for (int32_t i = 0; i < 20000; ++i) r->frames[i] = std::sin(rate * float(i));
    return r;
  };
  SynthRig s;
  MovingSound(s);
  s.synth.Sample().Publish(sampleOf(0.03f));
  ASSERT_TRUE(s.synth.Sample().SetSpiral(220.0f, 44100.0f));
  s.synth.SetFunction(sampler2rfun);
  s.On(48);
  s.Render(4410);
  const int32_t records = CountLiveSampleRecords();
  s.synth.Sample().Publish(sampleOf(0.05f));
  EXPECT_EQ(CountLiveSampleRecords(), records + 1);
  const std::vector<float> fade = s.Render(uint32_t(0.02 * kRate));  // reads both (ASan would see a free)
  for (float x : fade) ASSERT_TRUE(std::isfinite(x));
  EXPECT_EQ(CountLiveSampleRecords(), records + 1) << "freed while the synth could still read it";
  s.Render(16);  // past the fade: a quiescent point
  kvo::CollectRetired();
  EXPECT_EQ(CountLiveSampleRecords(), records) << "the old sample outlived its fade";
}

}  // namespace
