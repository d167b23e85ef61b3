/*
 * Drives one synth in this process: field values, envelopes, tuning and notes are forwarded to it,
 * and terrains come from a compile or a sample. A compile takes two steps: InstallExpression
 * requests it, the compiler signals through Wake, and DeliverCompile then installs the terrain and
 * reports to done_. A sample load installs at once. expectCompiled_ joins the two paths, so that
 * the later of a compile request and a successful sample load decides the terrain.
 */
#include "presets/LocalSynth.h"

#include <utility>

#include "engine/EnvData.h"
#include "engine/SampleTerrain.h"
#include "engine/Synth.h"
#include "presets/Orbit.h"
#include "presets/Playing.h"
#include "presets/SoundState.h"

namespace {

// A compiler without a thread: Request only stores the expression and signals, and the compile
// runs inside Deliver on the caller's thread. One expression is held, so a second request before
// Deliver replaces the first.
class Immediate : public TerrainCompiler {
 public:
  using compile_function =
      std::function<std::vector<std::string>(const std::string& expression, const terrain_install& install)>;
  explicit Immediate(compile_function compile) : compile_(std::move(compile)) {}
  void SetReady(std::function<void()> ready) override { ready_ = std::move(ready); }
  void Request(const std::string& expression) override {
    pending_ = expression;
    waiting_ = true;
    // Comes last because the callback may deliver right away, which needs pending_ and waiting_
    // already set.
    if (ready_) ready_();
  }
  bool Deliver(const terrain_install& install, std::vector<std::string>* alerts) override {
    if (!waiting_) return false;
    waiting_ = false;
    *alerts = compile_(pending_, install);
    return true;
  }
  bool Busy() const override { return waiting_; }

 private:
  compile_function compile_;
  std::function<void()> ready_;
  std::string pending_;
  bool waiting_ = false;
};

}  // namespace

std::unique_ptr<TerrainCompiler> ImmediateCompiler(
    std::function<std::vector<std::string>(const std::string&, const TerrainCompiler::terrain_install&)> compile) {
  return std::make_unique<Immediate>(std::move(compile));
}

LocalSynth::LocalSynth(Synth& synth, std::string appDirectory)
    : synth_(synth), appDirectory_(std::move(appDirectory)), sampler_(synth.Sample()) {}

LocalSynth::~LocalSynth() {
  // The compile thread stops before the wake-up it calls goes.
  compiler_.reset();
}

void LocalSynth::SetCompiler(std::unique_ptr<TerrainCompiler> compiler) {
  compiler_ = std::move(compiler);
  if (compiler_) compiler_->SetReady([this] { Wake(); });
}

TerrainCompiler* LocalSynth::Compiler() {
  // The compiler is made on first need, so one given earlier through SetCompiler is used instead.
  // If MakeCompiler gives null, the next request tries again.
  if (!compiler_) SetCompiler(MakeCompiler());
  return compiler_.get();
}

void LocalSynth::Wake() {
  std::function<void()> wake;
  {
    std::lock_guard<std::mutex> hold(wakeGuard_);
    wake = wake_;
  }
  // Called from a copy with the lock released, so the callback may itself call SetCompileDone
  // without deadlock, and replacing wake_ meanwhile does not destroy the function being run.
  if (wake) wake();
}

field_outcome LocalSynth::SetField(preset_field field, const char* text) {
  return ApplyParameterField(synth_.Params(), field, text);
}

void LocalSynth::SetSampleFrequency(float hz) { sampler_.SetSampleFrequency(hz); }

void LocalSynth::SetEnvelope(int32_t index, const std::vector<envelope_point>& points) {
  if (index < 0 || index >= kEnvelopeCount) return;
  std::vector<EnvPoint> list;
  list.reserve(points.size());
  for (const envelope_point& p : points) {
    EnvPoint e;
    e.t = p.t, e.val = p.val, e.fku = p.keyUp;
    list.push_back(e);
  }
  SetEnvelopePoints(synth_.Envelope(index), list);
}

std::vector<envelope_point> LocalSynth::Envelope(int32_t index) const {
  std::vector<envelope_point> points;
  if (index < 0 || index >= kEnvelopeCount) return points;
  for (const EnvPoint& e : EnvelopePoints(synth_.Envelope(index))) points.push_back({e.t, e.val, e.fku});
  return points;
}

// Hands out the synth's own envelope, not a copy as Envelope does; the pointer is good only while
// the synth lives.
EnvData* LocalSynth::SharedEnvelope(int32_t index) {
  return index >= 0 && index < kEnvelopeCount ? &synth_.Envelope(index) : nullptr;
}

void LocalSynth::SetBendRange(float semitones) { synth_.SetBendRange(semitones); }

float LocalSynth::BendRange() const { return synth_.BendRange(); }

void LocalSynth::SetOversample(int32_t factor) { synth_.SetOversample(IsOversampleFactor(factor) ? factor : 1); }

int32_t LocalSynth::Oversample() const { return synth_.Oversample(); }

void LocalSynth::InstallExpression(const std::string& expression) {
  // Whatever it gives, the terrain is no longer the sample's.
  expectCompiled_ = true;
  if (TerrainCompiler* compiler = Compiler()) {
    compiler->Request(expression);
    return;
  }
  compile_result result;
  result.alerts.push_back(kNoCompilerAlert);
  if (done_) done_(result);
}

void LocalSynth::SetCompileDone(std::function<void(const compile_result&)> done, std::function<void()> wake) {
  done_ = std::move(done);
  // Only wake_ is guarded, since Wake may run on the compile thread; done_ is called from
  // InstallExpression and DeliverCompile.
  std::lock_guard<std::mutex> hold(wakeGuard_);
  wake_ = std::move(wake);
}

bool LocalSynth::DeliverCompile() {
  if (!compiler_) return false;
  compile_result result;
  // The lambda runs only for a successful compile. Say an expression is requested and a sample
  // then loads before delivery: ok becomes true and the text is reported, but expectCompiled_ is
  // false, so installed is false and the sample stays the terrain.
  const bool delivered = compiler_->Deliver(
      [&](const std::string& text, terrain_function function, terrain_block_function block) {
        result.ok = true;
        result.text = text;
        result.function = function;
        result.installed = expectCompiled_;
        if (expectCompiled_) InstallTerrain(function, block);
      },
      &result.alerts);
  if (!delivered) return false;
  if (done_) done_(result);
  return true;
}

bool LocalSynth::CompileBusy() const { return compiler_ && compiler_->Busy(); }

sample_result LocalSynth::LoadSample(const std::string& path) {
  const sample_load load = sampler_.LoadSample(path.c_str(), AppDirectory());
  sample_result result;
  // A failed load returns before expectCompiled_ changes, so the terrain stays and a waiting
  // compile can still install.
  if (!load.loaded) {
    result.error = load.error;
    return result;
  }
  InstallTerrain(sampler2rfun, nullptr);
  // The sample is the terrain now: a compile asked for before it is not installed.
  expectCompiled_ = false;
  result.loaded = true;
  result.name = load.name;
  result.function = sampler2rfun;
  return result;
}

void LocalSynth::InstallTerrain(terrain_function function, terrain_block_function block) {
  synth_.SetFunction(function, block);
}

const SampleTerrain* LocalSynth::SharedSample() const { return &synth_.Sample(); }

bool LocalSynth::SetTuning(const std::string& scalaPath, const std::string& keymapPath, std::string* error) {
  // An empty scale path takes the synth's tuning table away, and keymapPath is then ignored. When
  // the files fail to load, the tuning in use stays.
  if (scalaPath.empty()) {
    synth_.SetTuning(nullptr);
    return true;
  }
  tuning_table table;
  if (!LoadTuningFiles(scalaPath, keymapPath, &table, error)) return false;
  synth_.SetTuning(&table);
  return true;
}

void LocalSynth::SetChannel(int32_t channel) { synth_.SetChannel(channel); }

void LocalSynth::SetVoiceLimit(int32_t voices) { synth_.SetVoiceLimit(voices); }

void LocalSynth::Panic() { synth_.Panic(); }

bool LocalSynth::KeyboardNote(bool on, int32_t channel, int32_t note, int32_t velocity) {
  // Checked before narrowing to uint8_t, where note 300 would turn into 44. The velocity must be
  // in range for a note-off too, though it is not passed on.
  if (channel < 0 || channel > 15 || note < 0 || note > 127 || velocity < 0 || velocity > 127) return false;
  return on ? synth_.KeyboardNoteOn(uint8_t(channel), uint8_t(note), uint8_t(velocity))
            : synth_.KeyboardNoteOff(uint8_t(channel), uint8_t(note));
}

int32_t LocalSynth::Orbits(voice_orbit* out, int32_t capacity) {
  return PredictOrbits(synth_.Voices(), kVoiceSlots, synth_.Params(), synth_.Controllers(), out, capacity);
}

int32_t LocalSynth::CountVoices() const { return synth_.CountVox(); }

uint32_t LocalSynth::ClippedRenders() const { return synth_.ClippedRenders(); }

bool LocalSynth::TakeProgramChange(int32_t* program, uint64_t* seen) const {
  return synth_.TakeProgramChange(program, seen);
}

bool LocalSynth::TakeControlChange(int32_t* controller, uint64_t* seen) const {
  return synth_.TakeControlChange(controller, seen);
}
