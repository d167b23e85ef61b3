// The data half of an envelope: the point list edited on the window thread, and the
// snapshot of it that the audio path reads. The on-screen editor derives from this
// class (and from its view base), so the engine and its tests need no display.
#pragma once

#include <atomic>
#include <vector>

#include "engine/EnvPoint.h"
#include <cstdint>

// An immutable copy of the point list. `count` points, at least one allocated (an
// empty list is copied as the single construction point, so p[0] always exists).
struct env_snapshot {
  int32_t count = 0;
  // Index of the first key-up point (count when there is none).
  int32_t firstKeyUp = 0;
  // The display order the editor keeps: at least one key-down point, the key-down
  // points by ascending t, then the key-up points by ascending t. Only then may an
  // evaluation resume from the segment it found last time.
  bool ordered = false;
  EnvPoint* points = nullptr;  // owned
};

// A snapshot as one reader sees it: the points it may index and what it knows of them.
struct env_view {
  const EnvPoint* points = nullptr;
  int32_t count = 0;
  int32_t firstKeyUp = 0;
  bool ordered = false;
};

// One envelope formula over a run of times: a held level (constant), or the line
// a + b * (t - c) / d evaluated in float, operation for operation as the evaluation
// of a segment or of the ramp after note-off does it.
struct env_formula {
  float a = 0.0f, b = 0.0f, c = 0.0f, d = 1.0f;
  bool constant = true;
};

class EnvData {
 public:
  // Stores the ranges, sets the key-down span to two thirds of the time span, adds one
  // key-down point at t 0 (value 0 if the range holds 0, else the minimum) and builds
  // the first snapshot. Window thread.
  EnvData(float valueMin, float valueMax, float timeSpan);
  // Frees the points and the current snapshot. The owner stops every reader first.
  virtual ~EnvData();
  EnvData(const EnvData&) = delete;
  EnvData& operator=(const EnvData&) = delete;

  // The point list. Window thread only; every change is followed by ProduceCalcPts.
  int32_t CountPoints() const;
  EnvPoint* PointAt(int32_t i) const;              // null out of range
  void AddPoint(EnvPoint* p, int32_t index = -1);  // takes ownership; -1 (or past the end) appends
  EnvPoint* RemovePoint(int32_t index);            // gives ownership back; null out of range
  void DeleteAllPoints();

  // Rebuilds the snapshot from the point list and publishes it (array and count in the
  // order that keeps a concurrent reader in range), then retires the old snapshot
  // through the reclaimer, which frees it once no audio-thread buffer can still read
  // it. Window thread only.
  void ProduceCalcPts();

  // The envelope value for a voice: t seconds since note-on (held) or note-off
  // (released), relval the value at note-off. Reads only the snapshot, by a linear scan
  // from the first point. Any thread: the window thread at will; another thread only
  // inside a read section of the reclaimer (the audio thread inside its buffer).
  float Value(float t, bool released, float relval) const;

  // The current snapshot for a reader inside a read section of the reclaimer; valid
  // until the reader leaves it. The audio thread takes it once per buffer.
  env_view Snapshot() const;

  // The same value as Value, over a snapshot, starting the search at the segment
  // `hint` (any number; the reader keeps it per voice between calls and it is updated
  // here). Equal to the linear scan for every t. Any thread.
  static inline float Evaluate(const env_view& view, float t, bool released, float relval, int32_t& hint);

  // Evaluate for n times in a row (the chunk of a voice being rendered). Any thread.
  static void EvaluateBlock(const env_view& view, const float* t, int32_t n, bool released, float relval, int32_t& hint,
                            float* out);

  // True when every time from t0 to t1 (t0 <= t1, ascending in between) takes the
  // one formula *f in EvaluateBlock, giving its values bit for bit; false when the
  // run crosses a point or the snapshot is unordered. hint as for Evaluate. Any thread.
  static bool Formula(const env_view& view, float t0, float t1, bool released, float relval, int32_t& hint,
                      env_formula* f);

  // True when a voice at time t will read value *settled from now on: the envelope has
  // one point, or the key is up and t is past the last point (or there is no key-up
  // part, so the level of note-off holds). Unordered snapshots never count as settled.
  // Any thread.
  static bool Settled(const env_view& view, float t, bool released, float relval, float* settled);

  // The linear scan of Value over a snapshot. Any thread.
  static float Scan(const EnvPoint* p, int32_t n, float t, bool released, float relval);

  float ValueMin() const { return valueMin_; }
  float ValueMax() const { return valueMax_; }
  float TimeSpan() const { return timeSpan_; }
  float KeyDownSpan() const { return keyDownSpan_; }

 protected:
  const float valueMin_;
  const float valueMax_;
  const float timeSpan_;
  const float keyDownSpan_;

 private:
  std::vector<EnvPoint*> points_;  // owned; window thread only
  // Published by the window thread (release), read by any thread (acquire).
  std::atomic<int32_t> calcCount_{0};
  std::atomic<const env_snapshot*> calcPts_{nullptr};

  static float Interpolate(const EnvPoint& prev, const EnvPoint& cur, float t) {
    if (prev.t == cur.t) return cur.val;
    return cur.val + (prev.val - cur.val) * (t - cur.t) / (prev.t - cur.t);
  }
  // The straight line from relval at note-off to the first key-up point.
  static float Ramp(const EnvPoint& cur, float t, float relval) {
    if (cur.t == 0.0f) return cur.val;
    return relval + t * (cur.val - relval) / cur.t;
  }
};

// Inline: the renderer calls it four times per voice and sample.
__attribute__((always_inline)) inline float EnvData::Evaluate(const env_view& view, float t, bool released,
                                                              float relval, int32_t& hint) {
  const EnvPoint* p = view.points;
  const int32_t n = view.count;
  if (n <= 1) return p[0].val;
  if (!view.ordered || t != t) return Scan(p, n, t, released, relval);  // (a NaN t matches no segment)

  const int32_t k = view.firstKeyUp;
  // In a run of ascending points p[lo-1] .. p[hi], the segment the linear scan returns
  // is the first i in lo..hi with t <= p[i].t, provided p[i-1].t <= t. Search for it
  // from the hint in both directions.
  auto find = [&](int32_t lo, int32_t hi) -> int32_t {
    int32_t i = hint < lo ? lo : (hint > hi ? hi : hint);
    while (i > lo && p[i - 1].t >= t) --i;
    while (i <= hi && p[i].t < t) ++i;
    if (i <= hi) hint = i;
    return i;
  };

  if (!released) {
    // Key-down segments 1..k-1, then the sustain at p[k-1] (also when k == n).
    if (k >= 2) {
      const int32_t i = find(1, k - 1);
      if (i <= k - 1 && p[i - 1].t <= t) return Interpolate(p[i - 1], p[i], t);
    }
    return p[k - 1].val;
  }
  if (k == n) return relval;  // no key-up part: hold the level of note-off
  if (t <= p[k].t) return Ramp(p[k], t, relval);
  // Past the first key-up point: key-up segments k+1..n-1, then the last value.
  if (k + 1 <= n - 1) {
    const int32_t i = find(k + 1, n - 1);
    if (i <= n - 1) return Interpolate(p[i - 1], p[i], t);
  }
  return p[n - 1].val;
}
