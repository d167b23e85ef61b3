#include "TimeSource.h"

#include "OS.h"

BTimeSource::BTimeSource(media_node_id id) : id_(id) {
  bigtime_t now = system_time();
  real_.store(now);
  perf_.store(now);
}

void BTimeSource::PublishAnchor(bigtime_t real, bigtime_t performance, double drift) {
  uint32 s = seq_.load(std::memory_order_relaxed);
  seq_.store(s + 1, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  real_.store(real, std::memory_order_relaxed);
  perf_.store(performance, std::memory_order_relaxed);
  drift_.store(drift > 0 ? drift : 1.0, std::memory_order_relaxed);
  seq_.store(s + 2, std::memory_order_release);
}

void BTimeSource::Read(bigtime_t* real, bigtime_t* perf, double* drift) const {
  for (;;) {
    uint32 s0 = seq_.load(std::memory_order_acquire);
    *real = real_.load(std::memory_order_relaxed);
    *perf = perf_.load(std::memory_order_relaxed);
    *drift = drift_.load(std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
    if ((s0 & 1) == 0 && seq_.load(std::memory_order_relaxed) == s0) return;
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
  return r + bigtime_t(double(performanceTime - p) / d) - latency;
}

bigtime_t BTimeSource::Now() const { return PerformanceTimeFor(system_time()); }
