/*
 * Start takes baselines of the device's counters and launches a thread; Loop wakes it every half
 * second to run Poll, which prints the differences to standard error and moves the baselines on.
 * The baselines have no lock: Start sets them before the thread exists, and Stop touches them only
 * after joining it. The mutex covers just the quit flag.
 */
#include "io/audio/OutputMonitor.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "io/audio/AudioOutput.h"
#include "io/audio/DeviceCallback.h"

bool TraceEnabled() {
  const char* v = std::getenv("KVO_TRACE");
  // An empty value counts as off, and only exactly "0" does too: "00" turns the trace on.
  return v && *v && std::strcmp(v, "0") != 0;
}

OutputMonitor::OutputMonitor(const AudioOutput& output, const DeviceCallback& callback, bool askedRealTime,
                             std::function<void()> latencyChanged)
    : output_(output),
      callback_(callback),
      askedRealTime_(askedRealTime),
      trace_(TraceEnabled()),
      latencyChanged_(std::move(latencyChanged)) {}

OutputMonitor::~OutputMonitor() { Stop(); }

void OutputMonitor::Start() {
  if (thread_.joinable()) return;
  // Counts from before this start are not reported as new.
  late_ = callback_.LatePeriods();
  shed_ = callback_.synth().ShedVoices();
  latency_ = output_.LatencyFrames();
  if (trace_) {
    const double rate = output_.FrameRate();
    std::fprintf(stderr, "kvo: audio %s opened: %.0f Hz, period %u frames, latency %u frames (%.1f ms)\n",
                 output_.Name(), rate, output_.PeriodFrames(), latency_, rate > 0 ? 1000.0 * latency_ / rate : 0.0);
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = false;
  }
  thread_ = std::thread([this] { Loop(); });
}

void OutputMonitor::Stop() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
  }
  wake_.notify_all();
  thread_.join();
  // Runs on the caller's thread, so latencyChanged_ may be called there too.
  Poll();  // what happened in the last half second
}

void OutputMonitor::Loop() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!quit_) {
    wake_.wait_for(lock, std::chrono::milliseconds(500));
    if (quit_) break;
    // Unlocked so that Stop can set quit_ while Poll prints or runs the callback.
    lock.unlock();
    Poll();
    lock.lock();
  }
}

void OutputMonitor::Poll() {
  if (askedRealTime_ && !saidPolicy_ && callback_.PolicyKnown()) {
    saidPolicy_ = true;
    if (!callback_.RealTime())
      std::fprintf(stderr,
                   "kvo: the system refused real-time priority to the audio thread (%s); other programs may "
                   "interrupt the sound\n",
                   output_.Name());
  }
  const unsigned synthLatency = callback_.synth().LatencyFrames();
  // synthLatency_ begins at 0, so the first nonzero latency also triggers the callback.
  if (synthLatency != synthLatency_) {
    synthLatency_ = synthLatency;
    if (latencyChanged_) latencyChanged_();
  }
  if (!trace_) return;
  const unsigned long long late = callback_.LatePeriods();
  // With late_ at 3 and a count of 5, this prints 2 late, 5 in all.
  if (late != late_) {
    std::fprintf(stderr, "kvo: %llu late period(s) on %s (%llu in all)\n", late - late_, output_.Name(), late);
    late_ = late;
  }
  const unsigned shed = callback_.synth().ShedVoices();
  if (shed != shed_) {
    std::fprintf(stderr, "kvo: the load guard removed %u voice(s) (%u in all)\n", shed - shed_, shed);
    shed_ = shed;
  }
  const unsigned latency = output_.LatencyFrames();
  if (latency != latency_) {
    std::fprintf(stderr, "kvo: audio %s latency now %u frames\n", output_.Name(), latency);
    latency_ = latency;
  }
}
