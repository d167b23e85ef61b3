// The non-real-time side of a running device: a small thread that polls the
// callback's counters about twice a second and says on standard error what the audio
// thread may not (it never logs): that real-time priority was refused (always, once),
// and with KVO_TRACE=1 the late periods, the voices the load guard removed and changes
// of the latency.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class AudioOutput;
class DeviceCallback;

// True when KVO_TRACE asks for the trace (set and not "0"). Any thread.
bool TraceEnabled();

class OutputMonitor {
 public:
  // askedRealTime: the device asked for real-time priority, so being refused it is
  // worth saying.
  // latencyChanged, when given, is called on the monitor thread whenever the synth's
  // own latency (Synth::LatencyFrames: its oversampling) has changed, so the device
  // can tell its server.
  OutputMonitor(const AudioOutput& output, const DeviceCallback& callback, bool askedRealTime,
                std::function<void()> latencyChanged = {});
  ~OutputMonitor();

  // Window thread. Start says, with KVO_TRACE, which device opened (name, rate,
  // period, latency) and starts the thread; Stop ends it (and is safe to repeat).
  void Start();
  void Stop();

 private:
  void Loop();
  void Poll();

  const AudioOutput& output_;
  const DeviceCallback& callback_;
  const bool askedRealTime_;
  const bool trace_;
  // Monitor thread only.
  bool saidPolicy_ = false;
  unsigned long long late_ = 0;
  unsigned shed_ = 0;
  unsigned latency_ = 0;
  unsigned synthLatency_ = 0;
  const std::function<void()> latencyChanged_;

  std::mutex mutex_;  // guards quit_ (window and monitor threads)
  std::condition_variable wake_;
  bool quit_ = false;
  std::thread thread_;
};
