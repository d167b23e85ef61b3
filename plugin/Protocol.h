// What the plugin and a user interface of it say to each other (and a host to either):
// the plugin's URI and its properties, their URIDs, and the patch messages that set,
// ask for and report them. Header-only and free of the plugin's code, so that a UI
// module includes it alone. Any thread; the writers and readers allocate nothing, so
// the audio thread uses them too.
//
// Properties, each set with patch:Set and reported by the plugin with patch:Set on its
// notify port (after a change from any side, and for a patch:Get):
// - the sound's numbers, one float property per number of the sheet, named by the
//   document's names (kvo#ax_env, kvo#cy0_ctlnum, kvo#fx, ...); controller numbers are
//   atom:Int 0..127 (any number is taken as a float, double or int atom);
// - the terrain expression (a string), the sample file, the sound document to load,
//   the tuning's scale and keyboard map (paths);
// - the sheet's other fields, each a float: the sample's frequency (the spiral's
//   period) and the function view's display width and link points;
// - the pitch-bend range (a float, semitones 0..24, the document's bendrange): what
//   the full wheel bends on every channel until an RPN 0 changes it there;
// - the four envelopes (dCx/dt, dCy/dt, Ax, Ay), each an atom:Vector of floats, three
//   per point in order: time in seconds, 1 for a key-up point (else 0), value;
// - Save Sound (write-only, a path): the sound written there as a sound document;
// - the message (read-only, a string): what the user should read now, e.g. why an
//   expression was refused;
// - the orbits (read-only, an atom:Vector of floats): for each sounding voice the
//   revolution it is about to follow, as the window's function view draws it: the
//   number of points n, then n (x, y) pairs in the function plane. Sent at most 30
//   times a second while a voice sounds, and once, empty, when the last has ended.
// - the latest controller (read-only, an Int 0..127): the number of each controller
//   message the plugin accepts (its channel passes), sent once per message: what MIDI
//   learn in a window takes.
// - the sample preview (read-only, an atom:Vector of floats): the sample terrain for
//   a display that cannot decode the sample itself, as a spiral of at most
//   kPreviewFrames frames: its frames per turn, its turn spacing, then the frames (a
//   short sample whole, a longer one sampled along a coarser spiral over the same
//   disc). Empty while the terrain is no sample. Sent after every change of the
//   sample or its frequency.
// The envelopes, orbits, the latest controller and the sample preview are a display's: they are sent only
// once a patch:Get has asked for them (by name, or for everything, as a plugin window
// does when it opens), and from then on with every change; the plugin's description
// does not list them, so a host's generic editor never shows them.
#pragma once

#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/patch/patch.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <string>

#include "presets/SoundFields.h"

namespace kvo_lv2 {

constexpr const char kPluginURI[] = "https://kvo-synth.example.org/lv2/kvo";
// Our own terms (properties and state keys) live below the plugin's URI.
#define KVO_LV2_PREFIX "https://kvo-synth.example.org/lv2/kvo#"
constexpr const char kTermPrefix[] = KVO_LV2_PREFIX;
// The plugin's UI (plugin-ui/) and its module's file name in the bundle (the build
// names the module so; the bundle's manifest declares it by both).
constexpr const char kUiURI[] = KVO_LV2_PREFIX "ui";
constexpr const char kUiBinary[] = "kvo_ui.so";
constexpr const char kMessageURI[] = KVO_LV2_PREFIX "message";
constexpr const char kExpressionURI[] = KVO_LV2_PREFIX "expression";
constexpr const char kSampleURI[] = KVO_LV2_PREFIX "sample";
constexpr const char kSoundDocumentURI[] = KVO_LV2_PREFIX "soundDocument";
// The note frequencies: a Scala scale (.scl) and its keyboard mapping (.kbm), each a
// path; an empty tuning path plays the default (equal-tempered) frequencies.
constexpr const char kBendRangeURI[] = KVO_LV2_PREFIX "bendRange";
constexpr const char kTuningURI[] = KVO_LV2_PREFIX "tuning";
constexpr const char kKeymapURI[] = KVO_LV2_PREFIX "keymap";
constexpr const char kSaveSoundURI[] = KVO_LV2_PREFIX "saveSound";
constexpr const char kOrbitsURI[] = KVO_LV2_PREFIX "orbits";
constexpr const char kLatestControllerURI[] = KVO_LV2_PREFIX "latestController";
constexpr const char kSamplePreviewURI[] = KVO_LV2_PREFIX "samplePreview";
// State: the whole sound as document text, and the sample file it plays (if any) as a
// path the host may map into its session.
constexpr const char kStateSoundURI[] = KVO_LV2_PREFIX "sound";
constexpr const char kStateSampleURI[] = KVO_LV2_PREFIX "samplePath";
// State: the tuning files as mapped paths (always saved; empty when there is none, so
// that restoring a session without a tuning returns to the default one; a preset,
// which has neither key, leaves the tuning as it is).
constexpr const char kStateTuningURI[] = KVO_LV2_PREFIX "tuningPath";
constexpr const char kStateKeymapURI[] = KVO_LV2_PREFIX "keymapPath";
#undef KVO_LV2_PREFIX

// The bend ranges a sound may have, in semitones; a value beyond them is clamped.
constexpr float kMinBendRange = 0.0f, kMaxBendRange = 24.0f;

// The sound's numbers: the 30 coefficient fields in document order, then fx and fy.
constexpr uint32_t kNumberCount = kFyField + 1;

// The other fields of the sheet that are properties, and their names.
constexpr uint32_t kFieldCount = 6;
constexpr preset_field kFields[kFieldCount] = {kSampleFrequencyField, kDisplayWidthField, kLinkFunctionXField,
                                               kLinkFunctionYField,   kLinkScreenXField,  kLinkScreenYField};
constexpr const char* kFieldNames[kFieldCount] = {"sampleFrequency", "displayWidth", "linkFunctionX",
                                                  "linkFunctionY",   "linkScreenX",  "linkScreenY"};

// The envelopes' properties, in the synth's order (0 dCx/dt, 1 dCy/dt, 2 Ax, 3 Ay).
constexpr uint32_t kEnvelopeProperties = 4;
constexpr const char* kEnvelopeNames[kEnvelopeProperties] = {"dcxdtEnvelope", "dcydtEnvelope", "axEnvelope",
                                                             "ayEnvelope"};
constexpr uint32_t kFloatsPerPoint = 3;

// The sample preview's most frames, and the most frames a turn of its spiral has when
// the sample is longer (enough for the shape of a turn; the rest goes to more turns).
constexpr uint32_t kPreviewFrames = 4096;
constexpr uint32_t kPreviewTurnFrames = 128;

// A number's name: the document's element names joined ("ax_env", "cy0_ctlnum"), or
// "fx" and "fy".
inline std::string NumberSymbol(preset_field field) {
  if (field == kFxField) return "fx";
  if (field == kFyField) return "fy";
  const int32 group = int32(field) / 5, coefficient = int32(field) % 5;
  return std::string(kGroupNames[group]) + "_" + CoefficientName(group, coefficient);
}
inline std::string NumberURI(preset_field field) { return kTermPrefix + NumberSymbol(field); }
// Whether a number is a controller number (0..127) rather than a real.
constexpr bool IsControllerNumber(preset_field field) { return field < kGroupFieldCount && field % 5 == 4; }

// The URIDs both sides use. Fill once with Map (on the instantiating thread).
struct uris {
  LV2_URID atomSequence, atomObject, atomBlank, atomString, atomPath, atomURID, atomFloat, atomDouble, atomInt,
      atomVector, midiEvent;
  LV2_URID patchSet, patchGet, patchProperty, patchValue;
  LV2_URID message, expression, sample, soundDocument, bendRange, tuning, keymap, saveSound, orbits, latestController,
      samplePreview;
  LV2_URID stateSound, stateSample, stateTuning, stateKeymap;
  LV2_URID numbers[kNumberCount];
  LV2_URID fields[kFieldCount];
  LV2_URID envelopes[kEnvelopeProperties];

  void Map(LV2_URID_Map* map) {
    auto id = [map](const char* uri) { return map->map(map->handle, uri); };
    atomSequence = id(LV2_ATOM__Sequence), atomObject = id(LV2_ATOM__Object), atomBlank = id(LV2_ATOM__Blank);
    atomString = id(LV2_ATOM__String), atomPath = id(LV2_ATOM__Path), atomURID = id(LV2_ATOM__URID);
    atomFloat = id(LV2_ATOM__Float), atomDouble = id(LV2_ATOM__Double), atomInt = id(LV2_ATOM__Int);
    atomVector = id(LV2_ATOM__Vector);
    midiEvent = id("http://lv2plug.in/ns/ext/midi#MidiEvent");
    patchSet = id(LV2_PATCH__Set), patchGet = id(LV2_PATCH__Get), patchProperty = id(LV2_PATCH__property);
    patchValue = id(LV2_PATCH__value);
    message = id(kMessageURI), expression = id(kExpressionURI), sample = id(kSampleURI);
    soundDocument = id(kSoundDocumentURI), bendRange = id(kBendRangeURI), tuning = id(kTuningURI),
    keymap = id(kKeymapURI);
    saveSound = id(kSaveSoundURI), orbits = id(kOrbitsURI);
    latestController = id(kLatestControllerURI), samplePreview = id(kSamplePreviewURI);
    stateSound = id(kStateSoundURI), stateSample = id(kStateSampleURI), stateTuning = id(kStateTuningURI);
    stateKeymap = id(kStateKeymapURI);
    for (uint32_t f = 0; f < kNumberCount; ++f) numbers[f] = id(NumberURI(preset_field(f)).c_str());
    for (uint32_t f = 0; f < kFieldCount; ++f) fields[f] = id((kTermPrefix + std::string(kFieldNames[f])).c_str());
    for (uint32_t e = 0; e < kEnvelopeProperties; ++e)
      envelopes[e] = id((kTermPrefix + std::string(kEnvelopeNames[e])).c_str());
  }

  // The index of key in ids[0..count), or -1.
  static int32_t Find(const LV2_URID* ids, uint32_t count, LV2_URID key) {
    for (uint32_t i = 0; i < count; ++i)
      if (ids[i] == key) return int32_t(i);
    return -1;
  }
  // The number a property names, or kNoField.
  preset_field Number(LV2_URID key) const {
    for (uint32_t f = 0; f < kNumberCount; ++f)
      if (numbers[f] == key) return preset_field(f);
    return kNoField;
  }
};

// --- Writers: one message into the forge's buffer (inside a sequence, after the
// event's time). False when the buffer is full; the caller stops there.

inline bool WriteSetText(LV2_Atom_Forge* forge, const uris& u, LV2_URID key, const char* text, uint32_t length,
                         bool path) {
  LV2_Atom_Forge_Frame frame;
  if (!lv2_atom_forge_object(forge, &frame, 0, u.patchSet) || !lv2_atom_forge_key(forge, u.patchProperty) ||
      !lv2_atom_forge_urid(forge, key) || !lv2_atom_forge_key(forge, u.patchValue) ||
      !(path ? lv2_atom_forge_path(forge, text, length) : lv2_atom_forge_string(forge, text, length)))
    return false;
  lv2_atom_forge_pop(forge, &frame);
  return true;
}

// A controller number goes as an atom:Int, any other number as an atom:Float.
inline bool WriteSetNumber(LV2_Atom_Forge* forge, const uris& u, LV2_URID key, float value, bool integer) {
  LV2_Atom_Forge_Frame frame;
  if (!lv2_atom_forge_object(forge, &frame, 0, u.patchSet) || !lv2_atom_forge_key(forge, u.patchProperty) ||
      !lv2_atom_forge_urid(forge, key) || !lv2_atom_forge_key(forge, u.patchValue) ||
      !(integer ? lv2_atom_forge_int(forge, int32_t(value)) : lv2_atom_forge_float(forge, value)))
    return false;
  lv2_atom_forge_pop(forge, &frame);
  return true;
}

inline bool WriteSetVector(LV2_Atom_Forge* forge, const uris& u, LV2_URID key, const float* values, uint32_t count) {
  // The forge copies count floats from values even when there are none: an empty
  // vector's data() may be null, which no copy may be given.
  static constexpr float kNone = 0.0f;
  if (count == 0) values = &kNone;
  LV2_Atom_Forge_Frame frame;
  if (!lv2_atom_forge_object(forge, &frame, 0, u.patchSet) || !lv2_atom_forge_key(forge, u.patchProperty) ||
      !lv2_atom_forge_urid(forge, key) || !lv2_atom_forge_key(forge, u.patchValue) ||
      !lv2_atom_forge_vector(forge, sizeof(float), u.atomFloat, count, values))
    return false;
  lv2_atom_forge_pop(forge, &frame);
  return true;
}

// A patch:Get of one property, or of every property with key 0.
inline bool WriteGet(LV2_Atom_Forge* forge, const uris& u, LV2_URID key) {
  LV2_Atom_Forge_Frame frame;
  if (!lv2_atom_forge_object(forge, &frame, 0, u.patchGet)) return false;
  if (key && (!lv2_atom_forge_key(forge, u.patchProperty) || !lv2_atom_forge_urid(forge, key))) return false;
  lv2_atom_forge_pop(forge, &frame);
  return true;
}

// --- Readers.

// The property and value of a patch:Set (false for anything else, or one without
// both); for a patch:Get, *value is null and *key the property asked for (0: all).
inline bool ReadPatch(const uris& u, const LV2_Atom_Object* object, LV2_URID* key, const LV2_Atom** value) {
  const LV2_Atom* property = nullptr;
  *value = nullptr;
  if (object->body.otype == u.patchGet) {
    lv2_atom_object_get(object, u.patchProperty, &property, 0);
    *key = property && property->type == u.atomURID ? reinterpret_cast<const LV2_Atom_URID*>(property)->body : 0;
    return true;
  }
  if (object->body.otype != u.patchSet) return false;
  lv2_atom_object_get(object, u.patchProperty, &property, u.patchValue, value, 0);
  if (!property || property->type != u.atomURID || !*value) return false;
  *key = reinterpret_cast<const LV2_Atom_URID*>(property)->body;
  return true;
}

// A number's value (a float, double or int atom); false for any other atom.
inline bool ReadNumber(const uris& u, const LV2_Atom* value, float* out) {
  if (value->type == u.atomFloat && value->size >= sizeof(float))
    *out = reinterpret_cast<const LV2_Atom_Float*>(value)->body;
  else if (value->type == u.atomDouble && value->size >= sizeof(double))
    *out = float(reinterpret_cast<const LV2_Atom_Double*>(value)->body);
  else if (value->type == u.atomInt && value->size >= sizeof(int32_t))
    *out = float(reinterpret_cast<const LV2_Atom_Int*>(value)->body);
  else
    return false;
  return true;
}

// The floats of an atom:Vector of atom:Float; false for any other atom.
inline bool ReadFloats(const uris& u, const LV2_Atom* value, const float** values, uint32_t* count) {
  if (value->type != u.atomVector || value->size < sizeof(LV2_Atom_Vector_Body)) return false;
  const auto* vector = reinterpret_cast<const LV2_Atom_Vector*>(value);
  if (vector->body.child_type != u.atomFloat || vector->body.child_size != sizeof(float)) return false;
  *count = (value->size - uint32_t(sizeof(LV2_Atom_Vector_Body))) / uint32_t(sizeof(float));
  *values = reinterpret_cast<const float*>(&vector->body + 1);
  return true;
}

}  // namespace kvo_lv2
