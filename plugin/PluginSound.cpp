#include "plugin/PluginSound.h"

#include <cstring>

#include "compiler/AddonCompiler.h"
#include "io/SampleLoader.h"
#include "presets/FieldText.h"
#include "markup/MXDocument.h"
#include "presets/PresetDocuments.h"
#include "engine/SampleTerrain.h"
#include "engine/Synth.h"
#include "plugin/PluginPorts.h"
#include "sys/AtomicFile.h"

namespace {
// A sound document is a few kilobytes; the bound is every outside file's.
constexpr size_t kMaxDocumentBytes = size_t(16) << 20;

// NaN counts as equal to NaN; with == alone, a field whose text and member are both NaN would be
// rewritten on every save.
bool SameFloat(float a, float b) { return a == b || (a != a && b != b); }
}  // namespace

// The base is initialised first and gets a copy of the directory; only then is the string moved
// into bundle_.
PluginSound::PluginSound(Synth* synth, std::string bundleDirectory)
    : HeadlessSound(synth, bundleDirectory), synth_(synth), bundle_(std::move(bundleDirectory)) {
  // Gives the first failed operation texts to go back to.
  installed_ = Snapshot();
  // The sample property names sound files, decoded as the window decodes them.
  SetSampleDecoder([](const std::string& path) { return DecodeSample(path); });
  SetCompiler([this](const std::string& expression, const std::string& appDirectory, const terrain_install& install) {
    DropPending();
    // A compiler of its own for each build: it leaves its add-on loaded when it goes,
    // and the plugin retires the replaced one itself once the audio thread has moved
    // to the new function (unloaded after any cross-fade from it).
    AddonCompiler compiler;
    AddonBuild build = compiler.BuildExpression(expression, appDirectory);
    // Nothing was installed on this path, so the expression text and the terrain stay as they were
    // and only the alerts go back.
    if (build.status != B_OK || build.image <= 0) {
      std::vector<std::string> alerts = build.alerts;
      compiler.Adopt(build, nullptr);
      return alerts;
    }
    install(build.text, build.function, build.block);
    // Its first add-on: nothing replaced, so no reader to wait for.
    compiler.Adopt(build, nullptr);
    // InstallTerrain sets image to -1, so the add-on's id has to be filled in after install.
    // Without it, DropPending would never unload the add-on.
    if (havePending_) pending_.image = compiler.CurrentImage();
    return std::vector<std::string>();
  });
}

// These three values together say what the function is, so they are saved and put back as one.
PluginSound::function_texts PluginSound::Snapshot() const {
  return {state_.fields[kExpressionField], state_.sampleFile, state_.isSample};
}

void PluginSound::PutBack(const function_texts& texts) {
  state_.fields[kExpressionField] = texts.expression;
  state_.sampleFile = texts.sampleFile;
  state_.isSample = texts.sample;
}

// Copies the texts as they stand now, so it must be called before another operation changes them.
void PluginSound::Installed() { installed_ = Snapshot(); }

// A sample terrain has image -1 and needs no unloading; only an add-on does.
void PluginSound::DropPending() {
  // Built but never handed over: nothing can be running its code.
  if (havePending_ && pending_.image > 0) unload_add_on(pending_.image);
  havePending_ = false;
  pending_ = terrain();
}

void PluginSound::InstallTerrain(terrain_function function, terrain_block_function block) {
  pending_.function = function;
  pending_.block = block;
  pending_.image = -1;
  havePending_ = function != nullptr;
}

void PluginSound::Alert(const std::string& text) { alerts_.push_back(text); }

// The add-on passes to the caller here. Clearing pending_ keeps a later DropPending from unloading
// code that may by then be playing.
bool PluginSound::TakeTerrain(terrain* out) {
  if (!havePending_) return false;
  *out = pending_;
  havePending_ = false;
  pending_ = terrain();
  return true;
}

// Compile returns nothing, so a waiting terrain is the sign of success.
bool PluginSound::CompileTerrain(const char* expression) {
  DropPending();
  Compile(expression);
  if (!havePending_) {
    PutBack(installed_);
    return false;
  }
  state_.isSample = false;
  return true;
}

bool PluginSound::LoadSampleFile(const char* path) {
  DropPending();
  LoadSample(path);
  if (!havePending_) {
    PutBack(installed_);
    return false;
  }
  return true;
}

bool PluginSound::ApplyDocumentFile(const char* path) {
  // Only a regular file, opened without blocking (a FIFO or a device is refused at
  // once) and read only up to the bound, as every file from outside.
  std::string text, why;
  if (!ReadRegularFile(path, kMaxDocumentBytes, &text, &why)) {
    Alert("The sound document \n" + std::string(path) + "\ncould not be read (" + why + ").");
    return false;
  }
  return ApplyDocumentText(text);
}

bool PluginSound::ApplyDocumentText(const std::string& text) {
  DropPending();
  MXString markup(text.data(), int32(text.size()));
  MXDocument document(markup);
  if (!ApplySound(document.root)) return false;
  // Only the function texts go back; the document's numbers and envelopes stay applied.
  if (!havePending_) PutBack(installed_);
  return true;
}

std::string PluginSound::DocumentText() {
  sound_param& params = synth_->Params();
  // Fields 0 to kFyField are the ones a host can move through ports.
  for (int32 f = 0; f <= kFyField; ++f) {
    const preset_field field = preset_field(f);
    const BString text = state_.fields[field];
    if (relaxed<float>* member = RealMember(params, field)) {
      const float value = member->load();
      // Compares values, not texts: "0.50" stays as typed while the synth holds 0.5, and becomes
      // "0.7" once the host has moved the control there.
      if (!SameFloat(ParseRealFieldText(text.String()), value))
        state_.fields[field] = kvo_lv2::FormatFloat(value).c_str();
    } else if (relaxed<int32>* number = ControllerMember(params, field)) {
      int32 read = -1;
      if (!ParseControllerNumberText(text.String(), &read) || read != number->load())
        state_.fields[field] = std::to_string(number->load()).c_str();
    }
  }
  MXDocument* document = ConstructDocumentTemplate(MXString("kvosound"));
  // State() adds the envelopes as the synth holds them now.
  document->root = ConstructSoundElement(State());
  const std::string result = document->AssembleString(MXString("  ")).Std();
  delete document;
  return result;
}

// A relative name belongs to the bundle: bell.wav becomes samples/bell.wav below bundle_. An
// absolute path is returned unchanged.
std::string PluginSound::SamplePath() const {
  if (!state_.isSample) return std::string();
  const std::string name = state_.sampleFile.Std();
  if (name.empty() || name[0] == '/') return name;
  return bundle_ + "/samples/" + name;
}

void PluginSound::SetBendRange(float semitones) {
  // Written as a negated range so that NaN, which fails both comparisons, is refused too.
  if (!(semitones >= 0.0f && semitones <= 24.0f)) return;  // as the synth would ignore it
  state_.bendRange = semitones;
  bendRangeChanged_ = true;
}

bool PluginSound::TakeBendRange(float* semitones) {
  if (!bendRangeChanged_) return false;
  bendRangeChanged_ = false;
  *semitones = state_.bendRange;
  return true;
}

void PluginSound::SetOversample(int32_t factor) {
  state_.oversample = IsOversampleFactor(factor) ? factor : 1;
  oversampleChanged_ = true;
}

bool PluginSound::TakeOversample(int32_t* factor) {
  if (!oversampleChanged_) return false;
  oversampleChanged_ = false;
  *factor = state_.oversample;
  return true;
}

void PluginSound::SetPlayedOversample(int32_t factor) {
  if (IsOversampleFactor(factor)) state_.oversample = factor;
}

std::vector<std::string> PluginSound::TakeAlerts() {
  std::vector<std::string> taken;
  taken.swap(alerts_);
  return taken;
}
