// The plugin's sound off the audio thread: the headless sound (a sound state over the
// synth's parameters and envelopes, the same document reading and conversions as the
// window and kvo-render) with one difference: a new terrain is not installed here but
// kept for the caller, which hands it to the audio thread and retires the one it
// replaces only after that.
//
// Parameters and envelopes are applied at once: they are the synth's relaxed atomics
// and published envelope snapshots, which the engine lets a non-real-time thread write
// while the audio thread plays.
//
// One thread at a time (the plugin serialises its worker, state save and restore with
// a mutex around every call).
#pragma once

#include <string>
#include <vector>

#include "sys/Addon.h"
#include "presets/HeadlessSound.h"

class PluginSound : public HeadlessSound {
 public:
  // A terrain built by the last operation and not yet handed over. image is the add-on
  // that holds the function (> 0), or -1 for a built-in function (the sample terrain).
  struct terrain {
    terrain_function function = nullptr;
    terrain_block_function block = nullptr;  // the add-on's block form, when it has one
    image_id image = -1;
  };

  // bundleDirectory holds functions/addon.c, sounds/ and samples/.
  PluginSound(Synth* synth, std::string bundleDirectory);

  // Each applies its input as the editor would and returns true when it produced a
  // new terrain (then TakeTerrain gives it). On false nothing was built; what went
  // wrong is in Alerts(), and the field texts of the function are as they were.
  bool CompileTerrain(const char* expression);
  bool LoadSampleFile(const char* path);
  // A sound document, from a file (bounded in size) or as text: true when it was
  // applied (its function may still have failed: then TakeTerrain has nothing and the
  // old terrain plays on with the document's numbers and envelopes, as in the
  // editor); false when it had no function element and nothing was applied.
  bool ApplyDocumentFile(const char* path);
  bool ApplyDocumentText(const std::string& text);

  bool TakeTerrain(terrain* out);

  // The sound as document text: the field texts, except that a number that the
  // parameters no longer hold (a host or window set the number) is written as the value the
  // synth plays. Envelopes as they are.
  std::string DocumentText();
  // The sample file the terrain plays, as a full path; empty for an expression.
  std::string SamplePath() const;
  // What the terrain is, for the host's property display: the expression or the path.
  std::string ExpressionText() const { return state_.fields[kExpressionField].Std(); }
  std::string FieldText(preset_field field) const { return state_.fields[field].Std(); }

  // The alerts since the last TakeAlerts, oldest first.
  std::vector<std::string> TakeAlerts();

  // The terrain taken last is now the one playing: the function texts belong to it
  // (they are put back to these when a later operation builds nothing).
  void Installed();

  // The sound's pitch-bend range, as its document gives it (`bendrange`, 2 without
  // one). Kept here rather than set on the synth: Synth::SetBendRange posts to the
  // queue whose one producer is the plugin's audio thread, so the plugin hands the
  // range over with the terrain. TakeBendRange is true once after each change.
  void SetBendRange(float semitones) override;
  bool TakeBendRange(float* semitones);
  // The oversampling factor likewise: a document's (1 without one), true once after
  // each change. The quality port may change the factor the synth plays later: Played
  // is that factor, as DocumentText writes it.
  void SetOversample(int32_t factor) override;
  bool TakeOversample(int32_t* factor);
  void SetPlayedOversample(int32_t factor);

 protected:
  // The terrain is captured for the caller; alerts are kept for TakeAlerts only.
  void InstallTerrain(terrain_function function, terrain_block_function block) override;
  void Alert(const std::string& text) override;

 private:
  struct function_texts {
    BString expression, sampleFile;
    bool sample = false;
  };
  function_texts Snapshot() const;
  void PutBack(const function_texts& texts);
  void DropPending();

  Synth* synth_;
  std::string bundle_;
  terrain pending_;
  bool havePending_ = false;
  function_texts installed_;
  std::vector<std::string> alerts_;
  bool bendRangeChanged_ = false;
  bool oversampleChanged_ = false;
};
