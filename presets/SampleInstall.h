// Installing a sound file as the sample terrain, and the sample frequency command that
// sets the spiral: what an editor does with a sample, the same with and without a
// window. The decoding is the owner's (a sample_decoder); where the terrain and the
// field changes go is the host's. Window thread only (or the one thread that drives an
// offline render), since loading reads files and allocates.
#pragma once

#include <string>

#include "engine/SampleTerrain.h"
#include "engine/terrain.h"
#include "sys/Status.h"

// What the installer needs from the editor it works for.
class SampleHost {
 public:
  enum alert_kind { kInfoAlert, kIdeaAlert, kWarningAlert, kStopAlert };

  virtual ~SampleHost() = default;

  // A modal alert with one button, run to its end.
  virtual void Alert(const char* title, const char* text, const char* button, alert_kind kind) = 0;

  // The three holders of the terrain function; a new terrain is installed in them in
  // this order: function view, renderer, MIDI consumer.
  virtual void SetFunctionViewFunction(terrain_function f) = 0;
  virtual void SetRendererFunction(terrain_function f) = 0;
  virtual void SetMidiFunction(terrain_function f) = 0;

  virtual void SetSampleFunction(bool isSample) = 0;
  virtual void SetSampleName(const std::string& name) = 0;

  // The fields touched after a load, on the thread that owns them (the window thread:
  // other threads reach the window only through Fl::awake, so there is no lock to
  // take). Invoking the frequency field sends its own message, which runs the sample
  // frequency command with the field's text.
  virtual void SetExpressionText(const char* text) = 0;
  virtual void SetSampleFrequencyEnabled(bool enabled) = 0;
  virtual void InvokeSampleFrequency() = 0;

  // The folder of the application's executable; its "samples" folder holds the
  // sounds that documents name by their file name alone.
  virtual std::string ApplicationDirectory() const = 0;
};

class SampleInstaller {
 public:
  // The decoder every load goes through. Without one every load fails with "Could not
  // load sample".
  void SetDecoder(sample_decoder decoder) { decoder_ = std::move(decoder); }
  bool HasDecoder() const { return bool(decoder_); }

  // Loads the file at path (links followed) as the sample terrain and installs
  // sampler2rfun through the host. A file that cannot be decoded shows the decoder's
  // error in an "Error" alert and changes nothing. Returns B_OK on success, B_ERROR
  // otherwise.
  status_t LoadSample(const char* path, SampleHost& host);

  // The sample frequency command: SetSampleSpiral at the frame rate of the last loaded
  // file. A value not above 0, or no sample loaded, changes nothing. Returns true when
  // T and alphap changed. The caller redraws the function view in every case, and
  // reads the field's text with the shared field conversions (ParseRealFieldText).
  bool SetSampleFrequency(float v) const { return SetSampleSpiral(v, frameRate_); }

  // The frame rate the last loaded file was decoded at (0 before any load).
  float FrameRate() const { return frameRate_; }

 private:
  sample_decoder decoder_;
  float frameRate_ = 0;
};

// The name a loaded sample goes by: its file name alone inside the application's
// samples folder (appDirectory/samples, links followed), else its full path.
std::string SampleName(const std::string& resolvedPath, const std::string& appDirectory);
