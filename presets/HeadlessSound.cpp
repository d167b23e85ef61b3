/*
 * Runs a sound model over a synth in this process, with no window. Edits and documents go to the
 * model, which reaches the synth through Host. Host hands bend range, oversampling and new
 * terrains back to its owner, whose virtual methods record the first two in the kept state and
 * pass all three to the synth.
 */
#include "presets/HeadlessSound.h"

#include <cstdio>

#include "engine/Synth.h"
#include "markup/MXDocument.h"
#include "presets/LocalSynth.h"
#include "presets/PresetDocuments.h"

// The synth of this process, its terrain and bend range going where the sound says.
class HeadlessSound::Host : public LocalSynth {
 public:
  Host(HeadlessSound& owner, Synth& synth, std::string appDirectory)
      : LocalSynth(synth, std::move(appDirectory)), owner_(owner) {}
  void SetBendRange(float semitones) override { owner_.SetBendRange(semitones); }
  float BendRange() const override { return owner_.state_.bendRange; }
  void SetOversample(int32_t factor) override { owner_.SetOversample(factor); }
  int32_t Oversample() const override { return owner_.state_.oversample; }

 protected:
  void InstallTerrain(terrain_function function, terrain_block_function block) override {
    owner_.InstallTerrain(function, block);
  }

 private:
  HeadlessSound& owner_;
};

// The initialisers follow the declaration order: the host is built first because the model works
// through it, and state_ comes last because it refers to what the model holds. Destruction runs
// backwards, so the model goes before its host.
HeadlessSound::HeadlessSound(Synth* synth, std::string appDirectory)
    : synth_(synth),
      appDirectory_(std::move(appDirectory)),
      host_(std::make_unique<Host>(*this, *synth, appDirectory_)),
      model_(std::make_unique<SoundModel>(*host_, static_cast<SoundFront&>(*this), appDirectory_)),
      state_(model_->Kept()) {}

// Defined here because unique_ptr needs the complete Host to delete it.
HeadlessSound::~HeadlessSound() = default;

const SampleInstaller& HeadlessSound::Sampler() const { return host_->Sampler(); }

void HeadlessSound::SetCompiler(expression_compiler compiler) {
  host_->SetCompiler(ImmediateCompiler(
      [this, compiler = std::move(compiler)](const std::string& expression, const terrain_install& install) {
        return compiler(expression, appDirectory_, install);
      }));
}

void HeadlessSound::SetSampleDecoder(sample_decoder decoder) { host_->SetSampleDecoder(std::move(decoder)); }

void HeadlessSound::SetSampleFinder(sample_finder finder) {
  finder_ = finder;
  model_->SetSampleFinder(std::move(finder));
}

void HeadlessSound::SetBendRange(float semitones) {
  state_.bendRange = semitones;
  synth_->SetBendRange(semitones);
}

void HeadlessSound::SetOversample(int32_t factor) {
  // The state keeps the corrected factor, so it agrees with the synth: a factor that
  // IsOversampleFactor refuses becomes 1 in both.
  state_.oversample = IsOversampleFactor(factor) ? factor : 1;
  synth_->SetOversample(state_.oversample);
}

void HeadlessSound::EditField(preset_field field, const char* text) {
  if (field < 0 || field >= kPresetFieldCount) return;
  // The text must go in first: CommitField is told only which field to commit.
  model_->SetFieldText(field, text);
  model_->CommitField(field);
}

void HeadlessSound::Compile(const char* expression) { model_->Compile(expression != nullptr ? expression : ""); }

void HeadlessSound::LoadSample(const char* path) {
  const std::string given = path != nullptr ? path : "";
  model_->LoadSample(finder_ ? finder_(given) : given);
}

void HeadlessSound::Alert(const std::string& text) {
  alerts_.push_back(text);
  std::fprintf(stderr, "%s: %s\n", program_.c_str(), text.c_str());
}

// Compiled and sample terrains both arrive here through Host, so an override in a derived sound
// redirects both.
void HeadlessSound::InstallTerrain(terrain_function function, terrain_block_function block) {
  synth_->SetFunction(function, block);
}

bool HeadlessSound::ApplySound(const MXFragment* root) { return model_->ApplySound(root); }

bool HeadlessSound::ApplyFunction(const MXFragment* root) { return model_->ApplyFunction(root); }

bool HeadlessSound::LoadSoundDocument(const char* path) {
  MXDocument document;
  std::string error;
  // The document lives only for this call. A failed read returns before the model is touched, so
  // the current sound stays.
  if (!document.ReadFile(path, &error)) {
    Alert(error);
    return false;
  }
  return ApplySound(document.root);
}

bool HeadlessSound::LoadFunctionDocument(const char* path) {
  MXDocument document;
  std::string error;
  if (!document.ReadFile(path, &error)) {
    Alert(error);
    return false;
  }
  return ApplyFunction(document.root);
}

long HeadlessSound::SaveSoundDocument(const char* path) { return WriteSoundDocument(State(), path); }

long HeadlessSound::SaveFunctionDocument(const char* path) { return WriteFunctionDocument(State(), path); }
