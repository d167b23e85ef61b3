// The synth as a host sees it: MIDI messages as devices send them, events acting at
// their own frame, voices that end once they can no longer sound, and the frame rate
// of the device.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/engine/SynthFixture.h"
#include "engine/MidiEvent.h"

namespace {

TEST(Midi, DecodesWhatDevicesSend) {
  struct {
    uint8_t status, data1, data2;
    bool played;
    midi_event::kind_t kind;
    uint8_t channel;
  } const cases[] = {
      {0x90, 60, 100, true, midi_event::kNoteOn, 0},
      {0x9F, 60, 0, true, midi_event::kNoteOff, 15},  // the usual note-off
      {0x83, 60, 64, true, midi_event::kNoteOff, 3},
      {0xB0, 1, 90, true, midi_event::kControl, 0},
      {0xB5, 120, 0, true, midi_event::kAllSoundOff, 5},
      {0xB0, 123, 0, true, midi_event::kAllNotesOff, 0},
      {0xB0, 121, 0, true, midi_event::kControl, 0},
      {0xE0, 0, 64, true, midi_event::kPitchBend, 0},
      {0xCA, 5, 0, true, midi_event::kProgram, 10},
      {0xC0, 5, 200, true, midi_event::kProgram, 0},  // one data byte: what follows is not read
      {0xA0, 60, 10, false, {}, 0},                   // pressure
      {0xF8, 0, 0, false, {}, 0},                     // clock
      {0x60, 0, 0, false, {}, 0},                     // not a status byte
      {0x90, 200, 1, false, {}, 0},                   // not a data byte
  };
  for (const auto& c : cases) {
    midi_event e;
    ASSERT_EQ(DecodeMidi(c.status, c.data1, c.data2, &e), c.played) << std::hex << int(c.status);
    if (!c.played) continue;
    EXPECT_EQ(e.kind, c.kind) << std::hex << int(c.status);
    EXPECT_EQ(e.channel, c.channel);
    EXPECT_EQ(e.data1, c.data1);
  }
}

// A radius of 1 held while the key is down, so a note sounds at once.
void Audible(SynthRig& s) {
  SetPoints(s.ax, {{0, false, 1}});
  SetPoints(s.ay, {{0, false, 1}});
}

// An event given with a period acts exactly at its frame: the output equals a render
// split at that frame with the event applied in between.
TEST(Synth, EventsActAtTheirOwnFrame) {
  for (uint32_t frame : {0u, 1u, 15u, 16u, 37u, 63u}) {
    SynthRig a, b;
    Audible(a);
    Audible(b);
    a.synth.SetVoiceLimit(4);
    b.synth.SetVoiceLimit(4);
    a.On(50);
    b.On(50);
    const midi_event events[] = {{frame, midi_event::kNoteOn, 0, 69, 100}, {frame, midi_event::kControl, 0, 7, 127}};
    std::vector<float> got(64), want(64);
    a.synth.Render(got.data(), 64, events, 2);
    b.synth.Render(want.data(), frame);
    b.synth.NoteOn(0, 69, 100);
    b.synth.ControlChange(0, 7, 127);
    b.synth.Render(want.data() + frame, 64 - frame);
    EXPECT_EQ(got, want) << frame;
    EXPECT_EQ(a.synth.CountVox(), 2);
    EXPECT_EQ(float(a.controllers[7]), 1.0f);
  }
}

TEST(Synth, PeriodEventsHonourTheChannelFilterAndActAfterTheEnd) {
  SynthRig s;
  Audible(s);
  s.synth.SetVoiceLimit(4);
  s.synth.SetChannel(2);
  const midi_event events[] = {{5, midi_event::kNoteOn, 1, 60, 100},
                               {6, midi_event::kNoteOn, 2, 62, 100},
                               {99, midi_event::kNoteOn, 2, 64, 100}};  // past the period
  std::vector<float> out(32);
  s.synth.Render(out.data(), 32, events, 3);
  EXPECT_EQ(s.SlotOf(60), -1);
  EXPECT_NE(s.SlotOf(62), -1);
  EXPECT_NE(s.SlotOf(64), -1);                                        // acted at the end, not dropped
  const midi_event off[] = {{0, midi_event::kAllSoundOff, 9, 0, 0}};  // any channel
  std::vector<float> fade(s.synth.FrameRate() * 0.006f);
  s.synth.Render(fade.data(), uint32_t(fade.size()), off, 1);
  EXPECT_EQ(s.synth.CountVox(), 0);
}

// A released voice ends once it cannot sound any more; one that still moves, or is
// still heard, keeps its slot.
TEST(Synth, VoiceEndsOnlyWhenItCanNoLongerSound) {
  struct {
    const char* name;
    std::vector<EnvPoint> radius;  // both radii
    std::vector<EnvPoint> rate;    // both centre rates
    float rateVel;                 // a velocity term of the rate
    bool release;
    bool ends;
  } const cases[] = {
      {"still orbit", {{0, false, 1}, {0.05f, true, 0}}, {{0, false, 0}}, 0, true, true},
      {"held key", {{0, false, 1}, {0.05f, true, 0}}, {{0, false, 0}}, 0, false, false},
      {"radius stays open", {{0, false, 1}, {0.05f, true, 0.3f}}, {{0, false, 0}}, 0, true, false},
      {"radius without release holds", {{0, false, 1}}, {{0, false, 0}}, 0, true, false},
      {"centre drifts by envelope", {{0, false, 1}, {0.05f, true, 0}}, {{0, false, 0.1f}}, 0, true, false},
      {"centre drifts by velocity", {{0, false, 1}, {0.05f, true, 0}}, {{0, false, 0}}, 0.2f, true, false},
      {"release not over yet", {{0, false, 1}, {5.0f, true, 0}}, {{0, false, 0}}, 0, true, false},
  };
  for (const auto& c : cases) {
    SynthRig s;
    for (EnvData* e : {&s.ax, &s.ay}) {
      e->DeleteAllPoints();
      for (const EnvPoint& p : c.radius) e->AddPoint(new EnvPoint(p));
      e->ProduceCalcPts();
    }
    for (EnvData* e : {&s.dcxdt, &s.dcydt}) {
      e->DeleteAllPoints();
      for (const EnvPoint& p : c.rate) e->AddPoint(new EnvPoint(p));
      e->ProduceCalcPts();
    }
    s.params.dcxdt.vel = c.rateVel;
    s.On(57);
    s.Render(4410);
    if (c.release) s.Off(57);
    // (Less than the second after which a voice nobody hears ends anyway.)
    const std::vector<float> out = s.Render(44100 * 9 / 10);
    EXPECT_EQ(s.synth.CountVox(), c.ends ? 0 : 1) << c.name;
    EXPECT_EQ(s.synth.EndedVoices(), c.ends ? 1u : 0u) << c.name;
    if (c.ends) {
      // It went only once its output had died away under the silence level.
      EXPECT_EQ(out.back(), 0.0f) << c.name;
      EXPECT_LT(std::fabs(s.voices.slot[0].lastout), Renderer::kSilence) << c.name;
    }
  }
}

// A free slot again: the ended voice no longer counts against the limit.
TEST(Synth, EndedVoiceFreesItsSlot) {
  SynthRig s;
  SetPoints(s.ax, {{0, false, 1}, {0.01f, true, 0}});
  SetPoints(s.ay, {{0, false, 1}, {0.01f, true, 0}});
  s.synth.SetVoiceLimit(1);
  s.On(60);
  s.Off(60);
  s.Render(44100);
  EXPECT_EQ(s.synth.CountVox(), 0);
  s.On(64);
  EXPECT_EQ(s.synth.CountVox(), 1);
  EXPECT_EQ(s.SlotOf(64), 0);
}

// Zero crossings per second of the rendered signal, from the middle of a render.
double MeasuredHz(const std::vector<float>& x, double rate) {
  int crossings = 0;
  const size_t from = x.size() / 4;
  for (size_t i = from + 1; i < x.size(); ++i) crossings += (x[i - 1] < 0) != (x[i] < 0);
  return crossings / 2.0 / (double(x.size() - from) / rate);
}

// At every device rate a note sounds at its own pitch and its filter keeps the same
// corner: the poles follow the rate, and at 44.1 kHz stay what they always were.
TEST(Synth, NotesSoundTheSameAtEveryRate) {
  for (float rate : {44100.0f, 48000.0f, 96000.0f}) {
    SynthRig s;
    s.synth.SetFrameRate(rate);
    SetPoints(s.ax, {{0, false, 1}});
    SetPoints(s.ay, {{0, false, 1}});
    s.synth.SetFunction([](float x, float) { return x; });  // the orbit's cosine
    s.On(69);
    const voice& v = s.voices.slot[s.SlotOf(69)];
    const float k = float(std::log(2.0) * 440.0 / double(rate));
    EXPECT_EQ(float(v.pole1), float(std::exp(-double(k)))) << rate;
    EXPECT_NEAR(MeasuredHz(s.Render(uint32_t(rate)), rate), 440.0, 1.0) << rate;
  }
}

// A device's output is limited to full scale; an offline render keeps every value.
TEST(Synth, LimiterClampsToFullScale) {
  for (bool limiter : {false, true}) {
    SynthRig s;
    s.synth.SetLimiter(limiter);
    SetPoints(s.ax, {{0, false, 1}});
    SetPoints(s.ay, {{0, false, 1}});
    s.synth.SetFunction([](float x, float) { return 40.0f * x; });
    s.On(69);
    float peak = 0;
    for (float x : s.Render(4410)) peak = std::max(peak, std::fabs(x));
    if (limiter) {
      EXPECT_EQ(peak, 1.0f);
      EXPECT_GT(s.synth.ClippedRenders(), 0u);
    } else {
      EXPECT_GT(peak, 10.0f);
      EXPECT_EQ(s.synth.ClippedRenders(), 0u);
    }
  }
}

TEST(Synth, NothingToRenderClearsTheOutput) {
  SynthRig s;
  std::vector<float> out(300, 1.0f);
  s.synth.Render(out.data(), 300);
  for (float x : out) ASSERT_EQ(x, 0.0f);
}

}  // namespace
