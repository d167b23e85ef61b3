// A sound without a window: a sound_state over the engine objects of an offline
// render (kvo-render, kvo --no-gui, the preset generator, tests). Documents are read
// into its state exactly as into the sheet's: the same reading, the same field
// conversions, the same compile and sample load; the field messages a document sends
// wait in a queue and are handled by Flush, in the order sent, as the window handles
// them after the document was read.
//
// The compile and the sample decoding are its owner's: it gives them with SetCompiler
// and SetSampleDecoder (the compiler's SynchronousCompile and the devices' library's
// DecodeSample), and until it does every compile and every sample load fails with an
// alert.
//
// Alerts go to standard error and are kept (Alerts()). One thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/SampleTerrain.h"
#include "engine/terrain.h"
#include "presets/SampleInstall.h"
#include "presets/SoundState.h"

class EnvData;
class MXFragment;
class Synth;
struct document_reading;
struct sound_param;

class HeadlessSound {
 public:
  // The synth's parameters and envelopes receive the document, and its terrain the
  // document's function. Field texts start as the fresh sheet's.
  HeadlessSound(Synth* synth, std::string appDirectory);
  virtual ~HeadlessSound();

  // Reads the sound document at path and applies it, then handles the field messages.
  // False when the file was refused (not a regular file, larger than 16 MiB: the
  // reason is the alert) or had no function element (nothing was applied).
  bool LoadSoundDocument(const char* path);
  bool LoadFunctionDocument(const char* path);
  // The same for a document's root element (null is no document).
  bool ApplySound(const MXFragment* root);
  bool ApplyFunction(const MXFragment* root);

  // Handles the queued field messages, in order.
  void Flush();

  // The documents of the current state, written as the sheet's save writes them
  // (0, or -1 when the file cannot be written).
  long SaveSoundDocument(const char* path);
  long SaveFunctionDocument(const char* path);

  // The sound as its documents are written: the texts, authors, sample and bend range
  // kept here, the envelopes as the synth has them now.
  sound_state State() const;
  // A field's text, set without sending anything; the author names.
  void SetFieldText(preset_field field, const char* text);
  // A field edited as in the sheet: its text set and its message handled (a number
  // reaches the synth, the sample frequency the spiral), marking the author.
  void EditField(preset_field field, const char* text);
  void SetSoundAuthor(const char* author) { state_.soundAuthor = author; }
  void SetFunctionAuthor(const char* author) { state_.functionAuthor = author; }
  bool IsSampleFunction() const { return state_.isSample; }

  // The function installs: a synchronous compile, or a sample load (which queues the
  // frequency field's message). Each reports its own failures as alerts.
  void Compile(const char* expression);
  void LoadSample(const char* path);

  const std::vector<std::string>& Alerts() const { return alerts_; }
  // The sample installer, for the frame rate the last sample was decoded at.
  const SampleInstaller& Sampler() const { return loader_; }

  // The compile of an expression: on success it calls install with the terrain's text
  // and functions, then lets the terrain replaced go once its readers have left, and
  // returns no alerts; on failure it installs nothing and returns the alerts in order.
  using terrain_install = std::function<void(const std::string& text, terrain_function, terrain_block_function)>;
  using expression_compiler = std::function<std::vector<std::string>(
      const std::string& expression, const std::string& appDirectory, const terrain_install& install)>;
  void SetCompiler(expression_compiler compiler) { compiler_ = std::move(compiler); }
  void SetSampleDecoder(sample_decoder decoder) { loader_.SetDecoder(std::move(decoder)); }
  // Where a sample a document names is read from: given the path the document's name
  // resolves to (a leaf name lies in the program's samples/), the file to open. Without
  // one, that path itself.
  using sample_finder = std::function<std::string(const std::string& path)>;
  void SetSampleFinder(sample_finder finder) { finder_ = std::move(finder); }
  // The alert of a compile asked for while no compiler was given.
  static constexpr const char* kNoCompilerAlert = "This sound cannot compile functions.";

  // The bend range a sound document gives: the synth's (Synth::SetBendRange).
  virtual void SetBendRange(float semitones);

 protected:
  // Where a new terrain goes: the synth, with its block form (null for none).
  virtual void InstallTerrain(terrain_function function, terrain_block_function block);
  // The "Error" alert, here a line on standard error that Alerts() keeps.
  virtual void Alert(const std::string& text);

  sound_state state_;

 private:
  bool Apply(const document_reading& reading, bool sound);

  sound_param* params_;
  EnvData* envelopes_[kEnvelopeCount];
  Synth* synth_;
  std::string appDirectory_;
  std::vector<preset_field> pending_;
  std::vector<std::string> alerts_;
  expression_compiler compiler_;
  sample_finder finder_;
  SampleInstaller loader_;
};
