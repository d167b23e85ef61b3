// The sample terrain: a recorded sound laid out on an Archimedean spiral around the
// origin. One turn holds T frames, neighbouring turns lie alphap apart; sampler2rfun
// maps a point to its place on the spiral and interpolates the sound there.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include <cstdint>
#include "engine/relaxed.h"

// One loaded sound, immutable once published: a reader that got the record may read
// frames[0 .. length-1] until the record is retired and its readers have moved on.
struct sample_record {
  std::unique_ptr<float[]> frames;
  int32_t length = 0;

  // frameCount zeroed frames, or null when the memory cannot be had. Window thread.
  static std::unique_ptr<sample_record> Create(int32_t frameCount);

  sample_record() = default;
  ~sample_record();
  sample_record(const sample_record&) = delete;
  sample_record& operator=(const sample_record&) = delete;

 private:
  bool counted_ = false;  // made by Create, so it counts as a live record
};

// The loaded sample, published whole so that no reader ever pairs an array with a
// longer length. Never null: an empty record (length 0) stands for "no sample".
// Written by the window thread (release, through PublishSample), read by any thread
// (acquire).
extern std::atomic<const sample_record*> sample;

// Frame count of the published sample; 0 when none is loaded. Written by the window
// thread together with `sample`; the window thread reads it for the spiral's spacing.
// Readers on the audio path take the length from the record they read instead.
extern relaxed<int32_t> samplelength;

// Frames per turn of the spiral and the distance between turns (any thread; written
// by the window thread).
extern relaxed<float> T;
extern relaxed<float> alphap;

// The terrain function of the sample. Any thread (audio, MIDI, window); reads the
// globals atomically, never allocates or locks.
float sampler2rfun(float x, float y);

// sampler2rfun over arrays: out[i] = sampler2rfun(x[i], y[i]), bit for bit, with the
// record and the spiral's shape read once for the whole block. Any thread, as above.
void sampler2rfun_block(const float* x, const float* y, float* out, int n);

// Window thread only. Publishes `next` (ownership passes to the sample terrain; null
// publishes "no sample") and retires the previous record, which is freed once every
// registered reader has left the read section in which it might have seen it.
void PublishSample(std::unique_ptr<sample_record> next);

// The spiral for a sample decoded at frameRate frames per second and heard at
// frequency: T becomes one period of frequency and alphap spaces the turns so that the
// whole published sample fills a disc of radius 5. A frequency not above 0, no sample
// (length 0) or no frame rate changes nothing, and so does a frequency too high for a
// float spiral. True when T and alphap changed. Window thread (the writer of the
// spiral).
bool SetSampleSpiral(float frequency, float frameRate);

// A sound file decoded for the sample terrain, not yet published: the peak-normalised
// record and the frame rate it was decoded at, or no record and the text of the alert
// that says why the file could not be had.
struct decoded_sample {
  std::unique_ptr<sample_record> record;
  float frameRate = 0;
  std::string error;
};

// What turns a path into a decoded sample. The owner of whoever loads samples gives
// one (the sound-file decoder of the devices' library); it runs on the caller's thread.
using sample_decoder = std::function<decoded_sample(const std::string& path)>;

// Any thread: how many loaded records exist right now (published plus retired but
// not yet freed). Lets the owner check that old sounds really go away.
int32_t CountLiveSampleRecords();
