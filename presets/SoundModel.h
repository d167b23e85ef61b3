// The sound as every front end edits it: the field texts, the authors and the sample
// a function names; documents read into it and applied in one place; what a committed
// field does; compiling and the sample through the host; the tuning; and undo. The
// window's sheet, the sound without a window (kvo --no-gui, kvo-render) and a plugin's
// UI each show it through their own SoundFront and play it through their own
// SynthHost.
//
// One thread: the front end's (the window thread, or the one thread of an offline
// render). The host's compile results come back on it through DeliverCompile.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "presets/SoundState.h"
#include "presets/SynthHost.h"

class MXFragment;

// What the model tells the front end that shows it. Each is called on the model's
// thread, after the model's own state has changed.
class SoundFront {
 public:
  virtual ~SoundFront() = default;
  // A text the model set (a document, a compile, a sample): shown, nothing sent.
  virtual void ShowFieldText(preset_field, const char*) {}
  // The expression field while a compile's result lands; the sample frequency field
  // exactly while the function is a sample.
  virtual void EnableField(preset_field, bool) {}
  // An envelope a document replaced; the host has the new points.
  virtual void ShowEnvelope(int32_t) {}
  // The terrain to draw: a compile installed or a sample loaded.
  virtual void ShowFunction(plane_function) {}
  // The sample frequency reshaped the sample's spiral.
  virtual void ShowSampleSpiral() {}
  // A document (or an undo step) gave the sound this oversampling factor; the host
  // has it.
  virtual void ShowOversample(int32_t) {}
  // A committed display width or link field, which only the function view knows.
  virtual void ApplyViewField(preset_field, const char*) {}
  // The "Error" alert.
  virtual void Alert(const std::string& text) = 0;
};

class SoundModel {
 public:
  // host and front outlive the model. appDirectory: where a document's bare sample
  // names lie (its samples/). wake: how a compile result reaches this thread: called
  // on any thread, it must have DeliverCompile called here soon; null delivers at once
  // (a host whose compiler builds on the caller's thread).
  SoundModel(SynthHost& host, SoundFront& front, std::string appDirectory, std::function<void()> wake = {});
  ~SoundModel();
  SoundModel(const SoundModel&) = delete;
  SoundModel& operator=(const SoundModel&) = delete;

  // The sound as its documents are written: the texts, authors and sample kept here,
  // the envelopes, bend range and oversampling factor the host's.
  sound_state State() const;
  // What is kept here (its envelopes unused), for a front end that writes it directly.
  sound_state& Kept() { return kept_; }
  const BString& FieldText(preset_field field) const;
  // A text as typed: kept, nothing sent (CommitField sends it).
  void SetFieldText(preset_field field, const char* text);
  bool IsSampleFunction() const { return kept_.isSample; }

  // What confirming a field does with the text kept for it: a coefficient, controller
  // or ratio goes to the host (a bad controller number alerts) and the sound's author
  // gives way; the expression compiles and the function's author gives way, as the
  // sample frequency's does; the display and link fields go to the front end.
  void CommitField(preset_field field);

  // Documents: a sound or function element (a document's root; null is none) read
  // into the state and applied: the changed texts shown, the function installed, the
  // envelopes, the bend range and the oversampling factor given to the host, the alerts, then every field the
  // document filled committed. False when there was no function element.
  bool ApplySound(const MXFragment* root);
  bool ApplyFunction(const MXFragment* root);
  // The sound as a document's text, and such a text applied (false when it is not a
  // sound document); undo and redo walk these.
  std::string SoundText() const;
  bool ApplySoundText(const std::string& text);

  // Installs expression once it compiles (its result comes through the host).
  void Compile(const std::string& expression);
  bool CompileBusy() const { return host_.CompileBusy(); }
  bool DeliverCompile() { return host_.DeliverCompile(); }
  // Loads the sound file at path as the terrain: the function is the sample then, the
  // expression empty, the frequency field enabled and committed. False after an alert
  // naming the file and the reason.
  bool LoadSample(const std::string& path);
  // Where a sample a document names is read from, given the path its name resolves to
  // (a bare name lies in appDirectory/samples/); without one, that path.
  using sample_finder = std::function<std::string(const std::string& path)>;
  void SetSampleFinder(sample_finder finder) { finder_ = std::move(finder); }
  // The name a function document gives a loaded sample, from the name the host gave
  // it; without one, that name.
  using sample_namer = std::function<std::string(const std::string& name)>;
  void SetSampleNamer(sample_namer namer) { namer_ = std::move(namer); }

  // The tuning: a Scala file with a keyboard map ("" for none); an empty path is
  // twelve equal steps. False with *error when the files cannot be used (the tuning in
  // force stays).
  bool ChooseTuning(const std::string& scalaPath, const std::string& keymapPath, std::string* error);
  const std::string& TuningPath() const { return tuningPath_; }
  // Marks path as the tuning in force without reading it (one given at start-up).
  void SetTuningPath(const std::string& path) { tuningPath_ = path; }

  // Undo and redo of field edits, envelope edits, compiled expressions and loaded
  // sounds, at least kUndoDepth steps back. RecordStep takes the sound as a new step
  // when it differs from the last (dropping the steps that could be redone); nothing
  // is recorded while a document is applied. ResetHistory makes the sound as it is
  // the first step.
  static constexpr size_t kUndoDepth = 128;
  void RecordStep();
  bool Undo();
  bool Redo();
  size_t UndoSteps() const { return undoAt_; }
  size_t RedoSteps() const { return history_.empty() ? 0 : history_.size() - 1 - undoAt_; }
  void ResetHistory();

 private:
  bool Apply(const MXFragment* root, bool sound);
  void CompileDone(const compile_result& result);

  SynthHost& host_;
  SoundFront& front_;
  std::string appDirectory_;
  sound_state kept_;
  sample_finder finder_;
  sample_namer namer_;
  std::string tuningPath_;
  std::vector<std::string> history_;  // sound document texts, oldest first
  size_t undoAt_ = 0;                 // the entry the sound is at
  int applying_ = 0;                  // >0 while a document is applied: no steps
};

// An envelope's points as the host carries them, and back.
std::vector<envelope_point> PlainPoints(const std::vector<EnvPoint>& points);
std::vector<EnvPoint> EnvelopePoints(const std::vector<envelope_point>& points);
