// BMediaEventLooper: a node with its own thread that handles timed events in
// performance-time order, each at its real time minus the event latency.
// Other threads reach the thread through a bounded lock-free inbox: timed
// events (PostEvent) and synchronous calls of the node's hooks
// (CallOnNodeThread), so every hook runs on this one thread.
#pragma once

#include <semaphore.h>

#include <atomic>
#include <thread>

#include "MediaNode.h"
#include "TimedEventQueue.h"

class BMediaEventLooper : public virtual BMediaNode {
 public:
  enum run_state {
    B_IN_DISTRESS = -1,
    B_UNREGISTERED,
    B_STOPPED,
    B_STARTED,
    B_QUITTING,
    B_TERMINATED,
    B_USER_RUN_STATES = 0x4000,
  };

  ~BMediaEventLooper() override;

  // Any thread: queue a timed event for the node's thread. B_NO_MEMORY when
  // the inbox is full, B_NO_INIT when the thread is not running.
  status_t PostEvent(const media_timed_event& event);
  status_t CallOnNodeThread(const std::function<status_t()>& fn) override;
  // Handles a stop event at once on the node's thread and returns when done.
  status_t StopNow();
  // Hands one event to HandleEvent and then updates the run state (started
  // after a start event, stopped after a stop). The node's thread, or any
  // one thread while it is not running (tests drive a node this way).
  void DispatchEvent(const media_timed_event& event, bigtime_t lateness);

  // Any thread (atomics).
  int32 RunState() const { return runState_.load(std::memory_order_acquire); }
  bigtime_t EventLatency() const { return eventLatency_.load(std::memory_order_relaxed); }
  bigtime_t BufferDuration() const { return bufferDuration_.load(std::memory_order_relaxed); }
  bigtime_t SchedulingLatency() const { return schedulingLatency_.load(std::memory_order_relaxed); }
  int32 Priority() const { return priority_.load(std::memory_order_relaxed); }
  // True once the thread got SCHED_FIFO.
  bool RealTimeGranted() const { return realTime_.load(std::memory_order_relaxed); }
  bool OnNodeThread() const { return std::this_thread::get_id() == threadId_.load(); }

 protected:
  explicit BMediaEventLooper(uint32 apiVersion = 0x500);

  virtual void HandleEvent(const media_timed_event* event, bigtime_t lateness, bool realTimeEvent = false) = 0;

  // Run starts the thread (returns at once); Quit stops and joins it. Any
  // non-real-time thread other than the node's own.
  void Run();
  void Quit();
  // Priorities of 100 and above ask for real-time scheduling (SCHED_FIFO);
  // where the system refuses, the thread runs at normal priority, quietly.
  void SetPriority(int32 priority) { priority_.store(priority, std::memory_order_relaxed); }
  void SetEventLatency(bigtime_t latency) { eventLatency_.store(latency, std::memory_order_relaxed); }
  void SetBufferDuration(bigtime_t duration) { bufferDuration_.store(duration, std::memory_order_relaxed); }
  void SetRunState(run_state state) { runState_.store(state, std::memory_order_release); }

  // The node's thread only (or any thread while it is not running).
  BTimedEventQueue* EventQueue() { return &queue_; }

 private:
  struct Call {
    const std::function<status_t()>* fn;
    status_t result;
    std::atomic<bool> done{false};
  };
  struct Item {
    std::atomic<uint32> seq;
    media_timed_event event;
    Call* call;
  };
  static constexpr uint32 kInbox = 64;
  bool Push(const media_timed_event* event, Call* call);
  bool Pop(media_timed_event* event, Call** call);
  void Loop();
  void Wake() { sem_post(&wake_); }

  BTimedEventQueue queue_;
  Item inbox_[kInbox];
  std::atomic<uint32> head_{0};  // next slot to write
  std::atomic<uint32> tail_{0};  // next slot to read (node thread only)
  sem_t wake_;
  std::thread thread_;
  std::atomic<std::thread::id> threadId_{};
  std::atomic<bool> quit_{false};
  std::atomic<int32> runState_{B_UNREGISTERED};
  std::atomic<bigtime_t> eventLatency_{0};
  std::atomic<bigtime_t> bufferDuration_{0};
  std::atomic<bigtime_t> schedulingLatency_{300};
  std::atomic<int32> priority_{10};
  std::atomic<bool> realTime_{false};
};
