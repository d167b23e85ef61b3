// Decoding sound files for the sample terrain. Whoever loads a sample (the sheet, a
// headless sound) is given DecodeSample as its decoder; kvo-render's --sample uses
// LoadSampleTerrain. Window thread only (or the one thread that drives an offline
// render), since decoding reads files and allocates.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "io/SoundFile.h"
#include "sys/Status.h"
#include "engine/SampleTerrain.h"

class Synth;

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

// Decodes the file at path (opened as given: the caller resolves links). On failure
// there is no record and the error is the alert's text: "Could not load sample", with
// the file's problem after a colon when it is not a regular file, or
// kSampleTooLongAlert. *status (when given) is DecodeSampleFile's.
decoded_sample DecodeSample(const std::string& path, status_t* status = nullptr);

// Offline: loads path as the synth's sample terrain, installs sampler2rfun in it and
// applies the sample frequency. On failure the terrain is left as it was,
// *error (when given) holds the reason, and the status is not B_OK.
status_t LoadSampleTerrain(const char* path, float sampleFrequency, Synth& synth, std::string* error = nullptr);
