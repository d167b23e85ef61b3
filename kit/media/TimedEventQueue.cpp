/*
 * Keeps events sorted by time, earliest at index 0, by shifting array elements. It has no lock, so
 * one thread at a time may use it.
 */
#include "TimedEventQueue.h"

status_t BTimedEventQueue::AddEvent(const media_timed_event& event) {
  if (count_ >= kCapacity) return B_NO_MEMORY;
  int32 i = count_;
  // The strict comparison keeps equal times in arrival order: adding 20 to 10, 20, 30 moves only
  // 30.
  while (i > 0 && events_[i - 1].event_time > event.event_time) {
    events_[i] = events_[i - 1];
    i--;
  }
  events_[i] = event;
  count_++;
  return B_OK;
}

status_t BTimedEventQueue::RemoveFirstEvent(media_timed_event* outEvent) {
  if (count_ == 0) return B_ERROR;
  if (outEvent) *outEvent = events_[0];
  for (int32 i = 1; i < count_; i++) events_[i - 1] = events_[i];
  count_--;
  return B_OK;
}

status_t BTimedEventQueue::FlushEvents(bigtime_t time, time_direction direction, bool inclusive, int32 type) {
  int32 kept = 0;
  for (int32 i = 0; i < count_; i++) {
    const media_timed_event& e = events_[i];
    bool timeMatch = false;
    switch (direction) {
      case B_ALWAYS: timeMatch = true; break;
      case B_BEFORE_TIME: timeMatch = e.event_time < time || (inclusive && e.event_time == time); break;
      case B_AT_TIME: timeMatch = e.event_time == time; break;
      case B_AFTER_TIME: timeMatch = e.event_time > time || (inclusive && e.event_time == time); break;
    }
    bool remove = timeMatch && (type == B_ANY_EVENT || e.type == type);
    // Kept events slide down in order; kept never exceeds i, so no unread event is overwritten.
    if (!remove) events_[kept++] = e;
  }
  count_ = kept;
  return B_OK;
}
