#include "engine/SampleTerrain.h"

#include <cmath>
#include <new>

#include "engine/Reclaimer.h"
#include "engine/SampleVersions.h"

namespace {
// Stands for "no sample"; never freed.
const sample_record kNoSample;
std::atomic<int32_t> liveRecords{0};
}  // namespace

std::unique_ptr<sample_record> sample_record::Create(int32_t frameCount) {
  if (frameCount < 0) return nullptr;
  std::unique_ptr<sample_record> record(new (std::nothrow) sample_record);
  if (!record) return nullptr;
  if (frameCount > 0) {
    record->frames.reset(new (std::nothrow) float[size_t(frameCount)]());
    if (!record->frames) return nullptr;
  }
  record->length = frameCount;
  record->counted_ = true;
  liveRecords.fetch_add(1, std::memory_order_relaxed);
  return record;
}

sample_record::~sample_record() {
  if (counted_) liveRecords.fetch_sub(1, std::memory_order_relaxed);
}

int32_t CountLiveSampleRecords() { return liveRecords.load(std::memory_order_relaxed); }

SampleTerrain::SampleTerrain() : sample_(&kNoSample) {}

SampleTerrain::~SampleTerrain() {
  const sample_record* record = sample_.load(std::memory_order_acquire);
  if (record != &kNoSample) delete record;
}

sample_view SampleTerrain::View() const {
  sample_view view;
  view.record = sample_.load(std::memory_order_acquire);
  view.T = T_;
  view.alphap = alphap_;
  view.factor = factor_;
  return view;
}

void SampleTerrain::SetShape(float turnFrames, float spacing) {
  T_ = turnFrames;
  alphap_ = spacing;
}

bool SampleTerrain::SetSpiral(float frequency, float frameRate) {
  constexpr double kDiscRadius = 5.0;
  const int32_t length = samplelength_;
  // Without a sample there is no length to spread over the disc (and no frame rate).
  if (!(frequency > 0.0f) || length <= 0 || !(frameRate > 0.0f)) return false;
  const double framesPerTurn = double(frameRate) / double(frequency);
  const float turn = float(framesPerTurn);
  const float spacing = float(framesPerTurn * kDiscRadius / double(length));
  // A frequency too high for a float spiral (an infinite one, or turns that round to
  // nothing) would make every terrain value NaN; keep the spiral as it is instead.
  if (!(turn > 0.0f) || !(spacing > 0.0f) || !std::isfinite(spacing)) return false;
  T_ = turn;
  alphap_ = spacing;
  return true;
}

void SampleTerrain::Publish(std::unique_ptr<sample_record> next) {
  if (next && !next->versions && next->length > 0 && next->length <= sample_record::kMaxVersioned)
    next->versions = SampleVersions::Build(next->frames.get(), next->length);  // null: read frames
  const sample_record* record = next ? next.release() : &kNoSample;
  const sample_record* old = sample_.exchange(record, std::memory_order_acq_rel);
  samplelength_ = record->length;
  if (old != &kNoSample) kvo::Retire([old] { delete old; });
  kvo::CollectRetired();
}

namespace {

// One point of the spiral over a record's frames (length > 0).
inline float SpiralValue(const float* frames, int32_t length, float turnFrames, float spacing, float x, float y) {
  // Fraction of a turn in (0, 1], measured so the spiral starts on the positive x axis.
  const float a = float(atan2f(-y, -x) / 6.28318530718 + 0.5);
  const float r = sqrtf(x * x + y * y);
  const float u = r / spacing - a;
  const float n = floorf(u);  // the turn inside the point
  const float fr = u - n;     // 0..1 between turn n and turn n+1
  const float p = turnFrames * (n + a);
  const float q = p + turnFrames;

  const float pi = floorf(p), qj = floorf(q);
  const float fp = p - pi, fq = q - qj;
  // Clamp in double before converting: far outside the disc the positions exceed any
  // int32_t, and a float cannot hold every last index of a long sample exactly.
  const double last = double(length - 1);
  // (Comparisons rather than fmin/fmax: a NaN position reads frame 0, and no libm call.)
  auto index = [last](float v) {
    const double d = v;
    return int32_t(d > 0.0 ? (d < last ? d : last) : 0.0);
  };
  const int32_t i0 = index(pi), i1 = index(pi + 1.0f);
  const int32_t j0 = index(qj), j1 = index(qj + 1.0f);

  const float A = (1.0f - fp) * frames[i0] + fp * frames[i1];
  const float B = (1.0f - fq) * frames[j0] + fq * frames[j1];
  return A * (1.0f - fr) + B * fr;
}

}  // namespace

float sample_view::Value(float x, float y) const {
  const int32_t length = record->length;
  if (length <= 0) return 0.0f;
  return SpiralValue(record->frames.get(), length, T, alphap, x, y);
}

void sample_view::Block(const float* x, const float* y, float* out, int n) const {
  const int32_t length = record->length;
  if (length <= 0) {
    for (int i = 0; i < n; ++i) out[i] = 0.0f;
    return;
  }
  const float* frames = record->frames.get();
  const float turnFrames = T;
  const float spacing = alphap;
  for (int i = 0; i < n; ++i) out[i] = SpiralValue(frames, length, turnFrames, spacing, x[i], y[i]);
}

void sample_view::VoiceBlock(const float* x, const float* y, float* out, int n, int stride,
                             double turnsPerSample) const {
  const SampleVersions* v = record->versions.get();
  if (!v || record->length <= 0) {
    for (int i = 0; i < n; ++i) out[i * stride] = Value(x[i * stride], y[i * stride]);
    return;
  }
  SampleVersions::blend b = SampleVersions::Blend(float(std::fabs(double(T) * turnsPerSample)));
  b.spline = factor > 1;
  v->SpiralBlock(b, T, alphap, x, y, out, n, stride);
}

float sampler2rfun(float, float) { return 0.0f; }
