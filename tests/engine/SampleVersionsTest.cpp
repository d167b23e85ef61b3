// The sample's versions for octaves of reading speed: each keeps a sine its speed
// brings below 0.4535 cycles per sample, takes a sine it would bring above 0.5465 at
// least 80 dB down (90 by design, less what the interpolation adds), and the blend of
// two versions that a reader at any speed uses never holds one made for a slower speed.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "engine/SampleTerrain.h"
#include "engine/SampleVersions.h"
#include "tests/engine/SynthFixture.h"
#include "tests/support/Fft.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

std::vector<float> Sine(double cyclesPerFrame, int32_t length) {
  std::vector<float> x(static_cast<size_t>(length));
  for (int32_t i = 0; i < length; ++i) x[size_t(i)] = float(std::sin(2.0 * kPi * cyclesPerFrame * i));
  return x;
}

// The largest error of version k against the sine itself (or against 0), read at
// positions off the frames, away from the recording's ends.
double WorstError(const SampleVersions& v, int k, double cyclesPerFrame, bool passes) {
  const int32_t length = v.Length();
  double worst = 0.0;
  for (double p = length * 0.3; p < length * 0.7; p += 0.37) {
    const double expected = passes ? std::sin(2.0 * kPi * cyclesPerFrame * p) : 0.0;
    worst = std::max(worst, std::fabs(double(v.Read(k, p)) - expected));
  }
  return worst;
}

TEST(SampleVersionsTest, EachVersionKeepsItsBandAndDropsWhatWouldFold) {
  // Long enough for the last version's kernel (about 8000 frames) to lie inside.
  const int32_t length = 40000;
  struct {
    int version;
    double cycles;  // per frame of the recording
    bool passes;
  } const cases[] = {
      {0, 0.05, true},      {0, 0.40, true},
      {1, 0.20, true},      {1, 0.30, false},
      {2, 0.10, true},      {2, 0.14, false},
      {3, 0.05, true},      {3, 0.07, false},
      {5, 0.4 / 32, true},  {5, 0.6 / 32, false},
      {7, 0.4 / 128, true}, {7, 0.6 / 128, false},
      {4, 0.45 / 16, true}, {4, 0.5465 / 16 * 1.01, false},
  };
  for (const auto& c : cases) {
    const std::vector<float> x = Sine(c.cycles, length);
    const std::unique_ptr<SampleVersions> v = SampleVersions::Build(x.data(), length);
    ASSERT_NE(v, nullptr);
    const double error = WorstError(*v, c.version, c.cycles, c.passes);
    // Kept: within 0.01 dB or so of the sine; dropped: at least 80 dB down.
    EXPECT_LT(error, c.passes ? 2e-3 : 1e-4) << "version " << c.version << ", " << c.cycles << " cycles per frame";
  }
}

TEST(SampleVersionsTest, VersionsHoldTheRecordingsEndsAndSize) {
  const std::vector<float> x = {0.5f, 0.5f, 0.5f, -0.25f};
  const std::unique_ptr<SampleVersions> v = SampleVersions::Build(x.data(), int32_t(x.size()));
  ASSERT_NE(v, nullptr);
  const std::vector<float> level(300, 0.5f);
  const std::unique_ptr<SampleVersions> dc = SampleVersions::Build(level.data(), int32_t(level.size()));
  ASSERT_NE(dc, nullptr);
  for (int k = 0; k < SampleVersions::kCount; ++k) {
    // 8 / 2^k entries per frame over frames 0..3, the first and last on a frame.
    EXPECT_EQ(v->Entries(k), int32_t(std::floor(3 * 8.0 / (1 << k))) + 1) << k;
    // Far outside (and at a NaN) each holds its end entries, as the spiral holds the
    // recording's end frames.
    EXPECT_EQ(v->Read(k, -1e9), v->Read(k, 0.0)) << k;
    EXPECT_EQ(v->Read(k, 1e12), v->Read(k, 3.0)) << k;
    EXPECT_EQ(v->Read(k, std::nan("")), v->Read(k, 0.0)) << k;
    // A level passes whole, beyond the ends too.
    for (double p : {-5.0, 0.0, 17.3, 150.0, 299.0, 1e6}) EXPECT_NEAR(dc->Read(k, p), 0.5f, 1e-4) << k << " at " << p;
  }
  EXPECT_EQ(SampleVersions::Build(x.data(), 0), nullptr);
  EXPECT_EQ(SampleVersions::Build(nullptr, 4), nullptr);
}

// Version k serves speeds up to 2^k. Whatever the speed, both versions blended serve
// it, and the blend moves continuously: on each side of an octave's edge it reads the
// same mix.
TEST(SampleVersionsTest, TheBlendServesTheSpeedAndIsContinuous) {
  for (float speed = 0.01f; speed < 400.0f; speed *= 1.013f) {
    const SampleVersions::blend b = SampleVersions::Blend(speed);
    ASSERT_GE(b.first, 0);
    ASSERT_LT(b.first, SampleVersions::kCount);
    EXPECT_GE(b.upper, 0.0f);
    EXPECT_LT(b.upper, 1.0f);
    if (speed <= float(1 << (SampleVersions::kCount - 1))) {
      EXPECT_GE(float(1 << b.first), speed * 0.9999f) << speed;
    }
  }
  for (int edge = 0; edge < SampleVersions::kCount - 2; ++edge) {
    const float s = std::exp2(float(edge));
    const SampleVersions::blend below = SampleVersions::Blend(s * 0.9999f), above = SampleVersions::Blend(s * 1.0001f);
    // Below the edge: nearly all of first + 1; above: nearly all of that same version.
    EXPECT_EQ(below.first + 1, above.first) << s;
    EXPECT_NEAR(below.upper, 1.0f, 1e-3) << s;
    EXPECT_NEAR(above.upper, 0.0f, 1e-3) << s;
  }
  EXPECT_EQ(SampleVersions::Blend(0.0f).first, 0);
  EXPECT_EQ(SampleVersions::Blend(std::nanf("")).first, 0);
  EXPECT_EQ(SampleVersions::Blend(1e9f).first, SampleVersions::kCount - 1);
}

}  // namespace

namespace {

// An orbit around the origin at `turns` turns per sample, on a spiral of 200 frames a
// turn whose recording is a sine of `cycles` per frame: read as the sample terrain
// reads it today, and through the versions chosen for the orbit's own speed.
struct orbit_reading {
  double plainRms = 0, versionsRms = 0, differenceRms = 0;
  float speed = 0;
};
orbit_reading ReadOrbit(double cycles, double turns) {
  constexpr float kTurn = 200.0f, kSpacing = 0.1f;
  const int32_t length = 40000;
  std::unique_ptr<sample_record> record = sample_record::Create(length);
  for (int32_t i = 0; i < length; ++i) record->frames[size_t(i)] = float(std::sin(2.0 * kPi * cycles * i));
  const std::unique_ptr<SampleVersions> v = SampleVersions::Build(record->frames.get(), length);
  sample_view plain;
  plain.record = record.get();
  plain.T = kTurn;
  plain.alphap = kSpacing;
  // Radius 8 lies around turn 80: frames 16000 .. 16200, inside the recording.
  constexpr int kPoints = 4096;
  std::vector<float> x(kPoints), y(kPoints);
  for (int i = 0; i < kPoints; ++i) {
    x[size_t(i)] = float(8.0 * std::cos(2.0 * kPi * turns * i));
    y[size_t(i)] = float(8.0 * std::sin(2.0 * kPi * turns * i));
  }
  orbit_reading r;
  r.speed = SampleVersions::ArmSpeed(x.data(), y.data(), kPoints, kTurn);
  const SampleVersions::blend b = SampleVersions::Blend(r.speed);
  for (int i = 0; i < kPoints; ++i) {
    const double p = plain.Value(x[size_t(i)], y[size_t(i)]);
    const double q = v->SpiralValue(b, kTurn, kSpacing, x[size_t(i)], y[size_t(i)]);
    r.plainRms += p * p;
    r.versionsRms += q * q;
    r.differenceRms += (p - q) * (p - q);
  }
  r.plainRms = std::sqrt(r.plainRms / kPoints);
  r.versionsRms = std::sqrt(r.versionsRms / kPoints);
  r.differenceRms = std::sqrt(r.differenceRms / kPoints);
  return r;
}

}  // namespace

// An orbit that reads the recording slowly hears it as today's reading does; one that
// reads it fast enough to fold a partial back hears that partial no more.
TEST(SampleVersionsTest, TheOrbitsSpeedChoosesWhatItHears) {
  // 0.002 turns a sample: 0.4 frames a sample; a sine of 0.05 cycles a frame lands at
  // 0.02 cycles a sample and stays.
  const orbit_reading slow = ReadOrbit(0.05, 0.002);
  EXPECT_NEAR(slow.speed, 0.4f, 1e-3f);
  EXPECT_GT(slow.plainRms, 0.6);
  EXPECT_LT(slow.differenceRms, 0.01 * slow.plainRms);
  // 0.02 turns a sample: 4 frames a sample; a sine of 0.3 cycles a frame would land at
  // 1.2 cycles a sample, folded to 0.2: today's reading plays it at full level.
  const orbit_reading fast = ReadOrbit(0.3, 0.02);
  EXPECT_NEAR(fast.speed, 4.0f, 1e-2f);
  EXPECT_GT(fast.plainRms, 0.5);
  EXPECT_LT(fast.versionsRms, 1e-4);
  // At the same speed a partial that lands at 0.125 cycles a sample (0.03125 a frame)
  // is kept as today's reading plays it.
  const orbit_reading kept = ReadOrbit(0.03125, 0.02);
  EXPECT_GT(kept.plainRms, 0.5);
  EXPECT_LT(kept.differenceRms, 0.01 * kept.plainRms);
}

namespace {

// A voice of the synth on a sample terrain whose recording is a sine of `cycles` per
// frame, orbiting the origin at radius 8 at MIDI 81 (880 Hz: about 4 frames a sample
// along the arms of a 200-frame turn): the RMS of its second half second.
double SampleVoiceRms(double cycles) {
  SynthRig s;
  const int32_t length = 40000;
  auto record = sample_record::Create(length);
  for (int32_t i = 0; i < length; ++i) record->frames[size_t(i)] = float(std::sin(2.0 * kPi * cycles * i));
  s.synth.Sample().Publish(std::move(record));
  s.synth.Sample().SetShape(200.0f, 0.1f);
  s.synth.SetFunction(sampler2rfun);
  s.params.ax.one = 8.0f;
  s.params.ay.one = 8.0f;
  SetPoints(s.ax, {{0, false, 1}});
  SetPoints(s.ay, {{0, false, 1}});
  s.On(81);
  const std::vector<float> out = s.Render(44100);
  double sum = 0;
  for (size_t i = 22050; i < out.size(); ++i) sum += double(out[i]) * out[i];
  return std::sqrt(sum / 22050.0);
}

}  // namespace

// The synth's voices read the versions for their own orbit's speed: a partial the
// orbit would fold back is not heard, one it brings below 20 kHz is.
TEST(SampleVersionsTest, AVoiceHearsTheSampleBandLimitedForItsOrbit) {
  EXPECT_LT(SampleVoiceRms(0.3), 1e-3);  // would land at 1.2 cycles a sample
  EXPECT_GT(SampleVoiceRms(0.02), 0.1);  // lands at 0.08
}

namespace {

// The share of x[from .. from + 16384) off the lines of `harmonic` (more than 6 bins
// from each) between 20 Hz and 20 kHz, in dB re the whole, under a Blackman-Harris
// window.
double OffHarmonicDb(const std::vector<float>& x, size_t from, double harmonic) {
  constexpr size_t n = 16384;
  std::vector<std::complex<double>> a(n);
  for (size_t i = 0; i < n; ++i) {
    const double p = 2.0 * kPi * double(i) / n;
    a[i] = (0.35875 - 0.48829 * std::cos(p) + 0.14128 * std::cos(2 * p) - 0.01168 * std::cos(3 * p)) * x[from + i];
  }
  Fft(a);
  const double bin = 44100.0 / n;
  double off = 0.0, total = 0.0;
  for (size_t k = 0; k < n / 2; ++k) {
    const double power = std::norm(a[k]), f = double(k) * bin, near = std::fmod(f, harmonic);
    total += power;
    if (f >= 20.0 && f <= 20000.0 && std::min(near, harmonic - near) > 6.0 * bin) off += power;
  }
  return 10.0 * std::log10(std::max(off, 1e-300) / total);
}

// One held note of a synth at `factor` times 44.1 kHz on a sample terrain whose
// recording repeats exactly once a turn of the spiral (200.45 frames, as a 110 Hz tone
// at 22.05 kHz): a fundamental and a formant on partials 4 and 5. An orbit around the
// origin then hears the note's harmonics alone, and whatever lies off them is folded.
// High up, the output rate's versions keep the fundamental alone; twice as fast, the
// voice's versions keep the formant too (at MIDI 108 on 16.7 and 20.9 kHz).
double FoldedDb(int factor, int note) {
  SynthRig s;
  constexpr double kTurn = 200.45;
  const int32_t length = 40000;
  auto record = sample_record::Create(length);
  for (int32_t i = 0; i < length; ++i) {
    double v = 0.0;
    for (int h : {1, 4, 5}) v += 0.3 * std::sin(2.0 * kPi * h * i / kTurn + h);
    record->frames[size_t(i)] = float(0.5 * v);
  }
  s.synth.Sample().Publish(std::move(record));
  s.synth.Sample().SetShape(float(kTurn), 0.1f);
  s.synth.SetFunction(sampler2rfun);
  s.synth.SetOversample(factor);
  s.params.ax.one = 8.0f;  // turn 80 of 200: far from the recording's ends
  s.params.ay.one = 8.0f;
  SetPoints(s.ax, {{0, false, 1}});
  SetPoints(s.ay, {{0, false, 1}});
  s.Apply();
  s.On(uint8_t(note));
  const std::vector<float> out = s.Render(11025 + 16384);
  return OffHarmonicDb(out, 11025, 440.0 * std::pow(2.0, (note - 69) / 12.0));
}

}  // namespace

// A voice rendered above the output rate reads versions whose band reaches that many
// times higher; the decimator takes that content away, but not what its images fold
// below 20 kHz. Oversampled, a high note folds less than at the output rate, never
// more.
TEST(SampleVersionsTest, AnOversampledVoiceFoldsLessThanOneAtTheOutputRate) {
  for (int note : {93, 100, 108}) {
    const double once = FoldedDb(1, note);
    for (int factor : {2, 4, 8}) {
      const double folded = FoldedDb(factor, note);
      EXPECT_LT(folded, once) << "MIDI " << note << " at " << factor << "x";
    }
  }
}

namespace {

uint32_t Bits(float v) {
  uint32_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

}  // namespace

// A voice's block of points (vector lanes where the CPU has them) gives each point the
// height SpiralValue gives it, bit for bit: on the disc and far beyond it, at the
// origin, on the axes (signed zeros), at NaNs and infinities, across the ends of a
// short recording, for every blend, at the strides the kernels use and at lengths that
// leave a partial group of four, with Catmull-Rom and with the B-spline.
TEST(SampleVersionsTest, ABlockOfPointsReadsAsOnePointAtATime) {
  // A recording long enough for most points to lie inside it, and ones of one and two
  // frames whose every entry is an end.
  std::mt19937 random(7);
  std::uniform_real_distribution<float> level(-1.0f, 1.0f);
  std::vector<std::unique_ptr<SampleVersions>> recordings;
  for (int32_t length : {3000, 2, 1}) {
    std::vector<float> frames(static_cast<size_t>(length));
    for (float& f : frames) f = level(random);
    recordings.push_back(SampleVersions::Build(frames.data(), length));
    ASSERT_NE(recordings.back(), nullptr);
  }

  const float inf = std::numeric_limits<float>::infinity(), nan = std::nanf("");
  std::vector<float> px = {0.0f, -0.0f, 0.0f, -0.0f, 1.0f,  -1.0f, 0.0f,  -0.0f, 1e-30f, 1e-45f, nan,
                           1.0f, inf,   -inf, inf,   3e38f, 4.99f, -5.0f, 0.03f, 70.0f,  1e6f,   -1e9f};
  std::vector<float> py = {0.0f, 0.0f, -0.0f, -0.0f, 0.0f,  -0.0f, 1.0f,  -1.0f,  1e-30f, -1e-45f, 1.0f,
                           nan,  inf,  2.0f,  -inf,  3e38f, 0.01f, -0.0f, -0.02f, 70.0f,  -1e6f,   1e9f};
  // Orbits over the disc (radius 0 to 7, past the recording's end) and points at random.
  std::uniform_real_distribution<float> across(-7.0f, 7.0f);
  for (int i = 0; i < 3000; ++i) {
    const double t = i * 0.0137, radius = 7.0 * i / 3000.0;
    px.push_back(float(radius * std::cos(2.0 * kPi * t)));
    py.push_back(float(radius * std::sin(2.0 * kPi * t)));
    px.push_back(across(random));
    py.push_back(across(random));
  }
  const int n = int(px.size());
  struct {
    float speed;  // chooses the blend
    float turnFrames, spacing;
  } const cases[] = {
      {0.0f, 200.45f, 0.33f},   {0.7f, 200.45f, 0.33f}, {3.1f, 37.0f, 0.06f}, {40.0f, 1000.0f, 1.6f},
      {100.0f, 200.45f, 0.33f}, {1e6f, 200.45f, 0.33f}, {1.5f, -50.0f, 0.2f},
  };
  for (const auto& v : recordings) {
    for (const auto& c : cases) {
      for (bool spline : {false, true}) {
        SampleVersions::blend b = SampleVersions::Blend(c.speed);
        b.spline = spline;
        for (int stride : {1, 4, 8}) {
          for (int count : {n, 1, 3, 65, 130}) {
            std::vector<float> x(size_t(count) * size_t(stride), 9.0f), y = x, out(x.size(), 9.0f);
            for (int i = 0; i < count; ++i) {
              x[size_t(i) * size_t(stride)] = px[size_t(i)];
              y[size_t(i) * size_t(stride)] = py[size_t(i)];
            }
            v->SpiralBlock(b, c.turnFrames, c.spacing, x.data(), y.data(), out.data(), count, stride);
            int wrong = 0;
            for (int i = 0; i < count && wrong < 5; ++i) {
              const float expected = v->SpiralValue(b, c.turnFrames, c.spacing, px[size_t(i)], py[size_t(i)]);
              const float got = out[size_t(i) * size_t(stride)];
              if (Bits(got) != Bits(expected) && !(std::isnan(got) && std::isnan(expected))) {
                ADD_FAILURE() << "point " << i << " (" << px[size_t(i)] << ", " << py[size_t(i)] << "), speed "
                              << c.speed << (spline ? ", spline" : "") << ", stride " << stride << ", " << v->Length()
                              << " frames: " << got << " for " << expected;
                ++wrong;
              }
            }
            // Only the voice's own points are written.
            for (size_t i = 0; i < out.size(); ++i) {
              if (i % size_t(stride) != 0) {
                ASSERT_EQ(out[i], 9.0f) << i;
              }
            }
          }
        }
      }
    }
  }
}
