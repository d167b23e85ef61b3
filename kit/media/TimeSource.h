// BTimeSource: maps performance time (the time at which a frame is heard) to
// real time (system_time). A device's time source follows its frame clock: the
// device thread publishes an anchor each period; readers on any thread get a
// consistent anchor through a sequence lock made of atomics.
#pragma once

#include <atomic>

#include "MediaDefs.h"

class BTimeSource {
 public:
  explicit BTimeSource(media_node_id id);

  // Any thread.
  media_node_id ID() const { return id_; }
  bigtime_t Now() const;
  bigtime_t PerformanceTimeFor(bigtime_t realTime) const;
  // The real time at which an event stamped performanceTime must be handled
  // so that its result is ready `latency` ahead.
  bigtime_t RealTimeFor(bigtime_t performanceTime, bigtime_t latency) const;
  bool IsRunning() const { return true; }

  // Reference counting for MakeTimeSourceFor; time sources live as long as the
  // roster, so Release never deletes. Any thread.
  BTimeSource* Acquire() {
    refs_.fetch_add(1, std::memory_order_relaxed);
    return this;
  }
  void Release() { refs_.fetch_sub(1, std::memory_order_relaxed); }

  // The clock's owner (one thread, e.g. the device thread): performance time
  // `performance` is at real time `real`, advancing at `drift` (perf/real).
  void PublishAnchor(bigtime_t real, bigtime_t performance, double drift = 1.0);

 private:
  void Read(bigtime_t* real, bigtime_t* perf, double* drift) const;
  media_node_id id_;
  std::atomic<uint32> seq_{0};
  std::atomic<bigtime_t> real_{0};
  std::atomic<bigtime_t> perf_{0};
  std::atomic<double> drift_{1.0};
  std::atomic<int32> refs_{1};
};
