// BTimedEventQueue: a fixed-capacity queue of events ordered by performance
// time (ties keep insertion order). Used only by the thread that owns it.
#pragma once

#include "MediaDefs.h"

struct media_timed_event {
  media_timed_event() = default;
  media_timed_event(bigtime_t time, int32 what) : event_time(time), type(what) {}
  bigtime_t event_time = 0;
  int32 type = 0;
  void* pointer = nullptr;
  uint32 cleanup = 0;
  int32 data = 0;
  bigtime_t bigdata = 0;
};

class BTimedEventQueue {
 public:
  enum event_type {
    B_NO_EVENT = -1,
    B_ANY_EVENT = 0,
    B_START,
    B_STOP,
    B_SEEK,
    B_WARP,
    B_TIMER,
    B_HANDLE_BUFFER,
    B_DATA_STATUS,
    B_HARDWARE,
    B_PARAMETER,
    B_USER_EVENT = 0x4000,
  };
  enum time_direction { B_ALWAYS = -1, B_BEFORE_TIME = 0, B_AT_TIME, B_AFTER_TIME };

  static constexpr int32 kCapacity = 256;

  status_t AddEvent(const media_timed_event& event);  // B_NO_MEMORY when full
  bool HasEvents() const { return count_ > 0; }
  int32 EventCount() const { return count_; }
  const media_timed_event* FirstEvent() const { return count_ ? &events_[0] : nullptr; }
  bigtime_t FirstEventTime() const { return count_ ? events_[0].event_time : B_INFINITE_TIMEOUT; }
  status_t RemoveFirstEvent(media_timed_event* outEvent = nullptr);
  // Removes events of `type` (B_ANY_EVENT: all) relative to `time`.
  status_t FlushEvents(bigtime_t time, time_direction direction, bool inclusive = true,
                       int32 type = B_ANY_EVENT);

 private:
  media_timed_event events_[kCapacity];
  int32 count_ = 0;
};
