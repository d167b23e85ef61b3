/*
 * Converts between real and performance time along a line through the last published anchor, with
 * drift as its slope.
 */
#include "TimeSource.h"

#include "OS.h"

BTimeSource::BTimeSource(media_node_id id) : id_(id) {
  bigtime_t now = system_time();
  // Equal anchors make both times the same until one is published.
  real_.store(now);
  perf_.store(now);
}

// A sequence lock in sequentially consistent atomics (no fences, which the
// thread sanitizer cannot follow): odd while an anchor is being written.
void BTimeSource::PublishAnchor(bigtime_t real, bigtime_t performance, double drift) {
  uint32 s = seq_.load(std::memory_order_relaxed);
  seq_.store(s + 1);
  real_.store(real);
  perf_.store(performance);
  // RealTimeFor divides by drift, so it must be positive.
  drift_.store(drift > 0 ? drift : 1.0);
  seq_.store(s + 2);
}

void BTimeSource::Read(bigtime_t* real, bigtime_t* perf, double* drift) const {
  for (;;) {
    uint32 s0 = seq_.load();
    *real = real_.load();
    *perf = perf_.load();
    *drift = drift_.load();
    // An odd or changed count means a write overlapped these reads.
    if ((s0 & 1) == 0 && seq_.load() == s0) return;
  }
}

bigtime_t BTimeSource::PerformanceTimeFor(bigtime_t realTime) const {
  bigtime_t r, p;
  double d;
  Read(&r, &p, &d);
  return p + bigtime_t(double(realTime - r) * d);
}

bigtime_t BTimeSource::RealTimeFor(bigtime_t performanceTime, bigtime_t latency) const {
  bigtime_t r, p;
  double d;
  Read(&r, &p, &d);
  // With anchor 1000 real, 5000 performance and drift 2, time 5400 at latency 50 gives 1000 + 200
  // - 50 = 1150.
  return r + bigtime_t(double(performanceTime - p) / d) - latency;
}

bigtime_t BTimeSource::Now() const { return PerformanceTimeFor(system_time()); }
