#include "engine/SampleVersions.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;
// The pass and stop edges of version 0 in cycles per frame (and, read at its speed,
// in cycles per rendered sample): 20 and 24.1 kHz at 44.1 kHz.
constexpr double kPass = 20000.0 / 44100.0;
constexpr double kStop = 1.0 - kPass;
constexpr double kAttenuation = 90.0;  // dB, the Kaiser window's design

double BesselI0(double x) {
  double sum = 1.0, term = 1.0;
  for (int k = 1; k < 64; ++k) {
    term *= (x / (2.0 * k)) * (x / (2.0 * k));
    sum += term;
    if (term < sum * 1e-17) break;
  }
  return sum;
}

// The recording low-passed to keep `pass` and drop from `stop` (cycles per frame),
// sampled at `rate` entries per frame: a Kaiser-windowed sinc, one kernel per phase of
// an entry between two frames. padded holds the recording with `pad` copies of each
// end frame on either side.
void MakeVersion(const std::vector<float>& padded, int32_t pad, double pass, double stop, double rate, float* out,
                 int32_t entries) {
  stop = std::min(stop, 0.5);  // content at the recording's own Nyquist frequency at most
  const double cutoff = 0.5 * (pass + stop), width = stop - pass;
  const int32_t half = int32_t(std::ceil((kAttenuation - 7.95) / (2.285 * 2.0 * kPi * width) / 2.0)) + 1;
  const double beta = 0.1102 * (kAttenuation - 8.7), norm = BesselI0(beta);
  // Entry j lies at j / rate frames. From version 3 on (rate <= 1) every entry lies on
  // a frame, so one kernel serves; below, rate entries share a frame's phases.
  const int32_t phases = rate > 1.0 ? int32_t(std::lrint(rate)) : 1;
  const int32_t taps = 2 * half;
  std::vector<float> kernels(size_t(phases) * size_t(taps));
  for (int32_t phase = 0; phase < phases; ++phase) {
    // Tap m reads frame base - half + 1 + m, at distance d from the entry.
    for (int32_t m = 0; m < taps; ++m) {
      const double d = double(phase) / phases + double(half - 1 - m);
      const double w = d / half;
      const double sinc = d == 0.0 ? 2.0 * cutoff : std::sin(2.0 * kPi * cutoff * d) / (kPi * d);
      kernels[size_t(phase) * size_t(taps) + size_t(m)] =
          float(sinc * BesselI0(beta * std::sqrt(std::max(0.0, 1.0 - w * w))) / norm);
    }
  }
  for (int32_t j = 0; j < entries; ++j) {
    int64_t base;
    int32_t phase;
    if (phases > 1) {
      base = j / phases;
      phase = j % phases;
    } else {
      base = int64_t(std::llround(double(j) / rate));
      phase = 0;
    }
    const float* x = padded.data() + (base + pad - half + 1);
    const float* k = kernels.data() + size_t(phase) * size_t(taps);
    float sum = 0.0f;
    for (int32_t m = 0; m < taps; ++m) sum += x[m] * k[m];
    out[j] = sum;
  }
}

inline float CatmullRom(const float* t, int32_t entries, double position) {
  const double last = double(entries - 1);
  // Clamped in double: far outside the disc positions exceed any int32_t; a NaN reads
  // entry 0.
  const double p = position > 0.0 ? (position < last ? position : last) : 0.0;
  const int32_t i = int32_t(p);
  const float f = float(p - double(i));
  const int32_t top = entries - 1;
  const float x0 = t[i > 0 ? i - 1 : 0], x1 = t[i];
  const float x2 = t[i + 1 <= top ? i + 1 : top], x3 = t[i + 2 <= top ? i + 2 : top];
  return x1 + 0.5f * f * (x2 - x0 + f * (2.0f * x0 - 5.0f * x1 + 4.0f * x2 - x3 + f * (3.0f * (x1 - x2) + x3 - x0)));
}

}  // namespace

SampleVersions::~SampleVersions() = default;

std::unique_ptr<SampleVersions> SampleVersions::Build(const float* frames, int32_t length) {
  if (!frames || length < 1) return nullptr;
  std::unique_ptr<SampleVersions> v(new (std::nothrow) SampleVersions);
  if (!v) return nullptr;
  v->length_ = length;
  try {
    // Room for the longest kernel (the last version's) on either side.
    const double lastWidth = (kStop - kPass) / double(1 << (kCount - 1));
    const int32_t pad = int32_t(std::ceil((kAttenuation - 7.95) / (2.285 * 2.0 * kPi * lastWidth) / 2.0)) + 4;
    std::vector<float> padded(size_t(length) + 2 * size_t(pad));
    std::fill(padded.begin(), padded.begin() + pad, frames[0]);
    std::copy(frames, frames + length, padded.begin() + pad);
    std::fill(padded.begin() + pad + length, padded.end(), frames[length - 1]);
    for (int k = 0; k < kCount; ++k) {
      const double scale = double(1 << k), rate = double(kEntries0) / scale;
      const int32_t entries = int32_t(std::floor(double(length - 1) * rate)) + 1;
      v->tables_[k].reset(new (std::nothrow) float[size_t(entries)]);
      if (!v->tables_[k]) return nullptr;
      v->entries_[k] = entries;
      MakeVersion(padded, pad, kPass / scale, kStop / scale, rate, v->tables_[k].get(), entries);
    }
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  return v;
}

float SampleVersions::Read(int version, double position) const {
  const double rate = double(kEntries0) / double(1 << version);
  return CatmullRom(tables_[version].get(), entries_[version], position * rate);
}

SampleVersions::blend SampleVersions::Blend(float framesPerSample) {
  // Version k serves speeds up to 2^k: at s the blend runs from the version for the
  // octave above log2 s to the next, so both serve s.
  if (!(framesPerSample > 0.5f)) return {0, 0.0f};
  const float q = std::log2(framesPerSample) + 1.0f;
  if (!(q < float(kCount - 1))) return {kCount - 1, 0.0f};
  const float first = std::floor(q);
  return {int(first), q - first};
}

namespace {
// The fraction of a turn in (0, 1], measured as the sample terrain measures it.
inline float TurnFraction(float x, float y) { return float(atan2f(-y, -x) / 6.28318530718 + 0.5); }
}  // namespace

float SampleVersions::ArmSpeed(const float* x, const float* y, int n, float turnFrames, int stride) {
  if (n < 2) return 0.0f;
  float widest = 0.0f;
  float before = TurnFraction(x[0], y[0]);
  for (int i = 1; i < n; ++i) {
    const float a = TurnFraction(x[i * stride], y[i * stride]);
    float d = std::fabs(a - before);
    if (d > 0.5f) d = 1.0f - d;  // across the angle's wrap
    widest = std::max(widest, d);
    before = a;
  }
  return widest * std::fabs(turnFrames);
}

float SampleVersions::SpiralValue(const blend& b, float turnFrames, float spacing, float x, float y) const {
  const float a = TurnFraction(x, y);
  const float r = sqrtf(x * x + y * y);
  const float u = r / spacing - a;
  const float n = floorf(u);
  const float fr = u - n;
  const double p = double(turnFrames) * double(n + a);
  return Read(b, p) * (1.0f - fr) + Read(b, p + double(turnFrames)) * fr;
}

float SampleVersions::Read(const blend& b, double position) const {
  const float low = Read(b.first, position);
  if (b.upper <= 0.0f || b.first + 1 >= kCount) return low;
  return low + b.upper * (Read(b.first + 1, position) - low);
}
