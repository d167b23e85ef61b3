// The renderer of the audio output: fills mono float buffers from the voice table,
// and sheds one voice when a buffer took too long to render.
#pragma once

#include <cstdarg>

#include "BufferGroup.h"
#include "BufferProducer.h"
#include "MediaEventLooper.h"
#include "Reclaimer.h"
#include "SupportDefs.h"
#include "VoiceTable.h"
#include "relaxed.h"
#include "sound_param.h"
#include "terrain.h"

// Where the node's diagnostic texts go (printf-style). The default discards them.
typedef void (*trace_sink)(const char* format, va_list args);
void DiscardTrace(const char* format, va_list args);

// The audio output node "Kvo audio out": one mono float output, buffers
// produced on its own real-time event thread by the renderer above.
class KvoToneProducer : public BBufferProducer, public BMediaEventLooper {
 public:
  // The three shared records are not owned and outlive the producer.
  KvoToneProducer(relaxed<float>* controllers, sound_param* params, VoiceTable* voices);
  // Stops the event thread before anything it uses goes.
  ~KvoToneProducer() override;
  KvoToneProducer(const KvoToneProducer&) = delete;
  KvoToneProducer& operator=(const KvoToneProducer&) = delete;

  // Audio thread only. Applies the pending voice commands, then writes count samples
  // and advances every active voice by count sample periods; then the load guard.
  // Never allocates, locks, blocks or logs. count 0 only applies the commands.
  void FillSineBuffer(float* buffer, uint32 count);

  // Any thread. A gain outside 0..1 (or NaN) is ignored. Read once per buffer.
  void SetGain(float gain);
  float Gain() const { return gain_.load(); }

  // Any thread (the window thread installs terrains). Used from the next buffer on.
  void SetFunction(terrain_function f) { function_.store(f); }
  terrain_function Function() const { return function_.load(); }

  // Audio thread only: removes one voice (released first, oldest first) and traces
  // "ToneProducer: ReduceVoxByOne".
  void ReduceVoxByOne();

  // The output's frame rate (44100 until set); a rate that is not a positive number is
  // ignored. Before the audio thread starts, or on it.
  void SetFrameRate(float rate) {
    if (rate > 0.0f && rate < 1e9f) frameRate_.store(rate);
  }
  float FrameRate() const { return frameRate_.load(); }

  // The load guard is on by default; offline rendering turns it off, so no voice is
  // ever removed for CPU time. Any thread.
  void SetLoadGuard(bool on) { loadGuard_.store(on); }
  bool LoadGuard() const { return loadGuard_.load(); }

  // Any thread.
  void SetTraceSink(trace_sink sink) { traceSink_.store(sink ? sink : DiscardTrace); }

  // --- The media node. Every hook runs on the node's event thread (the roster
  // calls them there), except when the thread is not running (tests call them
  // directly then). Status codes as the media kit defines them.

  // As a buffer producer.
  status_t FormatSuggestionRequested(media_type type, int32 quality, media_format* format) override;
  status_t FormatProposal(const media_source& output, media_format* format) override;
  status_t FormatChangeRequested(const media_source& source, const media_destination& destination,
                                 media_format* ioFormat, int32* deprecated) override;
  status_t GetNextOutput(int32* cookie, media_output* outOutput) override;
  status_t DisposeOutputCookie(int32 cookie) override;
  status_t SetBufferGroup(const media_source& forSource, BBufferGroup* group) override;
  status_t GetLatency(bigtime_t* outLatency) override;
  status_t PrepareToConnect(const media_source& what, const media_destination& where, media_format* format,
                            media_source* outSource, char* outName) override;
  void Connect(status_t error, const media_source& source, const media_destination& destination,
               const media_format& format, char* ioName) override;
  void Disconnect(const media_source& what, const media_destination& where) override;
  // Runs on the event thread too: the mixer answers a buffer as it is sent.
  void LateNoticeReceived(const media_source& what, bigtime_t howMuch, bigtime_t performanceTime) override;
  void EnableOutput(const media_source& what, bool enabled, int32* deprecated) override;
  status_t SetPlayRate(int32 numerator, int32 denominator) override;
  void AdditionalBufferRequested(const media_source& source, media_buffer_id previousBuffer,
                                 bigtime_t previousTime, const media_seek_tag* previousTag) override;
  void LatencyChanged(const media_source& source, const media_destination& destination, bigtime_t newLatency,
                      uint32 flags) override;

  // As an event looper: start, stop and buffer events. Event thread only.
  void HandleEvent(const media_timed_event* event, bigtime_t lateness, bool realTimeEvent = false) override;

  // As a media node.
  BMediaAddOn* AddOn(int32* internalId) const override;
  void SetRunMode(run_mode mode) override;
  status_t HandleMessage(int32 message, const void* data, size_t size) override;
  void NodeRegistered() override;

  // Read-outs of the node's state, for the set-up and for tests. Event thread,
  // or any thread while it is not running.
  const media_output& Output() const { return output_; }
  const media_format& PreferredFormat() const { return preferredFormat_; }
  bigtime_t DownstreamLatency() const { return downstreamLatency_; }
  bigtime_t InternalLatency() const { return internalLatency_; }
  uint64 FramesSent() const { return framesSent_; }
  bigtime_t StartTime() const { return startTime_; }
  bool OutputEnabled() const { return outputEnabled_; }
  BBufferGroup* BufferGroup() const { return bufferGroup_; }

  // The default buffer size when the consumer leaves it open: 16 samples.
  static constexpr size_t kDefaultBufferSize = 64;

 protected:
  // Passes a printf-style text to the trace sink. Any thread.
  void Trace(const char* format, ...);

  relaxed<float>* controllers_;
  sound_param* params_;
  VoiceTable* voices_;

 private:
  void Render(float* buffer, uint32 count);

  relaxed<terrain_function> function_;
  relaxed<float> gain_{0.0f};
  relaxed<float> frameRate_{44100.0f};
  relaxed<bool> loadGuard_{true};
  relaxed<trace_sink> traceSink_;
  kvo::ReaderSlot* readerSlot_;
  // Audio thread only: per voice and envelope, the segment found last time; per voice,
  // the phasors; the envelope values, orbit points and terrain heights of the chunk
  // being rendered.
  static constexpr uint32 kChunk = 64;
  // Samples between exact starts of the phasors: their error after that many
  // rotations is about 1e-13, far below a float step of the orbit point.
  static constexpr uint32 kResync = 256;
  struct phasor {
    double incx = 0.0, cosIncx = 1.0, sinIncx = 0.0;
    double incy = 0.0, cosIncy = 1.0, sinIncy = 0.0;
    // cos and sin of the phases phasex and phasey, sinceSync samples after the last
    // exact start. A NaN phase never matches, so the first use starts exactly.
    double phasex = __builtin_nan(""), cosx = 1.0, sinx = 0.0;
    double phasey = __builtin_nan(""), cosy = 1.0, siny = 0.0;
    uint32 sinceSync = 0;
  };
  int32 hints_[kVoiceSlots][4] = {};
  phasor phasors_[kVoiceSlots];
  float times_[kChunk] = {};
  float env_[4][kChunk] = {};
  float orbitX_[kChunk] = {};
  float orbitY_[kChunk] = {};
  float height_[kChunk] = {};

  // The node (event thread only, see above).
  void InitNode();
  void AllocateBuffers();
  bigtime_t StampFor(uint64 frames) const;
  BBufferGroup* bufferGroup_ = nullptr;
  bigtime_t downstreamLatency_ = 0;
  bigtime_t internalLatency_ = 0;
  media_output output_;
  bool outputEnabled_ = true;
  media_format preferredFormat_;
  uint64 framesSent_ = 0;
  bigtime_t startTime_ = 0;
};
