// The sheet's host over a synth in this process: fields and envelopes go straight into
// the synth's records, expressions to a terrain compiler whose results it installs,
// samples through the sample installer, the tuning read from its files. The window
// plays on it, and so does every sound without a window.
//
// Window thread only (or the one thread of an offline render), unless a member says
// otherwise. The synth outlives it.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/terrain.h"
#include "presets/SampleInstall.h"
#include "presets/SynthHost.h"

class Synth;

// What compiles expressions for a local synth: in the background (the window's) or at
// once (an offline render's). Owner's thread, unless a member says otherwise.
class TerrainCompiler {
 public:
  virtual ~TerrainCompiler() = default;
  // Called with the text and functions of a terrain that compiled, where it is to go.
  using terrain_install = std::function<void(const std::string& text, terrain_function, terrain_block_function)>;
  // Called on any thread (never with a lock of the compiler's held) whenever a result
  // waits. Set once, before the first request.
  virtual void SetReady(std::function<void()> ready) = 0;
  // Starts compiling expression; a newer request supersedes an older one.
  virtual void Request(const std::string& expression) = 0;
  // The newest result: a terrain goes through install, and then the add-on it replaced
  // is let go once the synth's readers have left it; a failure leaves its alerts in
  // *alerts and the terrain as it was. False when no result waits.
  virtual bool Deliver(const terrain_install& install, std::vector<std::string>* alerts) = 0;
  virtual bool Busy() const = 0;
};

// A compiler that builds at once, on the owner's thread, through a function that
// compiles an expression, installs its terrain and returns the alerts of a failure.
std::unique_ptr<TerrainCompiler> ImmediateCompiler(
    std::function<std::vector<std::string>(const std::string& expression, const TerrainCompiler::terrain_install&)>
        compile);

class LocalSynth : public SynthHost {
 public:
  // appDirectory: where the program's samples/ lies, for the names samples go by.
  LocalSynth(Synth& synth, std::string appDirectory);
  ~LocalSynth() override;

  // The alert of a compile asked for while there is no compiler.
  static constexpr const char* kNoCompilerAlert = "This sound cannot compile functions.";

  Synth& synth() const { return synth_; }
  void SetCompiler(std::unique_ptr<TerrainCompiler> compiler);
  void SetSampleDecoder(sample_decoder decoder) { sampler_.SetDecoder(std::move(decoder)); }
  // The frame rate the last sample was decoded at.
  const SampleInstaller& Sampler() const { return sampler_; }

  field_outcome SetField(preset_field field, const char* text) override;
  void SetSampleFrequency(float hz) override;
  void SetEnvelope(int32_t index, const std::vector<envelope_point>& points) override;
  std::vector<envelope_point> Envelope(int32_t index) const override;
  EnvData* SharedEnvelope(int32_t index) override;
  void SetBendRange(float semitones) override;
  float BendRange() const override;
  void SetOversample(int32_t factor) override;
  int32_t Oversample() const override;
  void InstallExpression(const std::string& expression) override;
  void SetCompileDone(std::function<void(const compile_result&)> done, std::function<void()> wake) override;
  bool DeliverCompile() override;
  bool CompileBusy() const override;
  sample_result LoadSample(const std::string& path) override;
  const SampleTerrain* SharedSample() const override;
  bool SetTuning(const std::string& scalaPath, const std::string& keymapPath, std::string* error) override;
  void SetChannel(int32_t channel) override;
  void SetVoiceLimit(int32_t voices) override;
  void Panic() override;
  bool KeyboardNote(bool on, int32_t channel, int32_t note, int32_t velocity) override;
  int32_t Orbits(voice_orbit* out, int32_t capacity) override;
  int32_t CountVoices() const override;
  uint32_t ClippedRenders() const override;
  bool TakeProgramChange(int32_t* program, uint64_t* seen) const override;
  bool TakeControlChange(int32_t* controller, uint64_t* seen) const override;

 protected:
  // Where a new terrain goes: the synth, with its block form (null for none).
  virtual void InstallTerrain(terrain_function function, terrain_block_function block);
  // Where samples/ lies; the window's host reads it when asked, as the window does.
  virtual std::string AppDirectory() const { return appDirectory_; }
  // The compiler, made on first use by a host that makes its own (null: none).
  virtual std::unique_ptr<TerrainCompiler> MakeCompiler() { return nullptr; }

 private:
  TerrainCompiler* Compiler();
  void Wake();  // any thread: the compiler's ready

  Synth& synth_;
  std::string appDirectory_;
  std::unique_ptr<TerrainCompiler> compiler_;
  SampleInstaller sampler_;
  std::function<void(const compile_result&)> done_;
  // Read on the compile thread: guarded, and called with the guard let go.
  mutable std::mutex wakeGuard_;
  std::function<void()> wake_;
  // A sample installed after a compile was asked for wins over that compile's result.
  bool expectCompiled_ = false;
};
