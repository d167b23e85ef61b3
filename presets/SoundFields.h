// The one table of the fields of the sheet that documents know: their order, their
// element names in documents and the record members they set. Any thread (constants
// and pure functions).
#pragma once

#include "sys/Status.h"
#include "engine/relaxed.h"

struct sound_param;

// The text fields a document knows. The six coefficient groups come first, five
// fields each in record order (env/one, vel, key, ctl, ctlnum).
enum preset_field : int32 {
  kNoField = -1,
  kGroupFieldCount = 30,
  kFxField = kGroupFieldCount,
  kFyField,
  kExpressionField,
  kDisplayWidthField,
  kLinkFunctionXField,
  kLinkFunctionYField,
  kLinkScreenXField,
  kLinkScreenYField,
  kSampleFrequencyField,
  kPresetFieldCount
};

// The coefficient groups in document order, and the envelopes of the first four.
enum preset_group : int32 { kDcxdtGroup, kDcydtGroup, kAxGroup, kAyGroup, kCx0Group, kCy0Group, kGroupCount };
constexpr int32 kEnvelopeCount = 4;

constexpr preset_field GroupField(int32 group, int32 index) { return preset_field(group * 5 + index); }

// Element names: the groups, and each group's five coefficients in the document
// (the first is "env" in the four enveloped groups, ax and ay included, "one" in the
// start-centre groups).
extern const char* const kGroupNames[kGroupCount];
const char* CoefficientName(int32 group, int32 index);

// The record member a real-valued field sets (null for the other fields), and the
// controller number a controller field sets (null likewise).
relaxed<float>* RealMember(sound_param& params, preset_field field);
relaxed<int32>* ControllerMember(sound_param& params, preset_field field);

// Author names a document carries, and the name an edit puts back.
extern const char kDefaultAuthor[];
extern const char kKvoVersion[];

// The pitch-bend range of a sound whose document names none, in semitones.
constexpr float kDefaultBendRange = 2.0f;

// How many times the output rate a sound's voices are rendered at before the mix is
// brought down to it: 1 (not at all), 2, 4 or 8. A sound whose document names none
// renders at the output rate.
constexpr int32 kDefaultOversample = 1;
// Whether factor is one a sound may have.
constexpr bool IsOversampleFactor(int32 factor) { return factor == 1 || factor == 2 || factor == 4 || factor == 8; }
// The alert for a document's factor that is none of them.
extern const char kOversampleAlert[];

// The text of a field in a fresh sheet.
const char* InitialFieldText(preset_field field);
