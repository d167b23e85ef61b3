// Note start, release and the slot rules of the MIDI consumer, applied as the audio
// thread applies them.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/engine/SynthFixture.h"

namespace {

TEST(NoteStart, FrequencyOfNotes) {
  struct Case {
    uint8_t note;
    double hz;
  } cases[] = {{69, 440.0}, {81, 880.0}, {60, 261.6256}, {57, 220.0}, {0, 8.17580}, {127, 12543.85}};
  for (const Case& c : cases) {
    SynthRig s;
    s.On(c.note);
    const int slot = s.SlotOf(c.note);
    ASSERT_GE(slot, 0);
    EXPECT_NEAR(s.voices.slot[slot].freq, c.hz, c.hz * 2e-6) << int(c.note);
  }
}

TEST(NoteStart, FillsTheSlot) {
  SynthRig s;
  s.params.cx0.one = 0.5f;
  s.params.cx0.vel = 1.0f;
  s.params.cy0.key = 2.0f;
  s.params.cy0.ctl = 1.0f;
  s.params.cy0.ctlnum = 127;  // the last entry of the controller array
  s.synth.ControlChange(0, 127, 127);
  s.On(69, 127);
  const voice& v = s.voices.slot[0];
  ASSERT_TRUE(v.active);
  EXPECT_FALSE(v.released);
  EXPECT_EQ(v.velocity, 1.0f);
  EXPECT_EQ(v.keypos, 69.0f / 127.0f);
  EXPECT_FLOAT_EQ(float(v.cx), 1.5f);
  EXPECT_FLOAT_EQ(float(v.cy), 2.0f * 69.0f / 127.0f + 1.0f);
  EXPECT_EQ(v.time, 0.0);
  EXPECT_EQ(v.phasex, 0.0);
  EXPECT_EQ(v.phasey, 0.0);
  const double k = std::log(2.0) * 440.0 / 44100.0;
  EXPECT_NEAR(v.pole1, std::exp(-k), 1e-7);
  EXPECT_NEAR(v.pole2, std::exp(-2 * k), 1e-7);
  EXPECT_NEAR(v.mix, (1 - v.pole1) * (1 - v.pole2) / (v.pole1 - v.pole2), 1e-5);
}

// With the start value f0 at the first orbit point, the first output of a note is 0,
// in a fresh slot as in a reused one: the voice it takes over goes on beside it,
// fading (so the sum goes on from the old output without a step).
TEST(NoteStart, FilterPresetsAvoidASteps) {
  SynthRig s, kept;
  for (SynthRig* r : {&s, &kept}) {
    SetPoints(r->ax, {{0, false, 0.5f}});
    SetPoints(r->ay, {{0, false, 0.5f}});
    r->params.cx0.one = 0.3f;
    r->params.cy0.one = 0.8f;
    r->On(60);
    EXPECT_NEAR(r->Render(1)[0], 0.0f, 1e-6f);
    ASSERT_NE(r->Render(199).back(), 0.0f);
  }
  s.params.cx0.one = -0.6f;  // the restarted note reads another point
  s.On(60);                  // same held key: restarted in its slot
  const float fadeFrames = float(s.voices.FadeFrames());
  const std::vector<float> restarted = s.Render(2), old = kept.Render(2);
  // The first sample: the old voice one step into its fade, the new one at 0.
  EXPECT_NEAR(restarted[0], old[0] * (fadeFrames - 1) / fadeFrames, 1e-5f);
  EXPECT_EQ(s.synth.CountVox(), 1) << "the fading tail is no voice";
}

TEST(NoteStart, VelocityZeroStartsAVoice) {
  SynthRig s;
  s.On(64, 0);
  const int slot = s.SlotOf(64);
  ASSERT_GE(slot, 0);
  EXPECT_EQ(s.voices.slot[slot].velocity, 0.0f);
  EXPECT_FALSE(s.voices.slot[slot].released);
}

TEST(NoteRelease, CapturesEnvelopeValuesAndRestartsTime) {
  SynthRig s;
  SetPoints(s.ax, {{0, false, 0}, {1, false, 1}});
  SetPoints(s.dcydt, {{0, false, -1}, {2, false, 1}});
  s.synth.SetVoiceLimit(3);
  s.On(60);
  s.Age(0, 0.5);
  s.Off(60);
  const voice& v = s.voices.slot[0];
  EXPECT_TRUE(v.active);
  EXPECT_TRUE(v.released);
  EXPECT_EQ(v.time, 0.0);
  EXPECT_FLOAT_EQ(v.relval[0], 0.0f);
  EXPECT_FLOAT_EQ(v.relval[1], -0.5f);
  EXPECT_FLOAT_EQ(v.relval[2], 0.5f);
  EXPECT_FLOAT_EQ(v.relval[3], 0.0f);

  s.Off(61);  // no held voice of this key: nothing changes
  s.Off(60);  // already released: not released again
  EXPECT_FLOAT_EQ(v.relval[2], 0.5f);
  EXPECT_EQ(s.voices.CountVox(), 1);
}

TEST(SlotRules, LimitOneStealsButSameKeyRestarts) {
  SynthRig s;  // the consumer starts with the limit 1
  s.On(60);
  s.Age(0, 1.0);
  s.On(60);  // same held key
  EXPECT_EQ(s.voices.CountVox(), 1);
  EXPECT_EQ(s.voices.slot[0].time, 0.0);
  s.On(62);  // steals the only slot
  EXPECT_EQ(s.voices.CountVox(), 1);
  EXPECT_EQ(s.SlotOf(62), 0);
  EXPECT_EQ(s.SlotOf(60), -1);
}

TEST(SlotRules, FourthNoteTakesReleasedFirstThenOldestHeld) {
  SynthRig s;
  s.synth.SetVoiceLimit(3);
  s.On(60);
  s.On(62);
  s.On(64);
  s.Age(0, 5.0);
  s.Age(1, 1.0);
  s.Age(2, 3.0);
  s.On(65);  // the note held longest (slot 0) goes
  EXPECT_EQ(s.SlotOf(65), 0);
  s.Age(0, 9.0);
  s.Off(62);  // slot 1 released (its time restarts at 0)
  s.On(67);   // a released slot goes first, though others were held longer
  EXPECT_EQ(s.SlotOf(67), 1);
  EXPECT_EQ(s.voices.CountVox(), 3);
}

TEST(SlotRules, TiesGoToTheHigherSlot) {
  struct Case {
    bool released;
  } cases[] = {{false}, {true}};
  for (const Case& c : cases) {
    SynthRig s;
    s.synth.SetVoiceLimit(3);
    s.On(60);
    s.On(62);
    s.On(64);
    if (c.released) {
      s.Off(60);
      s.Off(62);
      s.Off(64);
    }
    for (int slot = 0; slot < 3; ++slot) s.Age(slot, slot == 1 ? 0.5 : 2.0);
    s.On(70);
    EXPECT_EQ(s.SlotOf(70), 2) << "released " << c.released;
  }
}

TEST(SlotRules, ReleasedSlotIsNotRestartedBySameKey) {
  SynthRig s;
  s.synth.SetVoiceLimit(4);
  s.On(60);
  s.Off(60);
  s.On(60);  // a free slot while below the limit
  EXPECT_EQ(s.voices.CountVox(), 2);
  EXPECT_TRUE(s.voices.slot[0].released);
  EXPECT_FALSE(s.voices.slot[1].released);
  EXPECT_EQ(s.voices.slot[1].keypos, 60.0f / 127.0f);
}

TEST(SlotRules, FreeSlotIsTheLowestInactive) {
  SynthRig s;
  s.synth.SetVoiceLimit(20);
  for (uint8_t n = 40; n < 45; ++n) s.On(n);
  s.voices.slot[1].active = false;  // as after a removal
  s.voices.slot[3].active = false;
  s.On(50);
  EXPECT_EQ(s.SlotOf(50), 1);
}

TEST(SlotRules, TwentyVoicesNeverExceedTheLimit) {
  SynthRig s;
  s.synth.SetVoiceLimit(20);
  for (int n = 0; n < 40; ++n) s.On(uint8_t(30 + n));
  EXPECT_EQ(s.voices.CountVox(), 20);
  EXPECT_FALSE(s.voices.slot[20].active);  // the spare slot is left free
}

TEST(ChannelFilter, AcceptsOneChannelOrAll) {
  struct Case {
    int32_t filter;
    uint8_t channel;
    bool heard;
  } cases[] = {{0, 0, true}, {0, 1, false}, {9, 9, true}, {9, 0, false}, {-1, 0, true}, {-1, 15, true}};
  for (const Case& c : cases) {
    SynthRig s;
    s.synth.SetChannel(c.filter);
    EXPECT_EQ(s.synth.Channel(), c.filter);
    s.synth.ControlChange(c.channel, 7, 127);
    s.On(60, 100, c.channel);
    EXPECT_EQ(s.voices.CountVox(), c.heard ? 1 : 0) << c.filter << " " << int(c.channel);
    EXPECT_EQ(float(s.controllers[7]), c.heard ? 1.0f : 0.0f);
  }
  // Note-off is filtered too.
  SynthRig s;
  s.synth.SetChannel(3);
  s.On(60, 100, 3);
  s.Off(60, 4);
  EXPECT_FALSE(s.voices.slot[0].released);
}

// All-notes-off releases every note of every channel, as note-offs would; all-sound-off
// and panic fade every voice out.
TEST(AllNotesOff, ReleasesEveryChannel) {
  SynthRig s;
  s.synth.SetChannel(-1);
  s.synth.SetVoiceLimit(10);
  s.On(60, 100, 0);
  s.On(62, 100, 5);
  s.Age(s.SlotOf(62), 0.5);
  s.Off(60, 0);
  s.synth.SetChannel(2);  // a filter does not protect anyone
  s.synth.AllNotesOff();
  s.Apply();
  ASSERT_EQ(s.voices.CountVox(), 2);  // releasing, not cut
  for (uint8_t note : {60, 62}) {
    const voice& v = s.voices.slot[s.SlotOf(note)];
    EXPECT_TRUE(v.released);
    EXPECT_EQ(v.fadeLeft, 0);
  }
  EXPECT_EQ(s.voices.slot[s.SlotOf(62)].time, 0.0);  // its release starts now
}

TEST(VoiceLimit, LoweringRemovesReleasedFirstOldestFirst) {
  SynthRig s;
  s.synth.SetVoiceLimit(20);
  for (uint8_t n = 60; n < 65; ++n) s.On(n);
  const double ages[5] = {4, 9, 1, 7, 2};
  for (int i = 0; i < 5; ++i) s.Age(i, ages[i]);
  s.Off(62);  // slot 2 released (time 0)
  s.synth.SetVoiceLimit(2);
  s.Apply();
  EXPECT_EQ(s.synth.CountVox(), 2);
  EXPECT_EQ(s.synth.VoiceLimit(), 2);
  // Gone: the released one, then the two held longest (slots 1 and 3).
  EXPECT_TRUE(s.voices.slot[0].active);
  EXPECT_FALSE(s.voices.slot[1].active);
  EXPECT_FALSE(s.voices.slot[2].active);
  EXPECT_FALSE(s.voices.slot[3].active);
  EXPECT_TRUE(s.voices.slot[4].active);
  s.On(70);  // at the limit: steals instead of taking a free slot
  EXPECT_EQ(s.synth.CountVox(), 2);
  s.synth.RemoveOneVoice();
  s.Apply();
  EXPECT_EQ(s.synth.CountVox(), 1);
}

// Limits and notes act in the order they were posted, across the two queues.
TEST(VoiceLimit, ActsInArrivalOrderWithNotes) {
  SynthRig s;
  s.synth.SetVoiceLimit(5);
  s.synth.NoteOn(0, 60, 100);
  s.synth.NoteOn(0, 61, 100);
  s.synth.SetVoiceLimit(1);    // removes one of the two
  s.synth.NoteOn(0, 62, 100);  // then steals the last
  s.synth.SetVoiceLimit(3);
  s.synth.NoteOn(0, 63, 100);
  s.Apply();
  EXPECT_EQ(s.voices.CountVox(), 2);
  EXPECT_GE(s.SlotOf(62), 0);
  EXPECT_GE(s.SlotOf(63), 0);
}

}  // namespace
