// Kernel kit: time. system_time is CLOCK_MONOTONIC in microseconds; safe on the audio thread.
#pragma once

#include <time.h>

#include "SupportDefs.h"

inline bigtime_t system_time() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return bigtime_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}
