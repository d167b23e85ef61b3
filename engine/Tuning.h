// Tunings: a Scala scale (.scl) and an optional keyboard mapping (.kbm) turned into
// the frequency of every MIDI note. Pure text in, table out: the engine reads no
// files; the host reads them (bounded) and hands over the text. Parsing allocates and
// belongs on the window thread (or the one thread of an offline render); the finished
// table goes to the synth with Synth::SetTuning.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A scale as a Scala file gives it: the description line and the pitches of degrees
// 1..n as frequency ratios to degree 0 (the last one is the period, usually 2/1).
struct scala_scale {
  std::string description;
  std::vector<double> ratios;
};

// A keyboard mapping as a .kbm file gives it. `map` holds one scale degree per key of
// the pattern, -1 for a key left unmapped ("x"); an empty map is the linear mapping
// (every key the next degree).
struct keyboard_map {
  int32_t first = 0;  // the first and last MIDI notes to sound
  int32_t last = 127;
  int32_t middle = 60;                     // the note that plays the map's first entry (degree 0)
  int32_t reference = 60;                  // the note whose frequency is given
  double frequency = 261.625565300598635;  // 440 Hz nine equal semitones down
  int32_t octaveDegree = 0;                // the degree one repetition of the pattern spans
  std::vector<int32_t> map;
};

// The frequency of every note; 0 for a note the mapping leaves silent.
struct tuning_table {
  float freq[128] = {};
};

// Parse a Scala scale. On failure *error says what is wrong and names the line
// ("line 4: ..."). Comment lines start with "!"; the first other line is the
// description (it may be empty), the next the number of pitches, then one pitch a
// line: cents when the number has a dot, a ratio "a/b" or a whole number otherwise;
// anything after the number is ignored.
bool ParseScala(std::string_view text, scala_scale* out, std::string* error);

// Parse a keyboard mapping: size, first note, last note, middle note, reference note,
// reference frequency, formal octave degree, then `size` entries (a degree or "x").
// Missing entries at the end are unmapped. Errors name the line as above.
bool ParseKeyboardMap(std::string_view text, keyboard_map* out, std::string* error);

// The table of a scale under a mapping (the default mapping: the linear one, degree 0
// on note 60, note 60 at 261.63 Hz, so a 12-step equal scale puts note 69 at 440 Hz).
// False, with *error, when the scale is empty or the reference note is unmapped. Keys
// outside first..last, unmapped keys, and keys that would sound below 0.01 Hz or above
// 100 kHz stay silent (0).
bool BuildTuning(const scala_scale& scale, const keyboard_map& map, tuning_table* out, std::string* error);

// Today's note frequency, 440 * exp(L * (note - 69)) in single precision with
// L = ln(2) / 12 rounded to float: what a synth without a tuning plays.
float EqualTemperedFrequency(int32_t note);
