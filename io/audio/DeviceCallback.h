// What every device's callback does around the synth, and the counters it leaves for
// the monitor: one Render per device period with the load guard fed by the callback
// thread's own CPU time, the output clamped to full scale, the periods that came late,
// the scheduling policy the callback thread actually runs with, and that thread's CPU
// clock.
#pragma once

#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <atomic>
#include <cstdint>

#include "engine/NoDenormals.h"
#include "engine/Synth.h"

class DeviceCallback {
 public:
  explicit DeviceCallback(Synth& synth) : synth_(synth) {}

  Synth& synth() const { return synth_; }

  // Audio thread only. Renders one device period. The busy time is the thread's own
  // CPU clock, not the wall clock: a callback thread that the scheduler preempted was
  // not busy, and must not make the guard remove a voice.
  //
  // A period with nothing sounding, no event of its own and nothing posted to the
  // synth is only cleared by the synth, so it is not timed either: the two reads of
  // the CPU clock are system calls and would be most of an idle period's cost, and
  // the guard has no voice to remove.
  void Render(float* out, uint32_t frames, const midi_event* events = nullptr, uint32_t eventCount = 0) {
    const NoDenormals flush;  // the whole period, the device's own processing too
    if (policy_.load(std::memory_order_relaxed) < 0) NoteThread();
    if (eventCount == 0 && synth_.CountVox() == 0) {
      synth_.Render(out, frames);  // applies what was posted; if that starts a voice, the next period is timed
    } else {
      timespec a, b;
      clock_gettime(CLOCK_THREAD_CPUTIME_ID, &a);
      synth_.Render(out, frames, events, eventCount);
      clock_gettime(CLOCK_THREAD_CPUTIME_ID, &b);
      const int64_t ns = int64_t(b.tv_sec - a.tv_sec) * 1000000000 + (b.tv_nsec - a.tv_nsec);
      synth_.GuardPeriod(double(ns) * 1e-9, frames);
      if (resetPeak_.exchange(false, std::memory_order_relaxed)) peakNs_.store(0, std::memory_order_relaxed);
      if (ns > peakNs_.load(std::memory_order_relaxed)) peakNs_.store(ns, std::memory_order_relaxed);
    }
    ClampToFullScale(out, frames);
    periods_.store(periods_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  }

  // Audio thread. What the device receives is within [-1, 1] whatever the synth left
  // there (its limiter off or not yet on, a late or overloaded period, a voice the
  // guard cut): a sample beyond full scale, or one that is no number, would reach the
  // next client or the speakers as it is. NaN becomes silence.
  static void ClampToFullScale(float* out, uint32_t frames) {
    for (uint32_t i = 0; i < frames; ++i) {
      const float x = out[i];
      out[i] = x > 1.0f ? 1.0f : x < -1.0f ? -1.0f : x == x ? x : 0.0f;
    }
  }

  // Any device thread (the callback, or a device's notification thread): one more
  // period came late (an underrun, an xrun).
  void CountLate() { late_.fetch_add(1, std::memory_order_relaxed); }

  // Any thread.
  uint64_t LatePeriods() const { return late_.load(std::memory_order_relaxed); }
  uint64_t Periods() const { return periods_.load(std::memory_order_relaxed); }
  // The longest a timed period kept the callback thread busy (its CPU time), since
  // the device started or since the last ResetPeak, in seconds.
  double PeakBusySeconds() const { return double(peakNs_.load(std::memory_order_relaxed)) * 1e-9; }
  // Any thread: the peak starts again from the next timed period.
  void ResetPeak() { resetPeak_.store(true, std::memory_order_relaxed); }
  // False until the first callback has run.
  bool PolicyKnown() const { return policy_.load(std::memory_order_acquire) >= 0; }
  // The callback thread runs with a real-time policy (SCHED_FIFO or SCHED_RR).
  bool RealTime() const {
    const int p = policy_.load(std::memory_order_acquire);
    return p == SCHED_FIFO || p == SCHED_RR;
  }
  // Any thread: the CPU time the callback thread has used since it began (its own
  // clock, the device's work around our callback included), or -1 before the first
  // callback or once the thread has ended.
  double ThreadCpuSeconds() const {
    if (!PolicyKnown()) return -1.0;
    timespec t;
    if (clock_gettime(clock_, &t) != 0) return -1.0;
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
  }

 private:
  // Audio thread, first callback: both calls only read the thread's own record.
  void NoteThread() {
    int policy = SCHED_OTHER;
    sched_param param{};
    if (pthread_getschedparam(pthread_self(), &policy, &param) != 0) policy = SCHED_OTHER;
    if (pthread_getcpuclockid(pthread_self(), &clock_) != 0) clock_ = CLOCK_THREAD_CPUTIME_ID;
    policy_.store(policy, std::memory_order_release);
  }

  Synth& synth_;
  std::atomic<uint64_t> late_{0};              // written by the device's threads, read by any
  std::atomic<uint64_t> periods_{0};           // written by the audio thread, read by any
  std::atomic<int64_t> peakNs_{0};             // written by the audio thread, read by any
  std::atomic<bool> resetPeak_{false};         // raised by any thread, lowered by the audio thread
  std::atomic<int> policy_{-1};                // written once by the audio thread, read by any
  clockid_t clock_ = CLOCK_THREAD_CPUTIME_ID;  // written by the audio thread before policy_
};
