// Versions of a sample band-limited for octaves of reading speed, so that an orbit
// that crosses the spiral's arms fast reads a recording with nothing in it that would
// fold back below the output's Nyquist frequency.
//
// An orbit that reads s frames of the recording per rendered sample moves content at
// v cycles per frame to s v cycles per sample: above 0.5 it folds. Version k is made
// for speeds up to 2^k: it keeps what such a speed brings below 0.4535 cycles per
// sample (20 kHz at 44.1 kHz) and takes at least 90 dB off what it would bring above
// 0.5465 (which would fold below 0.4535). It is stored at 8 / 2^k entries per frame,
// so that in every version the band's top lies at 1/16 of the table's rate, where
// Catmull-Rom interpolation leaves its images more than 80 dB down.
//
// A reader at speed s blends two neighbouring versions, both made for speeds of at
// least s (Blend), so that a speed that changes never switches versions with a step
// and never reads one that would alias.
//
// Catmull-Rom leaves images of a version's content near each multiple of its table's
// rate, up to -67 dB of the content at the band's top (1/17.6 of that rate), which the
// reading folds. A voice rendered at 2, 4 or 8 times the output rate reads versions
// made for its own rate, whose band reaches that many times higher: the decimator
// takes the content above 20 kHz away, but not the images of it that folded below
// 20 kHz at the voice's rate, and with Catmull-Rom such a voice folded more than one at
// the output rate. Those voices read with the cubic B-spline instead (`blend::spline`),
// whose images fall as the fourth power of the content's frequency, -98 dB at the
// band's top, for 0.18 dB less of that top (0.05 dB an octave below). At the output
// rate the reading stays Catmull-Rom, so its samples stay as they were.
//
// Built off the audio thread when a sample is published (Build allocates: about 16
// times the recording's memory); immutable afterwards, so any thread may read it.
#pragma once

#include <cstdint>
#include <memory>

class SampleVersions {
 public:
  static constexpr int kCount = 8;
  // Entries per frame of the recording in version 0; version k has kEntries0 / 2^k.
  static constexpr float kEntries0 = 8.0f;

  // The versions of frames[0 .. length-1] (beyond its ends the recording holds its
  // first and last frame, as the spiral's reading does). Null when length < 1 or the
  // memory cannot be had. Never on the audio thread.
  static std::unique_ptr<SampleVersions> Build(const float* frames, int32_t length);

  ~SampleVersions();
  SampleVersions(const SampleVersions&) = delete;
  SampleVersions& operator=(const SampleVersions&) = delete;

  int32_t Length() const { return length_; }  // frames of the recording
  int32_t Entries(int version) const { return entries_[version]; }
  const float* Table(int version) const { return tables_[version].get(); }

  // Version k at a position in frames of the recording, with Catmull-Rom between its
  // entries, or the cubic B-spline over them where spline (clamped at its ends). Any
  // thread.
  float Read(int version, double position, bool spline = false) const;

  // Which versions a reader at framesPerSample reads: first and first + 1, the latter
  // weighted `upper` (0..1). Both are made for that speed or a faster one; the blend
  // is continuous in the speed. Beyond the last version's speed, the last alone.
  // Blend leaves spline false: a reader above the output rate sets it.
  struct blend {
    int first = 0;
    float upper = 0.0f;
    bool spline = false;  // the cubic B-spline between entries rather than Catmull-Rom
  };
  static blend Blend(float framesPerSample);
  float Read(const blend& b, double position) const;

  // The reading speed of an orbit through points x, y (n of them, consecutive
  // samples) on a spiral of turnFrames frames a turn: the largest step of the arm's
  // position turnFrames * (turn + fraction of a turn) between two points, in frames per
  // sample. A change of turn is the spiral's blend between neighbouring turns, not a
  // jump along the arm, so only the angle's step counts. 0 for fewer than two points.
  // The points are x[i * stride], y[i * stride].
  static float ArmSpeed(const float* x, const float* y, int n, float turnFrames, int stride = 1);
  // The spiral of the sample terrain (engine/SampleTerrain.h: the angle, the turn, the
  // blend between turns n and n + 1) over the versions b names.
  float SpiralValue(const blend& b, float turnFrames, float spacing, float x, float y) const;
  // out[i * stride] = SpiralValue(b, turnFrames, spacing, x[i * stride], y[i * stride])
  // for i in 0..n-1, bit for bit: the angle from libm point by point, the rest in vector
  // lanes where the CPU has AVX2. Any thread; allocates nothing, so the audio thread
  // may call it.
  void SpiralBlock(const blend& b, float turnFrames, float spacing, const float* x, const float* y, float* out, int n,
                   int stride) const;

 private:
  SampleVersions() = default;
  int32_t length_ = 0;
  int32_t entries_[kCount] = {};
  std::unique_ptr<float[]> tables_[kCount];
};
