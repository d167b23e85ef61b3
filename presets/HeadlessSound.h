// A sound without a window: the editor's fields as plain texts over the engine objects
// of an offline render (kvo-render, the preset generator, tests). Documents are
// applied to it exactly as to the editor view: the same algorithms, the same field
// conversions, the same compile and sample load; the field messages a document sends
// wait in a queue and are handled by Flush, in the order sent, as the window would
// handle them after the document was read.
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
#include "presets/PresetTarget.h"
#include "presets/SampleInstall.h"
#include "markup/String.h"

class EnvData;
class Synth;
struct sound_param;

class HeadlessSound : public PresetTarget, public SampleHost {
 public:
  // The synth's parameters and envelopes receive the document, and its terrain the
  // document's function. Field texts start as the fresh editor's.
  HeadlessSound(Synth* synth, std::string appDirectory);
  ~HeadlessSound() override;

  // Reads the sound document at path and applies it, then handles the field messages.
  // False when the file was refused (not a regular file, larger than 16 MiB: the
  // reason is the alert) or had no function element (nothing was applied).
  bool LoadSoundDocument(const char* path);
  bool LoadFunctionDocument(const char* path);

  // Handles the queued field messages, in order.
  void Flush();

  // The documents of the current state, written as the editor's save writes them
  // (0, or -1 when the file cannot be written).
  long SaveSoundDocument(const char* path);
  long SaveFunctionDocument(const char* path);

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

  // PresetTarget.
  BString FieldText(preset_field field) const override;
  void SetFieldText(preset_field field, const char* text) override;
  void InvokeField(preset_field field) override;
  EnvData* Envelope(int32 index) override;
  void Compile(const char* expression) override;
  void LoadSample(const char* path) override;
  void SetSampleFrequencyEnabled(bool enabled) override { sampleFrequencyEnabled_ = enabled; }
  BString SoundAuthor() const override { return soundAuthor_; }
  void SetSoundAuthor(const char* author) override { soundAuthor_ = author; }
  BString FunctionAuthor() const override { return functionAuthor_; }
  void SetFunctionAuthor(const char* author) override { functionAuthor_ = author; }
  BString SampleFile() const override { return sampleFile_; }
  bool IsSampleFunction() const override { return sampleFunction_; }
  void SetSampleFunction(bool isSample) override { sampleFunction_ = isSample; }
  std::string ApplicationDirectory() const override { return appDirectory_; }
  // The synth's bend range (Synth::SetBendRange).
  float BendRange() const override;
  void SetBendRange(float semitones) override;
  void ShowErrorAlert(const char* text) override;

  // Where a terrain goes: the synth, with its block form (null for none). Note starts
  // follow the synth's terrain.
  virtual void SetProducerFunction(terrain_function function);
  virtual void SetProducerFunctions(terrain_function function, terrain_block_function block);
  void SetConsumerFunction(terrain_function) {}
  std::string AppDirectory() const { return appDirectory_; }

  // SampleHost.
  void Alert(const char* title, const char* text, const char* button, alert_kind kind) override;
  void SetFunctionViewFunction(terrain_function) override {}
  void SetRendererFunction(terrain_function f) override { SetProducerFunction(f); }
  void SetMidiFunction(terrain_function f) override { SetConsumerFunction(f); }
  void SetExpressionText(const char* text) override { SetFieldText(kExpressionField, text); }
  void SetSampleName(const std::string& name) override { sampleFile_ = name.c_str(); }
  void InvokeSampleFrequency() override { InvokeField(kSampleFrequencyField); }

 private:
  sound_param* params_;
  EnvData* envelopes_[kEnvelopeCount];
  Synth* synth_;
  std::string appDirectory_;
  BString texts_[kPresetFieldCount];
  std::vector<preset_field> pending_;
  BString soundAuthor_{kDefaultAuthor};
  BString functionAuthor_{kDefaultAuthor};
  BString sampleFile_;
  bool sampleFunction_ = false;
  bool sampleFrequencyEnabled_ = false;
  std::vector<std::string> alerts_;
  expression_compiler compiler_;
  sample_finder finder_;
  SampleInstaller loader_;
};

// The initial text of a field in a fresh editor.
const char* InitialFieldText(preset_field field);
