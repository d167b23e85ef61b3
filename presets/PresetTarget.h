// The editor state that function and sound documents read and write, as one small
// interface: the editor view implements it over its fields and envelope editors, the
// headless sound (kvo-render, the preset generator) over plain texts and envelope
// data. The document algorithms (PresetDocuments.h) only ever talk to this, so a
// document is applied the same way with and without a window.
#pragma once

#include <string>

#include "markup/String.h"
#include "sys/Status.h"
#include "engine/relaxed.h"

class EnvData;
class MXFragment;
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

// The message code a field sends ('Cx0_', 'C0y4', 'FRQx', 'Fxy_', 'SCAL', 'SFRQ', ...),
// and the field that sends a code (kNoField for any other code).
uint32 FieldCode(preset_field field);
preset_field FieldForCode(uint32 code);

// The record member a real-valued field sets (null for the other fields), and the
// controller number a controller field sets (null likewise).
relaxed<float>* RealMember(sound_param& params, preset_field field);
relaxed<int32>* ControllerMember(sound_param& params, preset_field field);

// Author names a document carries, and the name an edit puts back.
extern const char kDefaultAuthor[];
extern const char kKvoVersion[];

// The editor as the documents see it. Window thread only (or the one thread of an
// offline render).
class PresetTarget {
 public:
  virtual ~PresetTarget() = default;

  // A field's text, and setting it without sending anything. A field that does not
  // exist (an editor whose construction ended early) reads as empty and ignores texts.
  virtual BString FieldText(preset_field field) const = 0;
  virtual void SetFieldText(preset_field field, const char* text) = 0;
  // Sends the field's message, as confirming the field does. It is handled after the
  // document has been applied, in the order sent.
  virtual void InvokeField(preset_field field) = 0;

  // The envelope of group 0..3 (null when there is none), and replacing its points
  // from an envdata element.
  virtual EnvData* Envelope(int32 index) = 0;
  virtual long InterpretEnvdata(int32 index, MXFragment* envdata);

  // The function install: compile synchronously, or load a sample (which enables the
  // frequency field and sends its message). Each reports its own failures.
  virtual void Compile(const char* expression) = 0;
  virtual void LoadSample(const char* path) = 0;
  // With the window locked (nothing when the lock cannot be taken).
  virtual void SetSampleFrequencyEnabled(bool enabled) = 0;

  virtual BString SoundAuthor() const = 0;
  virtual void SetSoundAuthor(const char* author) = 0;
  virtual BString FunctionAuthor() const = 0;
  virtual void SetFunctionAuthor(const char* author) = 0;
  virtual BString SampleFile() const = 0;
  virtual bool IsSampleFunction() const = 0;
  virtual void SetSampleFunction(bool isSample) = 0;

  // The pitch-bend range of the sound in semitones, 0..24: the optional `bendrange`
  // element of a sound document (a document without one has 2). Editors that keep no
  // range of their own read as 2 and ignore what is set.
  virtual float BendRange() const { return kDefaultBendRange; }
  virtual void SetBendRange(float) {}
  static constexpr float kDefaultBendRange = 2.0f;

  // The folder of the executable: samples/ lies below it.
  virtual std::string ApplicationDirectory() const = 0;

  // The modal "Error" alert with one "Ok" button and the stop icon.
  virtual void ShowErrorAlert(const char* text) = 0;
};
