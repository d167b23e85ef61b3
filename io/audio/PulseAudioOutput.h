// PulseAudio (and PipeWire's PulseAudio server) straight on libpulse: one playback
// stream on the default sink, at the sink's own rate, the mono signal on two channels.
//
// The buffer is fixed and small, asked for explicitly and from the first period on:
// a target of about 20 ms (whole periods of about 5 ms), a request every period, and
// playback that starts as soon as one period is in. The server adjusts the sink's
// latency to it and never lets it grow on its own. The stream renders in its write
// callback, one period per write, on the client library's mainloop thread: that
// thread is the audio thread. We allocate and lock nothing there; libpulse itself
// takes its mainloop mutex around each poll, which no thread of ours takes while the
// stream runs (only Start and Stop do), so the audio thread never waits on it. An
// underrun is counted (and traced); the buffer stays the size it was.
//
// kvo never starts a sound server: with no server running, Open fails and the
// caller goes on down the device table.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "io/audio/AudioOutput.h"
#include "io/audio/DeviceCallback.h"
#include "io/audio/OutputMonitor.h"

struct pa_threaded_mainloop;
struct pa_context;
struct pa_stream;

class PulseAudioOutput : public AudioOutput {
 public:
  static constexpr uint32_t kChannels = 2;
  // The buffer we ask for, in seconds; it is rounded to whole periods (at least two).
  static constexpr double kTargetSeconds = 0.020;

  // Null with *error when no server answers (within a few seconds) or it has no sink.
  // clientName is the name the server shows for us. Window thread.
  static std::unique_ptr<PulseAudioOutput> Open(Synth& synth, const std::string& clientName, std::string* error);
  ~PulseAudioOutput() override;

  const char* Name() const override { return "pulse"; }
  float FrameRate() const override { return float(rate_); }
  // Frames rendered per write: the server's request size.
  uint32_t PeriodFrames() const override { return period_.load(std::memory_order_relaxed); }
  // The stream's buffer as the server granted it plus the latency the server set the
  // sink to for it (as of Start), in frames: the time from our write to the sink.
  uint32_t LatencyFrames() const override;
  // Opens the stream and starts rendering. False when the server refuses the stream.
  bool Start() override;
  void Stop() override;
  uint64_t LatePeriods() const override { return callback_.LatePeriods(); }
  bool RealTime() const override { return callback_.RealTime(); }
  double CallbackCpuSeconds() const override { return callback_.ThreadCpuSeconds(); }

  // Any thread: the stream's buffer (the server's target length) in frames, as granted.
  uint32_t BufferFrames() const { return buffer_.load(std::memory_order_relaxed); }
  // Any thread: periods rendered so far.
  uint64_t Periods() const { return callback_.Periods(); }
  // Any thread: the server went away or failed the stream; the output is silent.
  bool ServerGone() const { return gone_.load(); }
  bool Gone() const override { return gone_.load(); }

 private:
  PulseAudioOutput(Synth& synth);
  // All on the mainloop thread, with the mainloop's lock held by libpulse.
  static void ContextState(pa_context* c, void* arg);
  static void StreamState(pa_stream* s, void* arg);
  static void Write(pa_stream* s, size_t bytes, void* arg);  // the audio thread
  static void Underflow(pa_stream* s, void* arg);
  static void BufferChanged(pa_stream* s, void* arg);  // the server moved the buffer
  // Window thread, with the mainloop's lock held: waits until ready() or the deadline.
  template <class F>
  bool WaitFor(F ready, double seconds);
  void CloseStream();  // window thread, lock held

  DeviceCallback callback_;
  OutputMonitor monitor_;
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;  // window thread, lock held
  uint32_t rate_ = 44100;
  uint32_t wantPeriod_ = 256;      // frames per request we ask for
  uint32_t wantBuffer_ = 768;      // frames of buffer we ask for
  std::unique_ptr<float[]> mono_;  // allocated at open, written by the audio thread only
  bool askedPriority_ = false;     // audio thread only

  std::atomic<uint32_t> period_{256};     // written by the window thread before the stream runs
  std::atomic<uint32_t> buffer_{768};     // written by the window thread, then the mainloop thread
  std::atomic<uint32_t> sinkLatency_{0};  // frames; written by the window thread at Start
  std::atomic<bool> gone_{false};         // written by the mainloop thread
};
