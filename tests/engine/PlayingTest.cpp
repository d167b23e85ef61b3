// What a keyboard player uses: the pitch wheel and its range, the sustain pedal,
// all-sound-off's fade, program changes, and tunings from Scala files. Frequencies are
// measured from renders.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/engine/SynthFixture.h"
#include "engine/Tuning.h"

namespace {

// The orbit's x: a voice then sounds a sine at the orbit frequency.
float OrbitX(float x, float) { return x; }

void SineSound(SynthRig& s) {
  s.synth.SetFunction(OrbitX);
  SetPoints(s.ax, {{0, false, 1}});
  SetPoints(s.ay, {{0, false, 1}});
  s.params.fx = 1.0f;
  s.params.fy = 1.0f;
  s.synth.SetVoiceLimit(4);
}

// The frequency of a steady tone from its rising zero crossings (interpolated).
double Frequency(const std::vector<float>& x, size_t from, double rate) {
  double first = -1, last = -1;
  int crossings = 0;
  for (size_t i = from + 1; i < x.size(); ++i) {
    if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
      const double t = double(i - 1) + double(-x[i - 1]) / double(x[i] - x[i - 1]);
      if (first < 0) first = t;
      last = t;
      ++crossings;
    }
  }
  return crossings < 2 ? 0.0 : rate * (crossings - 1) / (last - first);
}

std::vector<float> RenderFor(SynthRig& s, double seconds) { return s.Render(uint32_t(seconds * 44100)); }

}  // namespace

TEST(PitchBend, BendsTheChannelsVoicesByTheRange) {
  struct {
    int32_t bend;
    float range;       // SetBendRange, or <0 for the default
    int rpnSemitones;  // set by RPN 0 on the channel, or <0
    double hz;
  } const cases[] = {
      {8191, -1, -1, 493.88},                           // + 2 semitones by default
      {-8192, -1, -1, 392.00},                          // - 2
      {0, -1, -1, 440.0},      {4096, -1, -1, 466.16},  // half the wheel, one semitone
      {8191, 12, -1, 880.0},                            // a sound's range of an octave
      {-8192, 2, 7, 293.66},                            // RPN 0: seven semitones down
      {8191, 0, -1, 440.0},                             // range 0: the wheel does nothing
  };
  for (const auto& c : cases) {
    SynthRig s;
    SineSound(s);
    if (c.range >= 0) s.synth.SetBendRange(c.range);
    if (c.rpnSemitones >= 0) {
      s.synth.ControlChange(0, 101, 0);
      s.synth.ControlChange(0, 100, 0);
      s.synth.ControlChange(0, 6, uint8_t(c.rpnSemitones));
      s.synth.ControlChange(0, 38, 0);
    }
    s.On(69);
    s.synth.PitchBend(0, c.bend);
    const std::vector<float> out = RenderFor(s, 1.0);
    EXPECT_NEAR(Frequency(out, 4410, 44100), c.hz, c.hz * 0.0005) << c.bend << " range " << c.range;
  }
}

TEST(PitchBend, OnlyItsChannelAndNewNotesStartBent) {
  SynthRig s;
  SineSound(s);
  s.synth.PitchBend(1, 8191);  // channel 2 bent before its note
  s.On(69, 100, 1);
  s.Apply();
  EXPECT_EQ(s.voices.slot[0].bend, s.voices.BendRatio(1));  // no glide at the start
  s.On(57, 100, 0);                                         // channel 1 unbent: 220 Hz
  std::vector<float> out = RenderFor(s, 0.5);
  EXPECT_EQ(s.voices.slot[1].bend, 1.0);
  EXPECT_NEAR(s.voices.slot[0].bend, std::exp2(2.0 / 12.0), 1e-12);
  // Note-offs still match by key whatever their channel.
  s.Off(69, 5);
  EXPECT_TRUE(s.voices.slot[0].released);
}

// A wheel that moves glides across the next step instead of jumping at its start: the
// phase advances by the ramped increments, sample k by inc * (r0 + (r1 - r0) (k+1)/16),
// and the voice ends the step at the new ratio.
TEST(PitchBend, GlidesAcrossTheStep) {
  SynthRig s;
  SineSound(s);
  s.On(69);
  s.Render(16);
  const double before = s.voices.slot[0].phasex;
  const double inc = 6.28318530718 * 1.0 * double(s.voices.slot[0].freq) / 44100.0;
  s.synth.PitchBend(0, 8191);
  s.Render(16);
  const double r1 = std::exp2(2.0 / 12.0);
  const double glided = inc * (16.0 + (r1 - 1.0) * 8.5);
  EXPECT_NEAR(s.voices.slot[0].phasex - before, glided, 1e-9);
  EXPECT_GT(std::fabs(glided - inc * 16.0 * r1), 1e-3);  // what a jump would give is far off
  EXPECT_EQ(s.voices.slot[0].bend, s.voices.BendRatio(0));
  const double mid = s.voices.slot[0].phasex;
  s.Render(16);  // held: the full ratio every sample
  EXPECT_NEAR(s.voices.slot[0].phasex - mid, inc * 16.0 * r1, 1e-9);
}

// Pedal and key sequences: which notes are released after each step.
TEST(SustainPedal, HoldsNoteOffsUntilItLifts) {
  enum op_kind { kOn, kOff, kPedal, kAllOff, kCheck };
  struct op {
    op_kind kind;
    int value;             // note, or the pedal value
    const char* released;  // kCheck: for notes 60, 62, 64: 'h' held, 'r' released, '-' silent
    int channel = 0;
  };
  struct {
    const char* name;
    std::vector<op> ops;
  } const cases[] = {
      {"note-off without the pedal releases", {{kOn, 60, ""}, {kOff, 60, ""}, {kCheck, 0, "r--"}}},
      {"the pedal holds a note-off until it lifts",
       {{kOn, 60, ""}, {kPedal, 127, ""}, {kOff, 60, ""}, {kCheck, 0, "h--"}, {kPedal, 0, ""}, {kCheck, 0, "r--"}}},
      {"64 is down, 63 is up",
       {{kPedal, 64, ""}, {kOn, 60, ""}, {kOff, 60, ""}, {kCheck, 0, "h--"}, {kPedal, 63, ""}, {kCheck, 0, "r--"}}},
      {"lifting releases only the keys that are up",
       {{kPedal, 127, ""}, {kOn, 60, ""}, {kOn, 62, ""}, {kOff, 60, ""}, {kPedal, 0, ""}, {kCheck, 0, "rh-"}}},
      {"a note struck while the pedal is down is held too",
       {{kOn, 60, ""},
        {kPedal, 127, ""},
        {kOn, 62, ""},
        {kOff, 62, ""},
        {kOff, 60, ""},
        {kCheck, 0, "hh-"},
        {kPedal, 0, ""},
        {kCheck, 0, "rr-"}}},
      {"striking a held note again starts it again, then the key decides",
       {{kPedal, 127, ""},
        {kOn, 60, ""},
        {kOff, 60, ""},
        {kOn, 60, ""},
        {kCheck, 0, "h--"},
        {kPedal, 0, ""},
        {kCheck, 0, "h--"},
        {kOff, 60, ""},
        {kCheck, 0, "r--"}}},
      {"all notes off releases pedal-held notes",
       {{kPedal, 127, ""}, {kOn, 60, ""}, {kOn, 62, ""}, {kOff, 60, ""}, {kAllOff, 0, ""}, {kCheck, 0, "rr-"}}},
      {"another channel's pedal holds nothing",
       {{kPedal, 127, "", 1}, {kOn, 60, ""}, {kOff, 60, ""}, {kCheck, 0, "r--"}}},
      {"a pedal lifting on another channel releases nothing",
       {{kPedal, 127, ""}, {kOn, 60, ""}, {kOff, 60, ""}, {kPedal, 0, "", 1}, {kCheck, 0, "h--"}}},
  };
  for (const auto& c : cases) {
    SynthRig s;
    s.synth.SetVoiceLimit(8);
    int step = 0;
    for (const op& o : c.ops) {
      switch (o.kind) {
        case kOn:
          s.On(uint8_t(o.value), 100, uint8_t(o.channel));
          break;
        case kOff:
          s.Off(uint8_t(o.value), uint8_t(o.channel));
          break;
        case kPedal:
          s.synth.ControlChange(uint8_t(o.channel), 64, uint8_t(o.value));
          s.Apply();
          break;
        case kAllOff:
          s.synth.AllNotesOff();
          s.Apply();
          break;
        case kCheck:
          for (int k = 0; k < 3; ++k) {
            const int slot = s.SlotOf(uint8_t(60 + 2 * k));
            const char got = slot < 0 ? '-' : s.voices.slot[slot].released ? 'r' : 'h';
            EXPECT_EQ(got, o.released[k]) << c.name << ", check " << step << ", note " << 60 + 2 * k;
          }
          ++step;
          break;
      }
    }
    // The pedal stays a controller source.
    EXPECT_GE(s.controllers[64], 0.0f) << c.name;
  }
  SynthRig s;
  s.synth.ControlChange(0, 64, 127);
  s.Apply();
  EXPECT_EQ(s.controllers[64], 1.0f);
}

// All-sound-off and panic fade every voice out within about 5 ms, without a step.
TEST(AllSoundOff, FadesWithinFiveMilliseconds) {
  for (bool panic : {false, true}) {
    SynthRig s;
    SineSound(s);
    s.On(69);
    s.On(76);
    std::vector<float> out = RenderFor(s, 0.2);
    float peak = 0;
    for (float x : out) peak = std::max(peak, std::fabs(x));
    if (panic) {
      s.synth.Panic();
    } else {
      s.synth.AllSoundOff();
    }
    float prev = out.back();
    const std::vector<float> tail = RenderFor(s, 0.01);
    float largestStep = 0;
    for (float x : tail) {
      largestStep = std::max(largestStep, std::fabs(x - prev));
      prev = x;
    }
    // The tone's own slope is at most 2 pi 659 Hz / 44100 of its peak per sample.
    EXPECT_LT(largestStep, peak * 2 * M_PI * 660 / 44100 * 1.1) << panic;
    const size_t fadeFrames = size_t(44100 * 0.005);
    for (size_t i = fadeFrames + 1; i < tail.size(); ++i) ASSERT_EQ(tail[i], 0.0f) << panic << " at " << i;
    float early = 0;
    for (size_t i = 0; i < fadeFrames / 4; ++i) early = std::max(early, std::fabs(tail[i]));
    EXPECT_GT(early, peak * 0.3f) << "a fade, not a cut";
    EXPECT_EQ(s.synth.CountVox(), 0);
  }
}

TEST(ProgramChange, IsPublishedForTheHost) {
  SynthRig s;
  uint64_t seen = 0;
  int32_t program = -1;
  EXPECT_FALSE(s.synth.TakeProgramChange(&program, &seen));
  s.synth.ProgramChange(0, 5);
  ASSERT_TRUE(s.synth.TakeProgramChange(&program, &seen));
  EXPECT_EQ(program, 5);
  EXPECT_FALSE(s.synth.TakeProgramChange(&program, &seen));
  // Two before the host looks: the latest wins. Another channel's is filtered.
  s.synth.SetChannel(0);
  s.synth.ProgramChange(0, 7);
  s.synth.ProgramChange(3, 9);
  const midi_event atFrame[] = {{10, midi_event::kProgram, 0, 8, 0}};
  std::vector<float> out(32);
  s.synth.Render(out.data(), 32, atFrame, 1);
  ASSERT_TRUE(s.synth.TakeProgramChange(&program, &seen));
  EXPECT_EQ(program, 8);
  // A second poller keeps its own count.
  uint64_t other = 0;
  EXPECT_TRUE(s.synth.TakeProgramChange(&program, &other));
}

// The controller a host may learn: the latest accepted, on the channel the synth
// listens to, at once or at its frame in a render.
TEST(ControlChange, TheLatestAcceptedIsPublishedForTheHost) {
  SynthRig s;
  uint64_t seen = 0;
  int32_t controller = -1;
  EXPECT_FALSE(s.synth.TakeControlChange(&controller, &seen));
  s.synth.ControlChange(2, 74, 10);
  ASSERT_TRUE(s.synth.TakeControlChange(&controller, &seen));
  EXPECT_EQ(controller, 74);
  s.synth.ControlChange(2, 74, 10);  // the same message again is news too
  ASSERT_TRUE(s.synth.TakeControlChange(&controller, &seen));
  EXPECT_FALSE(s.synth.TakeControlChange(&controller, &seen));
  s.synth.SetChannel(0);
  s.synth.ControlChange(3, 1, 64);  // another channel's: not heard
  EXPECT_FALSE(s.synth.TakeControlChange(&controller, &seen));
  const midi_event atFrame[] = {{10, midi_event::kControl, 0, 7, 100}, {20, midi_event::kControl, 0, 11, 90}};
  std::vector<float> out(32);
  s.synth.Render(out.data(), 32, atFrame, 2);
  ASSERT_TRUE(s.synth.TakeControlChange(&controller, &seen));
  EXPECT_EQ(controller, 11);
}

// ---- Tunings

TEST(Tuning, NineteenEqualStepsGiveTheirRatios) {
  std::string text = "! 19-edo.scl\n!\n19 equal steps to the octave\n 19\n!\n";
  for (int i = 1; i <= 19; ++i) text += i == 19 ? "2/1\n" : std::to_string(1200.0 * i / 19) + "\n";
  scala_scale scale;
  std::string error;
  ASSERT_TRUE(ParseScala(text, &scale, &error)) << error;
  EXPECT_EQ(scale.description, "19 equal steps to the octave");
  ASSERT_EQ(scale.ratios.size(), 19u);
  tuning_table table;
  ASSERT_TRUE(BuildTuning(scale, keyboard_map{}, &table, &error)) << error;
  EXPECT_NEAR(table.freq[60], 261.6256, 1e-3);  // the default mapping
  for (int note = 40; note < 100; ++note)
    EXPECT_NEAR(table.freq[note + 1] / table.freq[note], std::exp2(1.0 / 19), 1e-6) << note;
  EXPECT_NEAR(table.freq[79] / table.freq[60], 2.0, 1e-6);

  // And the synth plays them: note 61 a nineteenth of an octave over note 60.
  SynthRig s;
  SineSound(s);
  s.synth.SetTuning(&table);
  s.On(61);
  EXPECT_NEAR(Frequency(RenderFor(s, 1.0), 4410, 44100), 261.6256 * std::exp2(1.0 / 19), 0.15);
}

TEST(Tuning, KeyboardMapPutsTheReferenceNoteOnItsFrequency) {
  const char* scl = "just major\n7\n9/8\n5/4\n4/3\n3/2\n5/3\n15/8\n2/1\n";
  const char* kbm =
      "! a white-key map: seven degrees on the white keys, the black keys silent\n"
      "12\n0\n127\n60\n60\n261.63\n7\n"
      "0\nx\n1\nx\n2\n3\nx\n4\nx\n5\nx\n6\n";
  scala_scale scale;
  keyboard_map map;
  std::string error;
  ASSERT_TRUE(ParseScala(scl, &scale, &error)) << error;
  ASSERT_TRUE(ParseKeyboardMap(kbm, &map, &error)) << error;
  tuning_table table;
  ASSERT_TRUE(BuildTuning(scale, map, &table, &error)) << error;
  EXPECT_FLOAT_EQ(table.freq[60], 261.63f);
  EXPECT_FLOAT_EQ(table.freq[67], float(261.63 * 1.5));  // G: the fifth
  EXPECT_FLOAT_EQ(table.freq[64], float(261.63 * 1.25));
  EXPECT_FLOAT_EQ(table.freq[72], float(261.63 * 2));
  EXPECT_FLOAT_EQ(table.freq[59], float(261.63 * 15 / 16));
  EXPECT_EQ(table.freq[61], 0.0f);  // unmapped

  SynthRig s;
  SineSound(s);
  s.synth.SetTuning(&table);
  s.On(60);
  s.On(61);  // silent: not even a voice
  EXPECT_EQ(s.synth.CountVox(), 1);
  EXPECT_NEAR(Frequency(RenderFor(s, 1.0), 4410, 44100), 261.63, 0.1);
}

TEST(Tuning, WithoutATableTheFrequenciesAreTodays) {
  SynthRig s;
  scala_scale scale;
  std::string error;
  ASSERT_TRUE(ParseScala("twelve\n1\n2/1\n", &scale, &error));
  tuning_table table;
  ASSERT_TRUE(BuildTuning(scale, keyboard_map{}, &table, &error));
  s.synth.SetTuning(&table);
  EXPECT_TRUE(s.synth.HasTuning());
  s.synth.SetTuning(nullptr);
  EXPECT_FALSE(s.synth.HasTuning());
  s.synth.SetVoiceLimit(20);
  for (uint8_t note : {0, 21, 60, 69, 81, 127}) {
    s.On(note);
    const float l = float(std::log(2.0) / 12.0);
    const float want = 440.0f * std::exp(l * float(int(note) - 69));
    EXPECT_EQ(s.voices.slot[s.SlotOf(note)].freq, want) << int(note);
    EXPECT_EQ(EqualTemperedFrequency(note), want);
  }
}

TEST(Tuning, MalformedFilesNameTheLine) {
  struct {
    const char* text;
    bool keymap;
    const char* error;
  } const cases[] = {
      {"", false, "line 1: the description line is missing"},
      {"! only a comment\n", false, "line 2: the description line is missing"},
      {"desc\n", false, "line 2: the number of pitches is missing"},
      {"desc\nseven\n", false, "line 2:"},
      {"desc\n0\n", false, "line 2:"},
      {"desc\n3\n100.0\n!\n3/2\n", false, "line 6: the scale ends after 2 of its 3 pitches"},
      {"desc\n2\n100.0\nabc\n", false, "line 4: \"abc\" is not a ratio"},
      {"desc\n2\n3/0\n2/1\n", false, "line 3: the ratio 3/0 is not positive"},
      {"desc\n2\n1.2.3\n2/1\n", false, "line 3: \"1.2.3\" is not a number of cents"},
      {"desc\n1\n-2/1\n", false, "line 3: the ratio -2/1 is not positive"},
      {"12\n0\n127\n60\n69\n", true, "line 6: the reference frequency is missing"},
      {"12\n0\n200\n60\n69\n440\n12\n", true, "line 3: the last note must be a MIDI note"},
      {"0\n0\n127\n60\n69\nloud\n12\n", true, "line 6: \"loud\" is not a frequency"},
      {"2\n0\n127\n60\n69\n440.0\n12\n0\n?\n", true, "line 9: \"?\" is not a scale degree or x"},
  };
  for (const auto& c : cases) {
    std::string error;
    scala_scale scale;
    keyboard_map map;
    const bool ok = c.keymap ? ParseKeyboardMap(c.text, &map, &error) : ParseScala(c.text, &scale, &error);
    EXPECT_FALSE(ok) << c.text;
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << "got \"" << error << "\" for:\n" << c.text;
  }
  // Unmapped reference note.
  scala_scale scale;
  keyboard_map map;
  std::string error;
  ASSERT_TRUE(ParseScala("d\n1\n2/1\n", &scale, &error));
  ASSERT_TRUE(ParseKeyboardMap("2\n0\n127\n60\n61\n440.0\n1\n0\nx\n", &map, &error)) << error;
  tuning_table table;
  EXPECT_FALSE(BuildTuning(scale, map, &table, &error));
  EXPECT_EQ(error, "the reference note 61 is not mapped");
  // Windows line ends, blank lines in the map, trailing words after a pitch.
  ASSERT_TRUE(ParseScala("d\r\n2\r\n 701.955 fifth\r\n2/1 octave\r\n", &scale, &error)) << error;
  EXPECT_NEAR(scale.ratios[0], 1.5, 1e-6);
}
