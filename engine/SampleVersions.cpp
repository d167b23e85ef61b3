#include "engine/SampleVersions.h"

#include <algorithm>
#include <cmath>
#include <cstring>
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

// The two cubics over four neighbouring entries x0..x3 at a fraction f between x1 and
// x2. The vector lanes below spell the same operations in the same order, so that both
// give the same bits.
inline float CatmullRomOf(float x0, float x1, float x2, float x3, float f) {
  return x1 + 0.5f * f * (x2 - x0 + f * (2.0f * x0 - 5.0f * x1 + 4.0f * x2 - x3 + f * (3.0f * (x1 - x2) + x3 - x0)));
}
inline float SplineOf(float x0, float x1, float x2, float x3, float f) {
  const float a = x0 + x2;
  return (1.0f / 6.0f) *
         (a + 4.0f * x1 + f * (3.0f * (x2 - x0) + f * (3.0f * (a - 2.0f * x1) + f * (x3 - x0 + 3.0f * (x1 - x2)))));
}

template <bool Spline>
inline float Cubic(const float* t, int32_t entries, double position) {
  const double last = double(entries - 1);
  // Clamped in double: far outside the disc positions exceed any int32_t; a NaN reads
  // entry 0.
  const double p = position > 0.0 ? (position < last ? position : last) : 0.0;
  const int32_t i = int32_t(p);
  const float f = float(p - double(i));
  const int32_t top = entries - 1;
  const float x0 = t[i > 0 ? i - 1 : 0], x1 = t[i];
  const float x2 = t[i + 1 <= top ? i + 1 : top], x3 = t[i + 2 <= top ? i + 2 : top];
  return Spline ? SplineOf(x0, x1, x2, x3, f) : CatmullRomOf(x0, x1, x2, x3, f);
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

float SampleVersions::Read(int version, double position, bool spline) const {
  const double rate = double(kEntries0) / double(1 << version);
  return spline ? Cubic<true>(tables_[version].get(), entries_[version], position * rate)
                : Cubic<false>(tables_[version].get(), entries_[version], position * rate);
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
  const float low = Read(b.first, position, b.spline);
  if (b.upper <= 0.0f || b.first + 1 >= kCount) return low;
  return low + b.upper * (Read(b.first + 1, position, b.spline) - low);
}

namespace {

// What SpiralBlock reads for one voice: the two versions of its blend and the spiral.
struct spiral_reading {
  const float* low;          // version b.first
  const float* high;         // version b.first + 1 (when blended)
  int32_t lowTop, highTop;   // their last entries
  double lowRate, highRate;  // entries per frame
  bool blended;
  float upper;
  float turnFrames, spacing;
};

// Points go through in chunks: the angles from libm first (scalar), then the rest over
// the chunk's contiguous copies, four points at a time (the tail padded with the origin).
constexpr int kChunk = 64;

// The eight-lane read is written with gcc's target pragma and builtins; a clang build
// (the fuzzers') reads one point at a time, which gives the same heights.
#if defined(__x86_64__) && !defined(__clang__)
bool CpuHasAvx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}
// Read once at start-up, so that the audio thread never initialises a static.
const bool kHaveAvx2 = CpuHasAvx2();

#pragma GCC push_options
#pragma GCC target("avx2")

typedef double vd __attribute__((vector_size(32)));
typedef float vf __attribute__((vector_size(16)));
typedef int32_t vi __attribute__((vector_size(16)));

inline vf Load(const float* p) {
  vf v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

typedef float vf8 __attribute__((vector_size(32)));
typedef int32_t vi8 __attribute__((vector_size(32)));

inline vf8 Gather8(const float* t, vi8 i) {
  const vi8 all = {-1, -1, -1, -1, -1, -1, -1, -1};  // every lane loads
  return __builtin_ia32_gathersiv8sf(vf8{}, t, i, __builtin_bit_cast(vf8, all), 4);
}

// Four points' entries at t + i[0..3], side by side, as the four neighbours' vectors.
inline void Transpose(const float* t, vi i, vf& x0, vf& x1, vf& x2, vf& x3) {
  const vf r0 = Load(t + i[0]), r1 = Load(t + i[1]), r2 = Load(t + i[2]), r3 = Load(t + i[3]);
  const vf t0 = __builtin_shufflevector(r0, r1, 0, 4, 1, 5), t1 = __builtin_shufflevector(r0, r1, 2, 6, 3, 7);
  const vf t2 = __builtin_shufflevector(r2, r3, 0, 4, 1, 5), t3 = __builtin_shufflevector(r2, r3, 2, 6, 3, 7);
  x0 = __builtin_shufflevector(t0, t2, 0, 1, 4, 5);
  x1 = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
  x2 = __builtin_shufflevector(t1, t3, 0, 1, 4, 5);
  x3 = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
}

inline vf8 Join(vf a, vf b) { return __builtin_shufflevector(a, b, 0, 1, 2, 3, 4, 5, 6, 7); }

inline vf8 CatmullRomOf(vf8 x0, vf8 x1, vf8 x2, vf8 x3, vf8 f) {
  return x1 + 0.5f * f * (x2 - x0 + f * (2.0f * x0 - 5.0f * x1 + 4.0f * x2 - x3 + f * (3.0f * (x1 - x2) + x3 - x0)));
}
inline vf8 SplineOf(vf8 x0, vf8 x1, vf8 x2, vf8 x3, vf8 f) {
  const vf8 a = x0 + x2;
  return (1.0f / 6.0f) *
         (a + 4.0f * x1 + f * (3.0f * (x2 - x0) + f * (3.0f * (a - 2.0f * x1) + f * (x3 - x0 + 3.0f * (x1 - x2)))));
}

// Cubic above at eight positions (the inner and the outer turn's of four points), the
// same operations in the same order.
template <bool Spline>
inline vf8 Cubic8(const float* t, int32_t top, vd inner, vd outer) {
  const vd last = vd{} + double(top);
  // As the scalar comparisons: a NaN reads entry 0.
  const vd ci = inner > 0.0 ? (inner < last ? inner : last) : vd{};
  const vd co = outer > 0.0 ? (outer < last ? outer : last) : vd{};
  const vi ii = __builtin_convertvector(ci, vi), io = __builtin_convertvector(co, vi);
  const vf8 f = Join(__builtin_convertvector(ci - __builtin_convertvector(ii, vd), vf),
                     __builtin_convertvector(co - __builtin_convertvector(io, vd), vf));
  const vi8 i = __builtin_shufflevector(ii, io, 0, 1, 2, 3, 4, 5, 6, 7);
  const vi8 i0 = i > 0 ? i - 1 : vi8{};
  vf8 x0, x1, x2, x3;
  const vi8 inside = (i >= 1) & (i + 2 <= top);
  if (__builtin_ia32_movmskps256(__builtin_bit_cast(vf8, inside)) == 255) {
    // Each point's four entries lie side by side: loads and transposes cost less than
    // gathers.
    vf a0, a1, a2, a3, b0, b1, b2, b3;
    Transpose(t, __builtin_shufflevector(i0, i0, 0, 1, 2, 3), a0, a1, a2, a3);
    Transpose(t, __builtin_shufflevector(i0, i0, 4, 5, 6, 7), b0, b1, b2, b3);
    x0 = Join(a0, b0);
    x1 = Join(a1, b1);
    x2 = Join(a2, b2);
    x3 = Join(a3, b3);
  } else {
    const vi8 i2 = i + 1 <= top ? i + 1 : vi8{} + top;
    const vi8 i3 = i + 2 <= top ? i + 2 : vi8{} + top;
    x0 = Gather8(t, i0);
    x1 = Gather8(t, i);
    x2 = Gather8(t, i2);
    x3 = Gather8(t, i3);
  }
  return Spline ? SplineOf(x0, x1, x2, x3, f) : CatmullRomOf(x0, x1, x2, x3, f);
}

// SampleVersions::Read(blend, position) at the inner and outer positions.
template <bool Spline>
inline vf8 BlendRead8(const spiral_reading& s, vd inner, vd outer) {
  const vf8 low = Cubic8<Spline>(s.low, s.lowTop, inner * s.lowRate, outer * s.lowRate);
  if (!s.blended) return low;
  return low + s.upper * (Cubic8<Spline>(s.high, s.highTop, inner * s.highRate, outer * s.highRate) - low);
}

// SpiralValue's steps after the angle, over m points (a multiple of 4).
template <bool Spline>
void SpiralChunkAvx2(const spiral_reading& s, const float* angle, const float* x, const float* y, float* out, int m) {
  const double turn = double(s.turnFrames);
  for (int i = 0; i < m; i += 4) {
    const vf a = __builtin_convertvector(__builtin_convertvector(Load(angle + i), vd) / 6.28318530718 + 0.5, vf);
    const vf px = Load(x + i), py = Load(y + i);
    const vf r = __builtin_ia32_sqrtps(px * px + py * py);
    const vf u = r / s.spacing - a;
    const vf n = __builtin_ia32_roundps(u, 9);  // floor, raising nothing
    const vf fr = u - n;
    const vd p = turn * __builtin_convertvector(n + a, vd);
    const vf8 both = BlendRead8<Spline>(s, p, p + turn);
    const vf height = __builtin_shufflevector(both, both, 0, 1, 2, 3) * (1.0f - fr) +
                      __builtin_shufflevector(both, both, 4, 5, 6, 7) * fr;
    std::memcpy(out + i, &height, sizeof height);
  }
}

#pragma GCC pop_options
#endif

}  // namespace

void SampleVersions::SpiralBlock(const blend& b, float turnFrames, float spacing, const float* x, const float* y,
                                 float* out, int n, int stride) const {
#if defined(__x86_64__) && !defined(__clang__)
  if (kHaveAvx2) {
    spiral_reading s;
    const int high = b.first + 1 < kCount ? b.first + 1 : b.first;
    s.low = tables_[b.first].get();
    s.high = tables_[high].get();
    s.lowTop = entries_[b.first] - 1;
    s.highTop = entries_[high] - 1;
    s.lowRate = double(kEntries0) / double(1 << b.first);
    s.highRate = double(kEntries0) / double(1 << high);
    s.blended = !(b.upper <= 0.0f) && b.first + 1 < kCount;
    s.upper = b.upper;
    s.turnFrames = turnFrames;
    s.spacing = spacing;
    alignas(16) float angle[kChunk], px[kChunk], py[kChunk], heights[kChunk];
    for (int start = 0; start < n; start += kChunk) {
      const int c = n - start < kChunk ? n - start : kChunk;
      const float* cx = x + size_t(start) * size_t(stride);
      const float* cy = y + size_t(start) * size_t(stride);
      for (int i = 0; i < c; ++i) {
        px[i] = cx[size_t(i) * size_t(stride)];
        py[i] = cy[size_t(i) * size_t(stride)];
        angle[i] = atan2f(-py[i], -px[i]);
      }
      const int m = (c + 3) & ~3;
      for (int i = c; i < m; ++i) px[i] = py[i] = angle[i] = 0.0f;
      if (b.spline)
        SpiralChunkAvx2<true>(s, angle, px, py, heights, m);
      else
        SpiralChunkAvx2<false>(s, angle, px, py, heights, m);
      float* o = out + size_t(start) * size_t(stride);
      for (int i = 0; i < c; ++i) o[size_t(i) * size_t(stride)] = heights[i];
    }
    return;
  }
#endif
  for (int i = 0; i < n; ++i)
    out[size_t(i) * size_t(stride)] =
        SpiralValue(b, turnFrames, spacing, x[size_t(i) * size_t(stride)], y[size_t(i) * size_t(stride)]);
}
