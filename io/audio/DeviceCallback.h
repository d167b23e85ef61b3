// What every device's callback does around the synth, and the counters it leaves for
// the monitor: one Render per device period with the load guard fed by the callback
// thread's own CPU time, the periods that came late, and the scheduling policy the
// callback thread actually runs with.
#pragma once

#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <atomic>
#include <cstdint>

#include "engine/Synth.h"

class DeviceCallback {
 public:
  explicit DeviceCallback(Synth& synth) : synth_(synth) {}

  Synth& synth() const { return synth_; }

  // Audio thread only. Renders one device period. The busy time is the thread's own
  // CPU clock, not the wall clock: a callback thread that the scheduler preempted was
  // not busy, and must not make the guard remove a voice.
  void Render(float* out, uint32_t frames, const midi_event* events = nullptr, uint32_t eventCount = 0) {
    if (policy_.load(std::memory_order_relaxed) < 0) NotePolicy();
    timespec a, b;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &a);
    synth_.Render(out, frames, events, eventCount);
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &b);
    const double busy = double(b.tv_sec - a.tv_sec) + double(b.tv_nsec - a.tv_nsec) * 1e-9;
    synth_.GuardPeriod(busy, frames);
    periods_.store(periods_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  }

  // Any device thread (the callback, or a device's notification thread): one more
  // period came late (an underrun, an xrun).
  void CountLate() { late_.fetch_add(1, std::memory_order_relaxed); }

  // Any thread.
  uint64_t LatePeriods() const { return late_.load(std::memory_order_relaxed); }
  uint64_t Periods() const { return periods_.load(std::memory_order_relaxed); }
  // False until the first callback has run.
  bool PolicyKnown() const { return policy_.load(std::memory_order_acquire) >= 0; }
  // The callback thread runs with a real-time policy (SCHED_FIFO or SCHED_RR).
  bool RealTime() const {
    const int p = policy_.load(std::memory_order_acquire);
    return p == SCHED_FIFO || p == SCHED_RR;
  }

 private:
  // Audio thread, first callback: pthread_getschedparam only reads the thread's record.
  void NotePolicy() {
    int policy = SCHED_OTHER;
    sched_param param{};
    if (pthread_getschedparam(pthread_self(), &policy, &param) != 0) policy = SCHED_OTHER;
    policy_.store(policy, std::memory_order_release);
  }

  Synth& synth_;
  std::atomic<uint64_t> late_{0};     // written by the device's threads, read by any
  std::atomic<uint64_t> periods_{0};  // written by the audio thread, read by any
  std::atomic<int> policy_{-1};       // written once by the audio thread, read by any
};
