// A sound without a window: the sound model (presets/SoundModel.h) over a synth of this
// process, for kvo-render, kvo --no-gui, the preset generator, the plugin and tests.
// Documents are applied by the same model as the sheet's: the same reading, field
// commits, compile and sample load, the compile done at once on this thread.
//
// The compile and the sample decoding are its owner's: it gives them with SetCompiler
// and SetSampleDecoder (the compiler's SynchronousCompile and the devices' library's
// DecodeSample), and until it does every compile and every sample load fails with an
// alert.
//
// Alerts go to standard error and are kept (Alerts()). One thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/SampleTerrain.h"
#include "engine/terrain.h"
#include "presets/LocalSynth.h"
#include "presets/SampleInstall.h"
#include "presets/SoundModel.h"
#include "presets/SoundState.h"

class MXFragment;
class Synth;

class HeadlessSound : private SoundFront {
 public:
  // The synth's parameters and envelopes receive the document, and its terrain the
  // document's function. Field texts start as the fresh sheet's.
  HeadlessSound(Synth* synth, std::string appDirectory);
  ~HeadlessSound() override;
  HeadlessSound(const HeadlessSound&) = delete;
  HeadlessSound& operator=(const HeadlessSound&) = delete;

  // Reads the sound document at path and applies it. False when the file was refused
  // (not a regular file, larger than 16 MiB: the reason is the alert) or had no
  // function element (nothing was applied).
  bool LoadSoundDocument(const char* path);
  bool LoadFunctionDocument(const char* path);
  // The same for a document's root element (null is no document).
  bool ApplySound(const MXFragment* root);
  bool ApplyFunction(const MXFragment* root);

  // The documents of the current state, written as the sheet's save writes them
  // (0, or -1 when the file cannot be written).
  long SaveSoundDocument(const char* path);
  long SaveFunctionDocument(const char* path);

  // The sound as its documents are written: the texts, authors, sample and bend range
  // kept here, the envelopes as the synth has them now.
  sound_state State() const { return model_->State(); }
  // A field's text, set without sending anything; the author names.
  void SetFieldText(preset_field field, const char* text) { model_->SetFieldText(field, text); }
  // A field edited as in the sheet: its text set and committed (a number reaches the
  // synth, the sample frequency the spiral), marking the author.
  void EditField(preset_field field, const char* text);
  void SetSoundAuthor(const char* author) { state_.soundAuthor = author; }
  void SetFunctionAuthor(const char* author) { state_.functionAuthor = author; }
  bool IsSampleFunction() const { return state_.isSample; }

  // The function installs: a compile, or a sample load (which commits the frequency
  // field). Each reports its own failures as alerts.
  void Compile(const char* expression);
  void LoadSample(const char* path);

  const std::vector<std::string>& Alerts() const { return alerts_; }
  // The sample installer, for the frame rate the last sample was decoded at.
  const SampleInstaller& Sampler() const;
  SoundModel& Model() { return *model_; }

  // The compile of an expression: on success it calls install with the terrain's text
  // and functions, then lets the terrain replaced go once its readers have left, and
  // returns no alerts; on failure it installs nothing and returns the alerts in order.
  using terrain_install = TerrainCompiler::terrain_install;
  using expression_compiler = std::function<std::vector<std::string>(
      const std::string& expression, const std::string& appDirectory, const terrain_install& install)>;
  void SetCompiler(expression_compiler compiler);
  void SetSampleDecoder(sample_decoder decoder);
  // Where a sample is read from: given the path a load names (a document's leaf name
  // lies in the program's samples/), the file to open. Without one, that path itself.
  using sample_finder = std::function<std::string(const std::string& path)>;
  void SetSampleFinder(sample_finder finder);
  // The name each alert begins with on standard error ("kvo" unless told).
  void SetProgramName(std::string name) { program_ = std::move(name); }
  // The alert of a compile asked for while no compiler was given.
  static constexpr const char* kNoCompilerAlert = LocalSynth::kNoCompilerAlert;

  // The bend range a sound document gives: the synth's (Synth::SetBendRange).
  virtual void SetBendRange(float semitones);
  // The oversampling factor a sound document gives (1 without one; IsOversampleFactor):
  // the synth's (Synth::SetOversample).
  virtual void SetOversample(int32_t factor);
  int32_t Oversample() const { return state_.oversample; }

 protected:
  // Where a new terrain goes: the synth, with its block form (null for none).
  virtual void InstallTerrain(terrain_function function, terrain_block_function block);
  // The "Error" alert, here a line on standard error that Alerts() keeps.
  void Alert(const std::string& text) override;

 private:
  class Host;

  Synth* synth_;
  std::string appDirectory_;
  std::string program_ = "kvo";
  std::unique_ptr<Host> host_;
  std::unique_ptr<SoundModel> model_;
  sample_finder finder_;
  std::vector<std::string> alerts_;

 protected:
  // What the model keeps (texts, authors, sample, bend range), for a sound that
  // writes it directly.
  sound_state& state_;
};
