#include "presets/HeadlessSound.h"

#include <cstdio>

#include "presets/FieldText.h"
#include "markup/MXDocument.h"
#include "presets/PresetDocuments.h"
#include "engine/SampleTerrain.h"
#include "engine/Synth.h"

const char* InitialFieldText(preset_field field) {
  if (field >= 0 && field < kGroupFieldCount) {
    const int32 group = field / 5, index = field % 5;
    // env / one is 1 in the four enveloped groups, everything else 0.
    return index == 0 && group < kCx0Group ? "1" : "0";
  }
  switch (field) {
    case kFxField:
    case kFyField:
      return "1";
    case kExpressionField:
      return "(5*(x*y*y-y*x*x)-3*(x-y))/((1+x*x+y*y)*(1+x*x+y*y))";
    case kDisplayWidthField:
      return "15";
    case kLinkFunctionXField:
    case kLinkFunctionYField:
      return "0";
    case kLinkScreenXField:
    case kLinkScreenYField:
      return "0.5";
    case kSampleFrequencyField:
      return "440";
    default:
      return "";
  }
}

HeadlessSound::HeadlessSound(Synth* synth, std::string appDirectory)
    : params_(&synth->Params()),
      envelopes_{synth->Params().dcxdtenv, synth->Params().dcydtenv, synth->Params().axenv, synth->Params().ayenv},
      synth_(synth),
      appDirectory_(std::move(appDirectory)) {
  for (int32 f = 0; f < kPresetFieldCount; ++f) texts_[f] = InitialFieldText(preset_field(f));
}

HeadlessSound::~HeadlessSound() = default;

float HeadlessSound::BendRange() const { return synth_ ? synth_->BendRange() : kDefaultBendRange; }

void HeadlessSound::SetBendRange(float semitones) {
  if (synth_) synth_->SetBendRange(semitones);
}

BString HeadlessSound::FieldText(preset_field field) const {
  return field >= 0 && field < kPresetFieldCount ? texts_[field] : BString();
}

void HeadlessSound::SetFieldText(preset_field field, const char* text) {
  if (field >= 0 && field < kPresetFieldCount) texts_[field] = text ? text : "";
}

void HeadlessSound::InvokeField(preset_field field) {
  // A disabled control sends nothing, as on screen.
  if (field == kSampleFrequencyField && !sampleFrequencyEnabled_) return;
  if (field >= 0 && field < kPresetFieldCount) pending_.push_back(field);
}

EnvData* HeadlessSound::Envelope(int32 index) {
  return index >= 0 && index < kEnvelopeCount ? envelopes_[index] : nullptr;
}

void HeadlessSound::Compile(const char* expression) {
  if (!compiler_) {
    ShowErrorAlert(kNoCompilerAlert);
    return;
  }
  const std::vector<std::string> alerts =
      compiler_(expression != nullptr ? expression : "", appDirectory_,
                [this](const std::string& text, terrain_function function, terrain_block_function block) {
                  SetFieldText(kExpressionField, text.c_str());
                  SetProducerFunctions(function, block);
                });
  for (const std::string& alert : alerts) ShowErrorAlert(alert.c_str());
}

void HeadlessSound::LoadSample(const char* path) {
  if (!finder_) {
    loader_.LoadSample(path, *this);
    return;
  }
  const std::string found = finder_(path != nullptr ? path : "");
  loader_.LoadSample(found.c_str(), *this);
}

void HeadlessSound::ShowErrorAlert(const char* text) {
  alerts_.push_back(text ? text : "");
  std::fprintf(stderr, "kvo: %s\n", text ? text : "");
}

void HeadlessSound::Alert(const char*, const char* text, const char*, alert_kind) { ShowErrorAlert(text); }

void HeadlessSound::SetProducerFunction(terrain_function function) { synth_->SetFunction(function); }

void HeadlessSound::SetProducerFunctions(terrain_function function, terrain_block_function block) {
  synth_->SetFunction(function, block);
}

void HeadlessSound::Flush() {
  // Handling a message may queue another (none does today); take them in order.
  for (size_t i = 0; i < pending_.size(); ++i) {
    const preset_field field = pending_[i];
    const char* text = texts_[field].String();
    const field_outcome outcome = ApplyParameterField(*params_, FieldCode(field), text);
    if (outcome != kNotParameterField) {
      if (outcome == kControllerRejected) ShowErrorAlert(kControllerAlert);
      soundAuthor_ = kDefaultAuthor;
    } else if (field == kSampleFrequencyField) {
      loader_.SetSampleFrequency(ParseRealFieldText(text));
      functionAuthor_ = kDefaultAuthor;
    }
    // The display width and the link points only concern the function view.
  }
  pending_.clear();
}

bool HeadlessSound::LoadSoundDocument(const char* path) {
  MXDocument document;
  std::string error;
  if (!document.ReadFile(path, &error)) {
    ShowErrorAlert(error.c_str());
    return false;
  }
  const size_t alerts = alerts_.size();
  InterpretSound(*this, document.root);
  Flush();
  return !(alerts_.size() > alerts && alerts_[alerts] == kNotAFunctionAlert);
}

bool HeadlessSound::LoadFunctionDocument(const char* path) {
  MXDocument document;
  std::string error;
  if (!document.ReadFile(path, &error)) {
    ShowErrorAlert(error.c_str());
    return false;
  }
  const long status = InterpretFunction(*this, document.root);
  Flush();
  return status == 0;
}

long HeadlessSound::SaveSoundDocument(const char* path) { return WriteSoundDocument(*this, path); }

long HeadlessSound::SaveFunctionDocument(const char* path) { return WriteFunctionDocument(*this, path); }
