#include "presets/HeadlessSound.h"

#include <cstdio>

#include "engine/EnvData.h"
#include "engine/SampleTerrain.h"
#include "engine/Synth.h"
#include "markup/MXDocument.h"
#include "presets/FieldText.h"
#include "presets/PresetDocuments.h"
#include "presets/UserFiles.h"

HeadlessSound::HeadlessSound(Synth* synth, std::string appDirectory)
    : params_(&synth->Params()),
      envelopes_{synth->Params().dcxdtenv, synth->Params().dcydtenv, synth->Params().axenv, synth->Params().ayenv},
      synth_(synth),
      appDirectory_(std::move(appDirectory)),
      loader_(synth->Sample()) {}

HeadlessSound::~HeadlessSound() = default;

sound_state HeadlessSound::State() const {
  sound_state state = state_;
  for (int32 e = 0; e < kEnvelopeCount; ++e) state.envelopes[e] = EnvelopePoints(*envelopes_[e]);
  return state;
}

void HeadlessSound::SetFieldText(preset_field field, const char* text) {
  if (field >= 0 && field < kPresetFieldCount) state_.fields[field] = text ? text : "";
}

void HeadlessSound::SetBendRange(float semitones) {
  state_.bendRange = semitones;
  synth_->SetBendRange(semitones);
}

void HeadlessSound::Compile(const char* expression) {
  if (!compiler_) {
    Alert(kNoCompilerAlert);
    return;
  }
  const std::vector<std::string> alerts =
      compiler_(expression != nullptr ? expression : "", appDirectory_,
                [this](const std::string& text, terrain_function function, terrain_block_function block) {
                  SetFieldText(kExpressionField, text.c_str());
                  InstallTerrain(function, block);
                });
  for (const std::string& alert : alerts) Alert(alert);
}

void HeadlessSound::LoadSample(const char* path) {
  const std::string given = path != nullptr ? path : "";
  const std::string file = finder_ ? finder_(given) : given;
  const sample_load load = loader_.LoadSample(file.c_str(), appDirectory_);
  if (!load.loaded) {
    // The window's alert: which file, and why.
    Alert(file.empty() ? load.error : SampleProblem(file, load.error));
    return;
  }
  InstallTerrain(sampler2rfun, nullptr);
  state_.sampleFile = load.name.c_str();
  state_.isSample = true;
  state_.fields[kExpressionField] = "";
  // The frequency field is enabled exactly while the function is a sample.
  pending_.push_back(kSampleFrequencyField);
}

void HeadlessSound::Alert(const std::string& text) {
  alerts_.push_back(text);
  std::fprintf(stderr, "kvo: %s\n", text.c_str());
}

void HeadlessSound::InstallTerrain(terrain_function function, terrain_block_function block) {
  synth_->SetFunction(function, block);
}

void HeadlessSound::Flush() {
  // Handling a message may queue another (none does today); take them in order.
  for (size_t i = 0; i < pending_.size(); ++i) {
    const preset_field field = pending_[i];
    const char* text = state_.fields[field].String();
    const field_outcome outcome = ApplyParameterField(*params_, FieldCode(field), text);
    if (outcome != kNotParameterField) {
      if (outcome == kControllerRejected) Alert(kControllerAlert);
      state_.soundAuthor = kDefaultAuthor;
    } else if (field == kSampleFrequencyField) {
      loader_.SetSampleFrequency(ParseRealFieldText(text));
      state_.functionAuthor = kDefaultAuthor;
    }
    // The display width and the link points only concern the function view.
  }
  pending_.clear();
}

bool HeadlessSound::Apply(const document_reading& r, bool sound) {
  if (r.install == document_reading::kCompile) Compile(r.function.c_str());
  if (r.install == document_reading::kLoadSample) LoadSample(r.function.c_str());
  for (int32 e = 0; e < kEnvelopeCount; ++e)
    if (r.envelopes[e]) SetEnvelopePoints(*envelopes_[e], state_.envelopes[e]);
  if (r.valid && sound) SetBendRange(state_.bendRange);
  // Every field the document filled sends its message, the frequency too when its
  // sample did not load: handled like an edit, it marks the function as edited.
  for (preset_field field : r.fields) pending_.push_back(field);
  for (const std::string& alert : r.alerts) Alert(alert);
  Flush();
  return r.valid;
}

bool HeadlessSound::ApplySound(const MXFragment* root) { return Apply(ReadSound(state_, root, appDirectory_), true); }

bool HeadlessSound::ApplyFunction(const MXFragment* root) {
  return Apply(ReadFunction(state_, root, appDirectory_), false);
}

bool HeadlessSound::LoadSoundDocument(const char* path) {
  MXDocument document;
  std::string error;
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
