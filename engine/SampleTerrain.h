// The sample terrain: a recorded sound laid out on an Archimedean spiral around the
// origin. One turn holds T frames, neighbouring turns lie alphap apart; the terrain
// maps a point to its place on the spiral and interpolates the sound there.
//
// Each synth owns one SampleTerrain (nothing of it is per process), so two synths in
// one process (two plugin instances) play two samples.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include <cstdint>
#include "engine/relaxed.h"

class SampleVersions;

// One loaded sound, immutable once published: a reader that got the record may read
// frames[0 .. length-1] until the record is retired and its readers have moved on.
struct sample_record {
  std::unique_ptr<float[]> frames;
  int32_t length = 0;
  // The recording band-limited for octaves of reading speed, which the voices read
  // (engine/SampleVersions.h): made by Publish for a record of at most kMaxVersioned
  // frames (they take 16 times its memory); null otherwise, and the voices read frames.
  std::unique_ptr<SampleVersions> versions;
  static constexpr int32_t kMaxVersioned = 1 << 20;

  // frameCount zeroed frames, or null when the memory cannot be had. Window thread.
  static std::unique_ptr<sample_record> Create(int32_t frameCount);

  sample_record() = default;
  ~sample_record();
  sample_record(const sample_record&) = delete;
  sample_record& operator=(const sample_record&) = delete;

 private:
  bool counted_ = false;  // made by Create, so it counts as a live record
};

// The sample terrain as one reader sees it at one moment: a record and the spiral's
// shape, read once. Values are the same whichever of Value and Block computes them.
struct sample_view {
  const sample_record* record = nullptr;  // never null once taken from a SampleTerrain
  float T = 100.0f;
  float alphap = 0.1f;
  // How many times the output rate the voices render at (SampleTerrain::SetVoiceFactor).
  int32_t factor = 1;

  float Value(float x, float y) const;
  // out[i] = Value(x[i], y[i]), bit for bit.
  void Block(const float* x, const float* y, float* out, int n) const;
  // What a voice hears: n orbit points of one voice, x[i * stride] and y[i * stride],
  // read from the record's versions blended for turnsPerSample (how fast the voice's
  // orbit turns, in turns per sample at the voices' rate: T times it is its speed along
  // the spiral's arms) into out[i * stride], with the cubic B-spline where factor > 1
  // (engine/SampleVersions.h says why); without versions, as Block.
  void VoiceBlock(const float* x, const float* y, float* out, int n, int stride, double turnsPerSample) const;
};

class SampleTerrain {
 public:
  // No sample (length 0), T 100, alphap 0.1.
  SampleTerrain();
  // Frees the record: its owner's readers have stopped reading it.
  ~SampleTerrain();
  SampleTerrain(const SampleTerrain&) = delete;
  SampleTerrain& operator=(const SampleTerrain&) = delete;

  // The record, T and alphap as they are now. Any thread; a reader on the audio path
  // takes it inside a read section of the reclaimer and lets go before leaving it.
  sample_view View() const;
  // Frame count of the published sample; 0 when none is loaded. Any thread (written
  // by the window thread together with the record); readers on the audio path take
  // the length from the record they read instead.
  int32_t Length() const { return samplelength_; }
  // Frames per turn of the spiral and the distance between turns. Any thread.
  float T() const { return T_; }
  float Alphap() const { return alphap_; }

  // --- Window thread (the one writer).
  // Publishes `next` (null publishes "no sample"), with its versions made first when it
  // has none and is short enough, and retires the previous record,
  // which is freed once every registered reader has left the read section in which it
  // might have seen it.
  void Publish(std::unique_ptr<sample_record> next);
  // Sets T and alphap as they are (the editor's start values, tests).
  void SetShape(float turnFrames, float spacing);

  // The audio thread (the synth, when its voices change rate): the voices render at
  // factor times the output rate from the next view on. 1 until set.
  void SetVoiceFactor(int32_t factor) { factor_ = factor; }
  // The spiral for a sample decoded at frameRate frames per second and heard at
  // frequency: T becomes one period of frequency and alphap spaces the turns so that
  // the whole published sample fills a disc of radius 5. A frequency not above 0, no
  // sample (length 0) or no frame rate changes nothing, and so does a frequency too
  // high for a float spiral. True when T and alphap changed.
  bool SetSpiral(float frequency, float frameRate);

 private:
  // Published whole, so that no reader ever pairs an array with a longer length.
  // Never null: an empty record (length 0) stands for "no sample".
  std::atomic<const sample_record*> sample_;
  relaxed<int32_t> samplelength_{0};
  relaxed<float> T_{100.0f};
  relaxed<float> alphap_{0.1f};
  relaxed<int32_t> factor_{1};
};

// The name hosts install (Synth::SetFunction, the function view) to play the sample
// terrain: each holder of a terrain given sampler2rfun reads its own synth's
// SampleTerrain in its place. As a plain function it has no sample to read and gives
// 0, the value of "no sample".
float sampler2rfun(float x, float y);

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

// Any thread: how many loaded records exist right now in the process (published plus
// retired but not yet freed). Lets the owner check that old sounds really go away.
int32_t CountLiveSampleRecords();
