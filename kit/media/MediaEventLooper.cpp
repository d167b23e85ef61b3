/*
 * Runs a node's thread, which handles timed events when they fall due and calls that other threads
 * hand it. Both arrive through a lock-free inbox: Push fills a slot and wakes the thread, and Loop
 * drains the inbox, moving events into queue_ and running calls at once. It then dispatches the
 * first event if due, or sleeps until it is. Run must come before PostEvent, and Quit ends and
 * joins the thread.
 */
#include "MediaEventLooper.h"

#include <pthread.h>
#include <sched.h>
#include <time.h>

#include "OS.h"
#include "TimeSource.h"

BMediaEventLooper::BMediaEventLooper(uint32) : BMediaNode(nullptr) {
  sem_init(&wake_, 0, 0);
  // A slot whose sequence equals a position is free for the producer that claims that position.
  for (uint32 i = 0; i < kInbox; i++) inbox_[i].seq.store(i, std::memory_order_relaxed);
}

BMediaEventLooper::~BMediaEventLooper() {
  Quit();
  sem_destroy(&wake_);
}

// Bounded multi-producer queue (one sequence number per slot); the node
// thread is the only consumer.
bool BMediaEventLooper::Push(const media_timed_event* event, Call* call) {
  uint32 pos = head_.load(std::memory_order_relaxed);
  for (;;) {
    Item& item = inbox_[pos % kInbox];
    uint32 seq = item.seq.load(std::memory_order_acquire);
    // Zero means the slot is free for pos, negative that it still holds an item from one lap
    // earlier, positive that another producer has already claimed pos.
    int32 diff = int32(seq - pos);
    if (diff == 0) {
      if (head_.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
        if (event) item.event = *event;
        item.call = call;
        // Published after the event and call are written, so Pop cannot read a half-filled slot.
        item.seq.store(pos + 1, std::memory_order_release);
        Wake();
        return true;
      }
    } else if (diff < 0) {
      return false;  // full
    } else {
      pos = head_.load(std::memory_order_relaxed);
    }
  }
}

bool BMediaEventLooper::Pop(media_timed_event* event, Call** call) {
  uint32 pos = tail_.load(std::memory_order_relaxed);
  Item& item = inbox_[pos % kInbox];
  if (int32(item.seq.load(std::memory_order_acquire) - (pos + 1)) < 0) return false;
  *event = item.event;
  *call = item.call;
  // Marks the slot free for the position one lap ahead.
  item.seq.store(pos + kInbox, std::memory_order_release);
  tail_.store(pos + 1, std::memory_order_relaxed);
  return true;
}

status_t BMediaEventLooper::PostEvent(const media_timed_event& event) {
  if (!thread_.joinable()) return B_NO_INIT;
  return Push(&event, nullptr) ? B_OK : B_NO_MEMORY;
}

status_t BMediaEventLooper::CallOnNodeThread(const std::function<status_t()>& fn) {
  // Waiting on the node thread for itself would never end, and with no thread nobody would answer,
  // so both cases run fn directly.
  if (!thread_.joinable() || OnNodeThread()) return fn();
  Call call{&fn, B_OK};
  while (!Push(nullptr, &call)) std::this_thread::sleep_for(std::chrono::microseconds(200));
  call.done.wait(false, std::memory_order_acquire);
  return call.result;
}

status_t BMediaEventLooper::StopNow() {
  // Going in as a call, the stop bypasses queue_ and does not wait behind events with earlier
  // times.
  return CallOnNodeThread([this] {
    DispatchEvent(media_timed_event(TimeSource() ? TimeSource()->Now() : system_time(), BTimedEventQueue::B_STOP), 0);
    return B_OK;
  });
}

void BMediaEventLooper::Run() {
  if (thread_.joinable()) return;
  quit_.store(false);
  if (RunState() == B_UNREGISTERED) SetRunState(B_STOPPED);
  thread_ = std::thread([this] { Loop(); });
}

void BMediaEventLooper::Quit() {
  // A thread cannot join itself, so a Quit from the node thread does nothing.
  if (!thread_.joinable() || OnNodeThread()) return;
  SetRunState(B_QUITTING);
  quit_.store(true);
  Wake();
  thread_.join();
  SetRunState(B_TERMINATED);
}

void BMediaEventLooper::DispatchEvent(const media_timed_event& event, bigtime_t lateness) {
  // The handler runs before the state changes, so during a B_START it still sees the old run
  // state.
  HandleEvent(&event, lateness, false);
  if (event.type == BTimedEventQueue::B_START) SetRunState(B_STARTED);
  else if (event.type == BTimedEventQueue::B_STOP) SetRunState(B_STOPPED);
}

void BMediaEventLooper::Loop() {
  threadId_.store(std::this_thread::get_id());
  if (Priority() >= 100) {
    sched_param sp{};
    int lo = sched_get_priority_min(SCHED_FIFO), hi = sched_get_priority_max(SCHED_FIFO);
    // Priority 100 maps to the lowest real-time level and each step above adds one, capped at the
    // highest: where the range is 1 to 99, 120 gives 21.
    int want = lo + (Priority() - 100);
    sp.sched_priority = want > hi ? hi : want;
    bool granted = pthread_setschedparam(pthread_self(), SCHED_FIFO, &sp) == 0;
    realTime_.store(granted);
    // What a wake-up costs us in the worst case we plan for.
    schedulingLatency_.store(granted ? 100 : 300);
  }
  while (!quit_.load()) {
    media_timed_event in;
    Call* call = nullptr;
    while (Pop(&in, &call)) {
      if (call) {
        call->result = (*call->fn)();
        call->done.store(true, std::memory_order_release);
        call->done.notify_all();
      } else {
        queue_.AddEvent(in);
      }
    }
    bigtime_t wakeAt;
    if (queue_.HasEvents()) {
      BTimeSource* ts = TimeSource();
      bigtime_t first = queue_.FirstEventTime();
      bigtime_t latency = EventLatency() + SchedulingLatency();
      // An event is due early by the total latency: without a time source, one at 1000000 with a
      // latency of 5100 is due at 994900.
      bigtime_t due = ts ? ts->RealTimeFor(first, latency) : first - latency;
      bigtime_t now = system_time();
      if (due <= now) {
        // One event per pass, so the inbox is drained again before the next and a newly posted
        // earlier event can go first.
        media_timed_event e;
        queue_.RemoveFirstEvent(&e);
        DispatchEvent(e, now - due);
        continue;
      }
      wakeAt = due;
    } else {
      wakeAt = system_time() + 100000;
    }
    // Sleep until the next event is due or the inbox has something.
    bigtime_t delta = wakeAt - system_time();
    if (delta <= 0) continue;
    timespec ts;
    // sem_timedwait takes an absolute CLOCK_REALTIME time, so the monotonic delay is added to that
    // clock. A delta of 1500000 µs at 700000000 ns makes 1200000000 ns, which carries into 2 more
    // seconds and 200000000 ns.
    clock_gettime(CLOCK_REALTIME, &ts);
    int64 ns = int64(ts.tv_nsec) + (delta % 1000000) * 1000;
    ts.tv_sec += time_t(delta / 1000000 + ns / 1000000000);
    ts.tv_nsec = long(ns % 1000000000);
    // The result does not matter: after a timeout, a wake-up or an interruption the loop looks at
    // everything afresh.
    sem_timedwait(&wake_, &ts);
  }
  threadId_.store(std::thread::id());
}
