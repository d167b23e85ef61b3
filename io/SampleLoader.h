// Loading a sound file as the sample terrain, and the sample frequency command that
// sets the spiral. The editor view owns one SampleLoader and implements SampleHost;
// kvo-render uses LoadSampleTerrain with a headless host. Window thread only (or the
// one thread that drives an offline render), since loading reads files and allocates.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "io/SoundFile.h"
#include "sys/Status.h"
#include "engine/terrain.h"

class Synth;
struct sample_record;

// The most frames a sample may have: 2^25, about 12 minutes at 44.1 kHz (128 MiB of
// floats). A longer file is refused with kSampleTooLongAlert.
constexpr int64_t kMaxSampleFrames = int64_t(1) << 25;
extern const char kSampleTooLongAlert[];
// The status of a sample refused for its length.
constexpr status_t kSampleTooLongStatus = B_NOT_SUPPORTED;

// Decodes an opened sound file into a new peak-normalised record, reading
// incrementally (the header's frame count is not trusted). B_OK with *record and the
// decoded format; kSampleTooLongStatus past kMaxSampleFrames; B_NO_MEMORY; or the file's
// InitCheck. Window thread (or any one non-real-time thread).
status_t DecodeSampleFile(SoundFile& file, std::unique_ptr<sample_record>* record, SoundFormat* decoded);

// What the loader needs from the editor it works for.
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

class SampleLoader {
 public:
  // Loads the file at path as the sample terrain and installs sampler2rfun through
  // the host. A file that cannot be decoded shows "Could not load sample" and changes
  // nothing; one that is not a regular file adds the reason, one too long shows
  // kSampleTooLongAlert. Returns B_OK on success.
  status_t LoadSample(const char* path, SampleHost& host);

  // The sample frequency command: v > 0 sets T to one period of v at the decoded frame
  // rate and alphap so that the whole sample fills a disc of radius 5. A value not
  // above 0, or no sample loaded, changes nothing. Returns true when T and alphap
  // changed. The caller redraws the function view in every case, and reads the
  // field's text with the shared field conversions (ParseRealFieldText).
  bool SetSampleFrequency(float v);

  // The format the decoder agreed to for the last loaded file (its frame rate is the
  // one SetSampleFrequency uses).
  const SoundFormat& DecodedFormat() const { return decodedFormat_; }

 private:
  SoundFormat decodedFormat_;
};

// Offline: loads path as the sample terrain exactly as the editor would, installs
// sampler2rfun in the synth and applies the sample frequency. On failure the terrain is
// left as it was, *error (when given) holds the reason, and the status is not B_OK.
status_t LoadSampleTerrain(const char* path, float sampleFrequency, Synth* synth, std::string* error = nullptr);
