// What the sheet asks of the sound it edits, as plain data: a committed field, an
// envelope, an expression to install (its result comes back later), a sample, the
// tuning, the player's controls and the voices for the orbit display. The window's
// implementation plays a synth in this process (presets/LocalSynth.h); another may
// carry the same requests as messages to a synth elsewhere (a plugin's UI), which is why
// every request and answer is plain data. Only the two optional lenders (an envelope,
// the sample) name an engine record, for a host that keeps the synth in this process;
// a host elsewhere leaves them null and the sheet keeps copies of its own.
//
// Window thread only (the front end's thread), unless a member says otherwise.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "presets/FieldText.h"
#include "presets/SoundFields.h"

class EnvData;
class SampleTerrain;

// One breakpoint of an envelope: seconds from note-on (or from note-off for a key-up
// point) and the value there.
struct envelope_point {
  float t = 0.0f;
  float val = 0.0f;
  bool keyUp = false;
  bool operator==(const envelope_point&) const = default;
};

// The orbit display: the next revolution each sounding voice is about to follow, as
// points of the function plane. A step of 2 pi / 51 makes 51 points; room for more.
struct orbit_point {
  float x = 0.0f, y = 0.0f;
};
struct voice_orbit {
  static constexpr int32_t kCapacity = 64;
  int32_t count = 0;
  orbit_point points[kCapacity];
};

// A terrain function, as the function view draws it (null: none to draw).
using plane_function = float (*)(float, float);

// What an expression's compile gave: the expression as the add-on reports it and the
// function, or the alerts of its failure in order. installed is false when something
// installed after the request (a sample) won over it: the text still comes back.
struct compile_result {
  bool ok = false;
  std::string text;
  std::vector<std::string> alerts;
  plane_function function = nullptr;
  bool installed = false;
};

// What a sample load gave: the name the sample goes by and the function that plays
// it, or the text of the "Error" alert.
struct sample_result {
  bool loaded = false;
  std::string name;
  std::string error;
  plane_function function = nullptr;
};

class SynthHost {
 public:
  virtual ~SynthHost() = default;

  // A committed coefficient, controller or ratio field: the text read as the field's
  // kind requires and stored where the voices read it. kNotParameterField for the
  // other fields, which the host does not keep.
  virtual field_outcome SetField(preset_field field, const char* text) = 0;
  // The sample frequency field: one turn of the sample's spiral is one period of hz.
  virtual void SetSampleFrequency(float hz) = 0;

  // The envelopes (0 dCx/dt, 1 dCy/dt, 2 Ax, 3 Ay), replaced or read whole.
  virtual void SetEnvelope(int32_t index, const std::vector<envelope_point>& points) = 0;
  virtual std::vector<envelope_point> Envelope(int32_t index) const = 0;
  // The envelope itself, when the host keeps it in this process and lets the editor
  // change it in place (the voices hear each edit as soon as it is done); null when
  // edits travel as SetEnvelope.
  virtual EnvData* SharedEnvelope(int32_t) { return nullptr; }
  virtual void SetBendRange(float semitones) = 0;
  virtual float BendRange() const = 0;
  // The sound's oversampling factor (1, 2, 4 or 8; IsOversampleFactor): how many times
  // the output rate its voices render at. Another factor is taken as 1.
  virtual void SetOversample(int32_t factor) = 0;
  virtual int32_t Oversample() const = 0;

  // Installs expression as the terrain once it has compiled; a newer request
  // supersedes an older one. The result reaches `done` through DeliverCompile.
  virtual void InstallExpression(const std::string& expression) = 0;
  // Where results go. `wake` is called on any thread (never the audio thread) when a
  // result waits; the front end then calls DeliverCompile on its own thread, which
  // calls `done` there. Set both before the first request; nulls stop them.
  virtual void SetCompileDone(std::function<void(const compile_result&)> done, std::function<void()> wake) = 0;
  virtual bool DeliverCompile() = 0;  // false when no result waited
  virtual bool CompileBusy() const = 0;

  // Decodes the sound file at path and installs it as the terrain; it wins over a
  // compile asked for before.
  virtual sample_result LoadSample(const std::string& path) = 0;
  // The sample terrain the synth plays, when the host keeps it in this process, so
  // the function view draws the sample itself; null otherwise.
  virtual const SampleTerrain* SharedSample() const { return nullptr; }

  // A Scala file and keyboard map ("" for none) as the note frequencies; an empty
  // scala is twelve equal steps. False with *error naming the file and the line.
  virtual bool SetTuning(const std::string& scalaPath, const std::string& keymapPath, std::string* error) = 0;

  // The player's controls: the MIDI channel (0..15, -1 for all), the voice limit, all
  // notes off, and a note of the computer keyboard (false when it was not taken).
  virtual void SetChannel(int32_t channel) = 0;
  virtual void SetVoiceLimit(int32_t voices) = 0;
  virtual void Panic() = 0;
  virtual bool KeyboardNote(bool on, int32_t channel, int32_t note, int32_t velocity) = 0;

  // What the window polls on its pulse: the orbits of up to capacity sounding voices
  // (their count), the voices sounding, how often the output was clamped, and the
  // latest program change not yet seen (true once per change; *seen is the caller's).
  virtual int32_t Orbits(voice_orbit* out, int32_t capacity) = 0;
  virtual int32_t CountVoices() const = 0;
  virtual uint32_t ClippedRenders() const = 0;
  virtual bool TakeProgramChange(int32_t* program, uint64_t* seen) const = 0;
  // The latest controller message on the channel listened to, not yet seen, the same
  // way: *controller its number, 0..127 (what learning a controller field takes).
  virtual bool TakeControlChange(int32_t* controller, uint64_t* seen) const = 0;
};
