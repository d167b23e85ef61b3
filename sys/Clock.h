// The monotonic clock in microseconds (CLOCK_MONOTONIC). Any thread, the audio thread
// included: clock_gettime neither allocates nor blocks.
#pragma once

#include <time.h>

#include <cstdint>

inline int64_t MonotonicMicroseconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}
