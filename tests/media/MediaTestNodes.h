// Small nodes and a hand-driven device for testing the media kit.
#pragma once

#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

#include "AudioDevice.h"
#include "BufferGroup.h"
#include "BufferProducer.h"
#include "MediaEventLooper.h"
#include "TimeSource.h"

// A device the test drives: each Pull is one period of the device thread.
class ManualDevice : public AudioDevice {
 public:
  ManualDevice(float rate, uint32 period) : rate_(rate), period_(period) {}
  const char* Name() const override { return "manual"; }
  float FrameRate() const override { return rate_; }
  uint32 PeriodFrames() const override { return period_; }
  // One period in microseconds, truncated: 64 frames at 44100 Hz give 1451.
  bigtime_t Latency() const override { return bigtime_t(period_ * 1e6 / rate_); }
  status_t Start(AudioDeviceClient* client) override {
    client_ = client;
    return B_OK;
  }
  void Stop() override { client_ = nullptr; }
  // Renders on the calling thread, so the mixing is done when this returns. heardAt is the time at
  // which the first frame counts as heard.
  std::vector<float> Pull(bigtime_t heardAt) {
    // Starts as zeros, so a pull before Start() or after Stop() returns silence.
    std::vector<float> out(period_);
    if (client_) client_->Render(out.data(), period_, heardAt);
    return out;
  }

 private:
  float rate_;
  uint32 period_;
  AudioDeviceClient* client_ = nullptr;
};

// A producer whose sample at frame n since start is n + 1 (a ramp), so a
// recording shows where every frame was placed. Buffers of 64 samples.
class RampProducer : public BBufferProducer, public BMediaEventLooper {
 public:
  // BMediaNode is a virtual base, so it has to be initialised here and not by the two classes that
  // derive from it.
  explicit RampProducer(float rate = 44100.0f)
      : BMediaNode("ramp"), BBufferProducer(B_MEDIA_RAW_AUDIO), BMediaEventLooper(0x500), rate_(rate) {
    output_.format.type = B_MEDIA_RAW_AUDIO;
    // The last value is the buffer size in bytes: 256 is 64 float samples.
    output_.format.u.raw_audio = {rate, 1, media_raw_audio_format::B_AUDIO_FLOAT, B_MEDIA_LITTLE_ENDIAN, 256};
  }
  ~RampProducer() override {
    // The event thread has to end before group_ is deleted, since HandleEvent takes buffers from
    // it. Leaving this to the base destructor would be too late.
    Quit();
    delete group_;
  }

  BMediaAddOn* AddOn(int32*) const override { return nullptr; }
  // Node() and ControlPort() identify the node once it is registered, so the output is filled in
  // here and not in the constructor.
  void NodeRegistered() override {
    SetPriority(120);
    Run();
    output_.node = Node();
    output_.source = {ControlPort(), 0};
    std::strcpy(output_.name, "ramp out");
  }
  status_t FormatSuggestionRequested(media_type, int32, media_format* f) override {
    *f = output_.format;
    return B_OK;
  }
  status_t FormatProposal(const media_source& s, media_format* f) override {
    // Adds 1 when called on a foreign thread and 0 otherwise; the tests expect the sum to stay 0.
    hooksOffThread_ += !OnNodeThread();
    if (s != output_.source) return B_MEDIA_BAD_SOURCE;
    *f = output_.format;
    return B_OK;
  }
  status_t FormatChangeRequested(const media_source&, const media_destination&, media_format*, int32*) override {
    return B_ERROR;
  }
  status_t GetNextOutput(int32* cookie, media_output* o) override {
    // Cookie 0 yields the single output and becomes 1, which ends the iteration on the next call.
    if (*cookie != 0) return B_BAD_INDEX;
    *o = output_;
    ++*cookie;
    return B_OK;
  }
  status_t DisposeOutputCookie(int32) override { return B_OK; }
  status_t SetBufferGroup(const media_source&, BBufferGroup*) override { return B_ERROR; }
  status_t GetLatency(bigtime_t* l) override {
    *l = EventLatency() + SchedulingLatency();
    return B_OK;
  }
  status_t PrepareToConnect(const media_source& s, const media_destination& d, media_format* f, media_source* os,
                            char* name) override {
    hooksOffThread_ += !OnNodeThread();
    if (s != output_.source) return B_MEDIA_BAD_SOURCE;
    // The destination doubles as the reservation: it is set below before Connect() confirms it, so
    // a second attempt in between is refused.
    if (output_.destination != media_destination::null) return B_MEDIA_ALREADY_CONNECTED;
    output_.destination = d;
    output_.format = *f;
    *os = output_.source;
    std::strcpy(name, output_.name);
    return B_OK;
  }
  void Connect(status_t error, const media_source&, const media_destination& d, const media_format& f,
               char*) override {
    // A failed handshake gives up the reservation made in PrepareToConnect; without this the
    // output would stay taken.
    if (error != B_OK) {
      output_.destination = media_destination::null;
      return;
    }
    output_.destination = d;
    output_.format = f;
    bigtime_t downstream = 0;
    FindLatencyFor(d, &downstream, nullptr);
    SetBufferDuration(bigtime_t(64 * 1e6 / rate_));
    // An event is thus handled one buffer duration plus the downstream latency before its time,
    // which leaves room to fill the buffer and pass it on.
    SetEventLatency(downstream + BufferDuration());
    group_ = new BBufferGroup(64 * sizeof(float), 8);
  }
  void Disconnect(const media_source&, const media_destination&) override {
    // HandleEvent checks the destination, so clearing it also ends the chain of buffer events.
    output_.destination = media_destination::null;
  }
  void LateNoticeReceived(const media_source&, bigtime_t howMuch, bigtime_t) override {
    lateNotices_++;
    lastLateness_ = howMuch;
  }
  void EnableOutput(const media_source&, bool, int32*) override {}

  // Playback is a chain: a start queues the first buffer event, and each buffer event that is
  // carried out queues the next one.
  void HandleEvent(const media_timed_event* e, bigtime_t, bool) override {
    switch (e->type) {
      case BTimedEventQueue::B_START:
        // RunState() still shows the state before this event. A repeated start must not reset the
        // ramp or begin a second chain.
        if (RunState() == B_STARTED) break;
        frames_ = 0;
        start_ = e->event_time;
        EventQueue()->AddEvent(media_timed_event(start_, BTimedEventQueue::B_HANDLE_BUFFER));
        break;
      case BTimedEventQueue::B_STOP:
        // A buffer event left over from before the stop would join the new chain after a restart,
        // and frames_ would advance twice per period.
        EventQueue()->FlushEvents(0, BTimedEventQueue::B_ALWAYS, true, BTimedEventQueue::B_HANDLE_BUFFER);
        break;
      case BTimedEventQueue::B_HANDLE_BUFFER: {
        if (RunState() != B_STARTED || output_.destination == media_destination::null) break;
        // Does not wait for a buffer. If none is free the period is skipped, but frames_ moves on
        // below, so a recording shows a gap and no shift.
        if (BBuffer* b = group_->RequestBuffer(64 * sizeof(float), 0)) {
          float* d = static_cast<float*>(b->Data());
          // A float holds whole numbers exactly up to 16777216, far above what a short test
          // reaches.
          for (int i = 0; i < 64; i++) d[i] = float(frames_ + uint64(i) + 1);
          b->Header()->size_used = 64 * sizeof(float);
          b->Header()->start_time = StampFor(frames_);
          // After a failed send the buffer is still ours to recycle; after a successful one that
          // is up to the receiver.
          if (SendBuffer(b, output_.source, output_.destination) != B_OK) b->Recycle();
        }
        frames_ += 64;
        EventQueue()->AddEvent(media_timed_event(StampFor(frames_), BTimedEventQueue::B_HANDLE_BUFFER));
        break;
      }
    }
  }
  // Computed from the total frame count so that truncation does not add up: frame 320 gives 7256,
  // while five steps of 1451 would give 7255.
  bigtime_t StampFor(uint64 frames) const { return start_ + bigtime_t(double(frames) / rate_ * 1e6); }
  // Sends a buffer carrying `samples` stamped `perf` (on the calling thread).
  status_t SendNow(BBufferGroup* g, const std::vector<float>& samples, bigtime_t perf) {
    // Returns null, and so B_ERROR, when no buffer is free or the samples need more bytes than the
    // group's buffers hold.
    BBuffer* b = g->RequestBuffer(samples.size() * sizeof(float), 0);
    if (!b) return B_ERROR;
    std::memcpy(b->Data(), samples.data(), samples.size() * sizeof(float));
    b->Header()->size_used = samples.size() * sizeof(float);
    b->Header()->start_time = perf;
    status_t st = SendBuffer(b, output_.source, output_.destination);
    if (st != B_OK) b->Recycle();
    return st;
  }

  media_output output_;
  std::atomic<int> lateNotices_{0};
  std::atomic<bigtime_t> lastLateness_{0};
  std::atomic<int> hooksOffThread_{0};

 private:
  float rate_;
  BBufferGroup* group_ = nullptr;
  uint64 frames_ = 0;
  bigtime_t start_ = 0;
};
