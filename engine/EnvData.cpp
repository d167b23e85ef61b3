#include "engine/EnvData.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "engine/Reclaimer.h"

namespace {

env_snapshot* BuildSnapshot(const std::vector<EnvPoint*>& points, float fallbackValue) {
  const int32_t n = int32_t(points.size());
  env_snapshot* s = new env_snapshot;
  s->points = new EnvPoint[size_t(std::max<int32_t>(n, 1))];
  // An empty list would leave Value nothing to return: the snapshot then holds the
  // construction point alone.
  if (n == 0) s->points[0] = EnvPoint{0.0f, false, fallbackValue};
  for (int32_t i = 0; i < n; ++i) s->points[i] = *points[size_t(i)];
  s->count = std::max<int32_t>(n, 1);

  int32_t k = 0;
  while (k < s->count && !s->points[k].fku) ++k;
  s->firstKeyUp = k;
  bool ordered = k >= 1;
  for (int32_t i = k; ordered && i < s->count; ++i) ordered = s->points[i].fku;
  for (int32_t i = 1; ordered && i < s->count; ++i) {
    if (i == k) continue;  // the two parts are ordered each on its own
    ordered = s->points[i - 1].t <= s->points[i].t;
  }
  s->ordered = ordered;
  return s;
}

void FreeSnapshot(const env_snapshot* s) {
  if (!s) return;
  delete[] s->points;
  delete s;
}

}  // namespace

EnvData::EnvData(float valueMin, float valueMax, float timeSpan)
    : valueMin_(valueMin), valueMax_(valueMax), timeSpan_(timeSpan), keyDownSpan_(timeSpan * 2.0f / 3.0f) {
  const float start = (valueMin <= 0.0f && 0.0f <= valueMax) ? 0.0f : valueMin;
  points_.push_back(new EnvPoint{0.0f, false, start});
  ProduceCalcPts();
}

EnvData::~EnvData() {
  for (EnvPoint* p : points_) delete p;
  FreeSnapshot(calcPts_.load(std::memory_order_acquire));
}

int32_t EnvData::CountPoints() const { return int32_t(points_.size()); }

EnvPoint* EnvData::PointAt(int32_t i) const {
  if (i < 0 || i >= CountPoints()) return nullptr;
  return points_[size_t(i)];
}

void EnvData::AddPoint(EnvPoint* p, int32_t index) {
  if (!p) return;
  if (index < 0 || index >= CountPoints()) {
    points_.push_back(p);
  } else {
    points_.insert(points_.begin() + index, p);
  }
}

EnvPoint* EnvData::RemovePoint(int32_t index) {
  if (index < 0 || index >= CountPoints()) return nullptr;
  EnvPoint* p = points_[size_t(index)];
  points_.erase(points_.begin() + index);
  return p;
}

void EnvData::DeleteAllPoints() {
  for (EnvPoint* p : points_) delete p;
  points_.clear();
}

void EnvData::ProduceCalcPts() {
  const float fallback = (valueMin_ <= 0.0f && 0.0f <= valueMax_) ? 0.0f : valueMin_;
  env_snapshot* next = BuildSnapshot(points_, fallback);
  const env_snapshot* old = calcPts_.load(std::memory_order_relaxed);
  const int32_t oldCount = calcCount_.load(std::memory_order_relaxed);
  // A reader loads the count, then the array. Growing, the array goes first; shrinking,
  // the count does. A reader can still pair a count with a later, shorter array when
  // two stores fall between its two loads, so it also bounds the count by the array's
  // own (see Snapshot).
  if (next->count > oldCount) {
    calcPts_.store(next, std::memory_order_release);
    calcCount_.store(next->count, std::memory_order_release);
  } else {
    calcCount_.store(next->count, std::memory_order_release);
    calcPts_.store(next, std::memory_order_release);
  }
  if (old) kvo::Retire([old] { FreeSnapshot(old); });
  kvo::CollectRetired();
}

env_view EnvData::Snapshot() const {
  const int32_t n = calcCount_.load(std::memory_order_acquire);
  const env_snapshot* s = calcPts_.load(std::memory_order_acquire);
  env_view view;
  view.points = s->points;
  if (n >= s->count) {
    view.count = s->count;
    view.firstKeyUp = s->firstKeyUp;
    view.ordered = s->ordered;
  } else {
    // Caught between two publications: scan the points the count allows.
    view.count = std::max<int32_t>(n, 1);
    view.firstKeyUp = view.count;
    view.ordered = false;
  }
  return view;
}

float EnvData::Value(float t, bool released, float relval) const {
  const env_view view = Snapshot();
  return Scan(view.points, view.count, t, released, relval);
}

bool EnvData::Settled(const env_view& view, float t, bool released, float relval, float* settled) {
  const EnvPoint* p = view.points;
  const int32_t n = view.count;
  if (n <= 1) {
    *settled = p[0].val;
    return true;
  }
  if (!released || !view.ordered) return false;
  if (view.firstKeyUp == n) {
    *settled = relval;
    return true;
  }
  // Strictly past the last point: at it, the ramp to a lone key-up point may still
  // round differently from the point's own value.
  if (!(t > p[n - 1].t)) return false;
  *settled = p[n - 1].val;
  return true;
}

float EnvData::Scan(const EnvPoint* p, int32_t n, float t, bool released, float relval) {
  if (n <= 1) return p[0].val;
  if (!released) {
    for (int32_t i = 1; i < n; ++i) {
      const EnvPoint& prev = p[i - 1];
      const EnvPoint& cur = p[i];
      if (prev.fku) {
        if (cur.fku) return prev.val;
      } else if (cur.fku) {
        return prev.val;  // sustain at the last key-down point
      } else if (prev.t <= t && t <= cur.t) {
        return Interpolate(prev, cur, t);
      }
    }
    return p[n - 1].val;
  }
  for (int32_t i = 1; i < n; ++i) {
    const EnvPoint& prev = p[i - 1];
    const EnvPoint& cur = p[i];
    if (!prev.fku && cur.fku) {
      if (t <= cur.t) return Ramp(cur, t, relval);
    } else if (prev.fku && cur.fku) {
      if (prev.t <= t && t <= cur.t) return Interpolate(prev, cur, t);
    }
  }
  return p[n - 1].fku ? p[n - 1].val : relval;
}

void EnvData::EvaluateBlock(const env_view& view, const float* t, int32_t n, bool released, float relval, int32_t& hint,
                            float* out) {
  const EnvPoint* p = view.points;
  const int32_t count = view.count;
  if (count <= 1) {
    for (int32_t i = 0; i < n; ++i) out[i] = p[0].val;
    return;
  }
  if (!view.ordered) {
    for (int32_t i = 0; i < n; ++i) out[i] = Scan(p, count, t[i], released, relval);
    return;
  }
  const int32_t k = view.firstKeyUp;
  // In the ordered list the scan's segment for t is the first i in lo..hi with
  // t <= p[i].t (see Evaluate); as t grows it stays that segment until t passes p[i].t.
  auto find = [&](int32_t lo, int32_t hi, float t0) -> int32_t {
    int32_t i = hint < lo ? lo : (hint > hi ? hi : hint);
    while (i > lo && p[i - 1].t >= t0) --i;
    while (i <= hi && p[i].t < t0) ++i;
    if (i <= hi) hint = i;
    return i;
  };
  // The samples from i on that lie in the same segment ending at `end`: those whose
  // time does not pass it, as long as the times keep growing. The renderer's times
  // always grow, so that is checked once and the end found by bisection.
  int32_t falls = 0;
  for (int32_t m = 1; m < n; ++m) falls |= t[m] >= t[m - 1] ? 0 : 1;  // (a NaN counts as a fall)
  const bool ascending = falls == 0 && t[0] == t[0];
  auto runEnd = [&](int32_t i, float end) {
    if (ascending) {
      if (t[n - 1] <= end) return n;  // the usual case: the rest of the chunk
      int32_t lo = i + 1, hi = n;     // the first m in lo..hi with t[m] > end (hi if none)
      while (lo < hi) {
        const int32_t mid = (lo + hi) / 2;
        if (t[mid] <= end) {
          lo = mid + 1;
        } else {
          hi = mid;
        }
      }
      return lo;
    }
    int32_t m = i + 1;
    while (m < n && t[m] <= end && t[m] >= t[m - 1]) ++m;
    return m;
  };

  // Levels that hold for every later time of an ascending chunk: the sustain of a held
  // note past its last key-down point (or with a single key-down point, for any t),
  // the level of note-off without a key-up part, and the last key-up value past the
  // last point. Such a chunk is one constant run: the value Evaluate returns there.
  if (!released) {
    if (k < 2) {
      for (int32_t m = 0; m < n; ++m) out[m] = p[0].val;
      return;
    }
  } else if (k == count) {
    for (int32_t m = 0; m < n; ++m) out[m] = relval;
    return;
  }
  const float holdAfter = released ? p[count - 1].t : p[k - 1].t;
  const float held = released ? p[count - 1].val : p[k - 1].val;

  int32_t i = 0;
  while (i < n) {
    const float t0 = t[i];
    if (ascending && t0 > holdAfter) {
      for (; i < n; ++i) out[i] = held;
      return;
    }
    int32_t segment = 0;
    bool ramp = false;
    if (t0 == t0) {  // a NaN t matches no segment
      if (!released) {
        if (k >= 2) {
          const int32_t j = find(1, k - 1, t0);
          if (j <= k - 1 && p[j - 1].t <= t0) segment = j;
        }
      } else if (k < count) {
        if (t0 <= p[k].t) {
          ramp = true;
        } else if (k + 1 <= count - 1) {
          const int32_t j = find(k + 1, count - 1, t0);
          if (j <= count - 1) segment = j;
        }
      }
    }
    if (segment > 0) {
      const EnvPoint& a = p[segment - 1];
      const EnvPoint& b = p[segment];
      const int32_t m = runEnd(i, b.t);
      if (a.t == b.t) {
        for (; i < m; ++i) out[i] = b.val;
      } else {
        for (; i < m; ++i) out[i] = b.val + (a.val - b.val) * (t[i] - b.t) / (a.t - b.t);
      }
    } else if (ramp) {
      const EnvPoint& b = p[k];
      const int32_t m = runEnd(i, b.t);
      if (b.t == 0.0f) {
        for (; i < m; ++i) out[i] = b.val;
      } else {
        for (; i < m; ++i) out[i] = relval + t[i] * (b.val - relval) / b.t;
      }
    } else {
      out[i] = Evaluate(view, t0, released, relval, hint);
      ++i;
    }
  }
}

bool EnvData::Formula(const env_view& view, float t0, float t1, bool released, float relval, int32_t& hint,
                      env_formula* f) {
  const EnvPoint* p = view.points;
  const int32_t count = view.count;
  auto hold = [f](float value) {
    *f = env_formula{};
    f->a = value;
    return true;
  };
  auto line = [f](float a, float b, float c, float d) {
    f->a = a, f->b = b, f->c = c, f->d = d;
    f->constant = false;
    return true;
  };
  if (count <= 1) return hold(p[0].val);
  if (!view.ordered || !(t0 <= t1)) return false;  // (a NaN fails too)
  const int32_t k = view.firstKeyUp;
  if (!released) {
    if (k < 2) return hold(p[0].val);
  } else if (k == count) {
    return hold(relval);
  }
  // The same cases as EvaluateBlock, in its order, for a run that begins at t0.
  const float holdAfter = released ? p[count - 1].t : p[k - 1].t;
  if (t0 > holdAfter) return hold(released ? p[count - 1].val : p[k - 1].val);
  auto find = [&](int32_t lo, int32_t hi) -> int32_t {
    int32_t i = hint < lo ? lo : (hint > hi ? hi : hint);
    while (i > lo && p[i - 1].t >= t0) --i;
    while (i <= hi && p[i].t < t0) ++i;
    if (i <= hi) hint = i;
    return i;
  };
  int32_t segment = 0;
  if (!released) {
    const int32_t j = find(1, k - 1);
    if (j <= k - 1 && p[j - 1].t <= t0) segment = j;
  } else if (t0 <= p[k].t) {
    if (!(t1 <= p[k].t)) return false;
    const EnvPoint& b = p[k];
    if (b.t == 0.0f) return hold(b.val);
    return line(relval, b.val - relval, 0.0f, b.t);
  } else if (k + 1 <= count - 1) {
    const int32_t j = find(k + 1, count - 1);
    if (j <= count - 1) segment = j;
  }
  if (segment == 0) return false;
  const EnvPoint& a = p[segment - 1];
  const EnvPoint& b = p[segment];
  if (!(t1 <= b.t)) return false;
  if (a.t == b.t) return hold(b.val);
  return line(b.val, a.val - b.val, b.t, a.t - b.t);
}
