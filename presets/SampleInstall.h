// Installing a sound file as the sample terrain, and the sample frequency command that
// sets the spiral: what the sheet does with a sample, the same with and without a
// window. The decoding is the owner's (a sample_decoder); where the terrain and the
// field changes go is the caller's. Window thread only (or the one thread that drives
// an offline render), since loading reads files and allocates.
#pragma once

#include <string>

#include "engine/SampleTerrain.h"
#include "engine/terrain.h"

// What a load gave: the name the sample goes by (SampleName), or the text of the
// "Error" alert to show.
struct sample_load {
  bool loaded = false;
  std::string name;
  std::string error;
};

class SampleInstaller {
 public:
  // Loads go into terrain (a synth's sample terrain), which outlives the installer.
  explicit SampleInstaller(SampleTerrain& terrain) : terrain_(terrain) {}

  // The decoder every load goes through. Without one every load fails with "Could not
  // load sample".
  void SetDecoder(sample_decoder decoder) { decoder_ = std::move(decoder); }
  bool HasDecoder() const { return bool(decoder_); }

  // Decodes the file at path (links followed) and publishes it in the terrain as the
  // sample that sampler2rfun plays. A file that cannot be decoded changes nothing: the decoder's
  // error is the result's alert. After a load its owner installs sampler2rfun where
  // it keeps its terrain, marks the function a sample by the result's name, empties
  // the expression field, enables the frequency field and commits it (which comes back
  // here as SetSampleFrequency).
  sample_load LoadSample(const char* path, const std::string& appDirectory);

  // The sample frequency command: the terrain's SetSpiral at the frame rate of the last loaded
  // file. A value not above 0, or no sample loaded, changes nothing. Returns true when
  // T and alphap changed. The caller redraws the function view in every case, and
  // reads the field's text with the shared field conversions (ParseRealFieldText).
  bool SetSampleFrequency(float v) const { return terrain_.SetSpiral(v, frameRate_); }

  // The frame rate the last loaded file was decoded at (0 before any load).
  float FrameRate() const { return frameRate_; }

 private:
  SampleTerrain& terrain_;
  sample_decoder decoder_;
  float frameRate_ = 0;
};

// The name a loaded sample goes by: its file name alone inside the application's
// samples folder (appDirectory/samples, links followed), else its full path.
std::string SampleName(const std::string& resolvedPath, const std::string& appDirectory);
