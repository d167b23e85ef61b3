/*
 * Turns voices into sound and delivers it as a media node. Each active voice moves a point along
 * an orbit over a terrain function, and the filtered height under that point is its sample.
 * B_START queues the first buffer event; HandleEvent then requests a buffer, has FillSineBuffer
 * render it, sends it and queues the next event. FillSineBuffer applies pending voice commands,
 * runs Render inside a read section and then checks the time spent. Before that, PrepareToConnect
 * reserves the output and Connect derives latency, frame rate and buffers from the agreed format;
 * output_ and framesSent_ tie the two halves together.
 */
#include "KvoToneProducer.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "EnvData.h"
#include "OS.h"

namespace {

// Two pi as the renderer has always written it (eleven decimals).
constexpr double kTwoPi = 6.28318530718;

// Stands in for a missing envelope: one point at 0.
const EnvPoint kZeroPoint{0.0f, false, 0.0f};

// The view points into the envelope's snapshot, so it is taken and used inside the caller's read
// section. For a null envelope firstKeyUp equals count, which means that no key-up points follow.
env_view ViewOf(const EnvData* env) {
  if (env) return env->Snapshot();
  env_view view;
  view.points = &kZeroPoint;
  view.count = 1;
  view.firstKeyUp = 1;
  return view;
}

// A missing table or a controller number out of range reads as 0, so the ctl term of the sum
// simply drops out.
inline float Controller(const relaxed<float>* controllers, int32 n) {
  if (!controllers || n < 0 || n >= kControllerCount) return 0.0f;
  return controllers[n];
}

}  // namespace

// A real function instead of a null pointer, so Trace can call the sink without testing it.
void DiscardTrace(const char*, va_list) {}

KvoToneProducer::KvoToneProducer(relaxed<float>* controllers, sound_param* params, VoiceTable* voices)
    : BMediaNode("Kvo audio out"),
      BBufferProducer(B_MEDIA_RAW_AUDIO),
      BMediaEventLooper(0x500),
      controllers_(controllers),
      params_(params),
      voices_(voices),
      function_(dummyfunction),
      traceSink_(DiscardTrace),
      readerSlot_(kvo::RegisterReader()) {
  // Runs after traceSink_ has its default, because InitNode replaces that default with the sink
  // chosen by the environment.
  InitNode();
}

KvoToneProducer::~KvoToneProducer() {
  // Quit comes first: the event thread uses both the buffer group and the reader slot, which are
  // given up below.
  Quit();
  delete bufferGroup_;
  kvo::UnregisterReader(readerSlot_);
}

void KvoToneProducer::Trace(const char* format, ...) {
  va_list args;
  va_start(args, format);
  traceSink_.load()(format, args);
  va_end(args);
}

void KvoToneProducer::SetGain(float gain) {
  if (gain >= 0.0f && gain <= 1.0f) gain_ = gain;  // NaN fails both tests
}

void KvoToneProducer::ReduceVoxByOne() {
  Trace("ToneProducer: ReduceVoxByOne");
  // The count is published again only if a voice really went; with no voice to remove the
  // published number still holds.
  if (voices_->RemoveOne()) voices_->PublishCount();
}

void KvoToneProducer::FillSineBuffer(float* buffer, uint32 count) {
  const bigtime_t t0 = system_time();
  // Everything read from retirable objects (envelope snapshots, the sample, the
  // terrain's code) is read inside this section.
  kvo::EnterRead(readerSlot_);
  // Commands take effect only here, at a buffer's start, so Render sees one fixed set of notes for
  // the whole buffer.
  voices_->ApplyPending(*params_, controllers_);
  if (count > 0 && buffer) Render(buffer, count);
  kvo::LeaveRead(readerSlot_);

  // The load guard. An empty buffer cannot be late, so it never removes a voice.
  if (count > 0 && loadGuard_.load()) {
    const bigtime_t elapsed = system_time() - t0;
    // 80 % of a sample's duration in microseconds, truncated. At 44100 Hz that is 18, so a buffer
    // of 16 samples, which plays for about 363 us, costs a voice once rendering takes 288 us. At
    // most one voice goes per buffer.
    const int64 perSample = int64(800000.0 / double(frameRate_.load()));
    if (elapsed >= int64(count) * perSample) ReduceVoxByOne();
  }
  // The count was published by ApplyPending, and again by a removal; rendering
  // itself never starts or ends a voice.
}

void KvoToneProducer::Render(float* buffer, uint32 count) {
  // Voices are added into the buffer, so it must start at zero; with no active voice it stays
  // silent.
  std::memset(buffer, 0, sizeof(float) * count);

  // Parameters once per buffer.
  const sound_param& p = *params_;
  const double dt = 1.0 / double(frameRate_.load());
  const float gain = gain_;
  // Loaded once, so a SetFunction call during rendering cannot switch terrains in the middle of a
  // buffer.
  const terrain_function function = function_.load();
  // The order is fixed: 0 and 1 drive the drift of the orbit's centre, 2 and 3 its radii. relval,
  // hints_ and env_ use the same indices.
  const env_view envs[4] = {ViewOf(p.dcxdtenv), ViewOf(p.dcydtenv), ViewOf(p.axenv), ViewOf(p.ayenv)};
  const float dcxEnv = p.dcxdt.env, dcxVel = p.dcxdt.vel, dcxKey = p.dcxdt.key;
  const float dcxCtl = p.dcxdt.ctl * Controller(controllers_, p.dcxdt.ctlnum);
  const float dcyEnv = p.dcydt.env, dcyVel = p.dcydt.vel, dcyKey = p.dcydt.key;
  const float dcyCtl = p.dcydt.ctl * Controller(controllers_, p.dcydt.ctlnum);
  const float axOne = p.ax.one, axVel = p.ax.vel, axKey = p.ax.key;
  const float axCtl = p.ax.ctl * Controller(controllers_, p.ax.ctlnum);
  const float ayOne = p.ay.one, ayVel = p.ay.vel, ayKey = p.ay.key;
  const float ayCtl = p.ay.ctl * Controller(controllers_, p.ay.ctlnum);
  const double fx = p.fx, fy = p.fy;

  for (int32 s = 0; s < kVoiceSlots; ++s) {
    voice& v = voices_->slot[s];
    // The acquire load keeps the reads of the voice's other fields from being moved ahead of the
    // test of its active flag.
    if (!v.active.atomic().load(std::memory_order_acquire)) continue;

    // The voice in locals for the whole buffer; stored back at the end.
    double time = v.time;
    const bool rel = v.released;
    const float rv0 = v.relval[0], rv1 = v.relval[1], rv2 = v.relval[2], rv3 = v.relval[3];
    double cx = v.cx, cy = v.cy;
    double phasex = v.phasex, phasey = v.phasey;
    float state1 = v.state1, state2 = v.state2;
    const float pole1 = v.pole1, pole2 = v.pole2, mix = v.mix;
    const float velocity = v.velocity, keypos = v.keypos;
    const double freq = v.freq;
    float lastout = v.lastout;
    int32* hint = hints_[s];

    // The rate sums keep the order e*env + vel*Vel + key*Key + ctl*Ctl; their terms
    // after the first are the same all buffer long.
    const float dcxV = dcxVel * velocity, dcxK = dcxKey * keypos;
    const float dcyV = dcyVel * velocity, dcyK = dcyKey * keypos;
    // Unlike the rates, where the envelope is one term of the sum, the radius is this whole sum
    // multiplied by the envelope. It can therefore be computed once per buffer.
    const float radiusX = axOne + axVel * velocity + axKey * keypos + axCtl;
    const float radiusY = ayOne + ayVel * velocity + ayKey * keypos + ayCtl;
    // Radians per sample. With fx = 1 and freq = 441 at 44100 Hz this is about 0.0628, one turn in
    // 100 samples.
    const double incx = kTwoPi * fx * freq * dt;
    const double incy = kTwoPi * fy * freq * dt;

    // cos(phasex) and sin(phasey) by rotating phasors. The rotation by one sample's
    // increment changes only with the note and the ratios; the phasors are carried
    // from buffer to buffer and started again from the exact phases every kResync
    // samples (and whenever a phase is not where the phasor left it: a new note), so
    // their error cannot build up.
    phasor& ph = phasors_[s];
    // A fresh phasor holds increment 0 with cosine 1 and sine 0, which already agree, so the
    // comparison is right from the first use.
    if (ph.incx != incx) {
      ph.incx = incx;
      sincos(incx, &ph.sinIncx, &ph.cosIncx);
    }
    if (ph.incy != incy) {
      ph.incy = incy;
      sincos(incy, &ph.sinIncy, &ph.cosIncy);
    }
    const double cosIncx = ph.cosIncx, sinIncx = ph.sinIncx, cosIncy = ph.cosIncy, sinIncy = ph.sinIncy;

    for (uint32 start = 0; start < count;) {
      // Exact comparison of doubles works here because the voice and its phasor store the same
      // value after each chunk. Any difference means that the phase was set from elsewhere.
      if (ph.phasex != phasex || ph.phasey != phasey || ph.sinceSync >= kResync) {
        sincos(phasex, &ph.sinx, &ph.cosx);
        sincos(phasey, &ph.siny, &ph.cosy);
        ph.sinceSync = 0;
      }
      double cosx = ph.cosx, sinx = ph.sinx, cosy = ph.cosy, siny = ph.siny;
      uint32 n = count - start < kChunk ? count - start : kChunk;
      // A chunk never runs past the next exact start. The test above leaves sinceSync below
      // kResync, so n is at least 1 and the loop advances. A buffer of 300 samples that begins
      // just after a restart is cut into 64, 64, 64, 64 and, after another restart, 44.
      if (n > kResync - ph.sinceSync) n = kResync - ph.sinceSync;

      // The envelope values of the chunk, one envelope at a time.
      for (uint32 i = 0; i < n; ++i) {
        // Time is summed in double and narrowed only for the envelope, so float rounding does not
        // accumulate over a long note.
        times_[i] = float(time);
        time += dt;
      }
      // Each call fills one row of env_ for the n times above. The hint belongs to this voice and
      // this envelope; sharing one would mix up their positions.
      EnvData::EvaluateBlock(envs[0], times_, int32(n), rel, rv0, hint[0], env_[0]);
      EnvData::EvaluateBlock(envs[1], times_, int32(n), rel, rv1, hint[1], env_[1]);
      EnvData::EvaluateBlock(envs[2], times_, int32(n), rel, rv2, hint[2], env_[2]);
      EnvData::EvaluateBlock(envs[3], times_, int32(n), rel, rv3, hint[3], env_[3]);

      // The orbit points. Pure arithmetic: the terrain is called apart, so the
      // voice's state stays in registers here.
      for (uint32 i = 0; i < n; ++i) {
        const float rateX = env_[0][i] * dcxEnv + dcxV + dcxK + dcxCtl;
        const float rateY = env_[1][i] * dcyEnv + dcyV + dcyK + dcyCtl;
        const float rx = env_[2][i] * radiusX;
        const float ry = env_[3][i] * radiusY;
        // The point is taken before the state advances, so a voice's first sample uses exactly the
        // centre and phases it started with.
        orbitX_[i] = float(double(rx) * cosx + cx);
        orbitY_[i] = float(double(ry) * siny + cy);

        // The rates are per second, so the centre moves by rate times dt: a rate of 2 shifts it by
        // 2 in one second, whatever the frame rate.
        cx += dt * double(rateX);
        cy += dt * double(rateY);
        phasex += incx;
        phasey += incy;
        // Angle addition: cos(a + b) = cos a cos b - sin a sin b. The new cosine waits in cx1
        // because the sine on the next line still needs the old one.
        const double cx1 = cosx * cosIncx - sinx * sinIncx;
        sinx = sinx * cosIncx + cosx * sinIncx;
        cosx = cx1;
        const double cy1 = cosy * cosIncy - siny * sinIncy;
        siny = siny * cosIncy + cosy * sinIncy;
        cosy = cy1;
      }

      // Saving the phases with their cosines and sines is what lets the next chunk or buffer go on
      // without an exact restart.
      ph.phasex = phasex;
      ph.phasey = phasey;
      ph.cosx = cosx;
      ph.sinx = sinx;
      ph.cosy = cosy;
      ph.siny = siny;
      ph.sinceSync += n;

      for (uint32 i = 0; i < n; ++i) height_[i] = function(orbitX_[i], orbitY_[i]);

      float* out = buffer + start;
      for (uint32 i = 0; i < n; ++i) {
        float X = height_[i];
        // A terrain that is NaN or infinite somewhere (log(x) left of the y axis) would
        // poison the filter for good: such a value counts as 0.
        if (!std::isfinite(X)) X = 0.0f;
        // Two one-pole filters fed with the same input; mix times their difference is subtracted
        // from it. With pole1 = 0.5, pole2 = 0 and mix = 1, a constant input of 1 gives 1, 0.5,
        // 0.25 and so on, so a steady height fades out while changes pass.
        state1 = X + pole1 * state1;
        state2 = X + pole2 * state2;
        float Y = X - mix * (state1 - state2);
        if (!std::isfinite(Y)) {  // the states overflowed: start the filter afresh
          state1 = 0.0f;
          state2 = 0.0f;
          Y = 0.0f;
        }
        out[i] += Y;
        // Keeps the voice's own last filtered sample, before the other voices and the gain.
        lastout = Y;
      }
      start += n;
    }

    // The locals overwrite the voice here, so a change made to these fields by other code during
    // the loop would be lost.
    v.time = time;
    v.cx = cx;
    v.cy = cy;
    v.phasex = phasex;
    v.phasey = phasey;
    v.state1 = state1;
    v.state2 = state2;
    v.lastout = lastout;
  }

  // Gain applies to the finished mix. At gain 0 the output is silent, yet the voices have still
  // moved on. Finite voices can still add up to infinity, hence the second test for finite values.
  for (uint32 i = 0; i < count; ++i) {
    const float out = buffer[i] * gain;
    buffer[i] = std::isfinite(out) ? out : 0.0f;
  }
}

// --- The media node.

#include "TimeSource.h"

namespace {

void StderrTrace(const char* format, va_list args) { std::vfprintf(stderr, format, args); }

// KVO_TRACE=1 routes the node's diagnostic texts to standard error.
trace_sink InitialTraceSink() {
  // Unset, empty and exactly "0" keep the texts discarded; any other value turns them on.
  const char* v = std::getenv("KVO_TRACE");
  return v && *v && std::strcmp(v, "0") != 0 ? StderrTrace : DiscardTrace;
}

// An unknown type counts as "no preference" and is answered with raw audio.
bool RawOrAny(media_type type) { return type == B_MEDIA_UNKNOWN_TYPE || type == B_MEDIA_RAW_AUDIO; }

}  // namespace

void KvoToneProducer::InitNode() {
  preferredFormat_.type = B_MEDIA_RAW_AUDIO;
  preferredFormat_.u.raw_audio.frame_rate = 44100.0f;
  preferredFormat_.u.raw_audio.channel_count = 1;
  preferredFormat_.u.raw_audio.format = media_raw_audio_format::B_AUDIO_FLOAT;
  preferredFormat_.u.raw_audio.byte_order = B_MEDIA_LITTLE_ENDIAN;
  // The size is left open on purpose: PrepareToConnect fills in kDefaultBufferSize if the consumer
  // does not choose one either.
  preferredFormat_.u.raw_audio.buffer_size = media_raw_audio_format::wildcard.buffer_size;
  output_.destination = media_destination::null;
  output_.format = preferredFormat_;
  std::snprintf(output_.name, sizeof output_.name, "Kvo audio out");
  traceSink_.store(InitialTraceSink());
}

status_t KvoToneProducer::FormatSuggestionRequested(media_type type, int32, media_format* format) {
  Trace("ToneProducer::FormatSuggestionRequested\n");
  if (!format) {
    Trace("\tERROR - NULL format pointer passed in!\n");
    return B_BAD_VALUE;
  }
  *format = preferredFormat_;
  // The preferred format has been written by now even if the type is refused, so the caller can
  // see what is on offer.
  return RawOrAny(type) ? B_OK : B_MEDIA_BAD_FORMAT;
}

status_t KvoToneProducer::FormatProposal(const media_source& output, media_format* format) {
  Trace("ToneProducer::FormatProposal\n");
  if (output != output_.source) {
    Trace("ToneProducer::FormatProposal returning B_MEDIA_BAD_SOURCE\n");
    return B_MEDIA_BAD_SOURCE;
  }
  if (!format) return B_BAD_VALUE;
  // Saved first, because the next line overwrites the proposal with the preferred format.
  media_type requested = format->type;
  *format = preferredFormat_;
  if (RawOrAny(requested)) return B_OK;
  Trace("ToneProducer::FormatProposal returning B_MEDIA_BAD_FORMAT\n");
  return B_MEDIA_BAD_FORMAT;
}

status_t KvoToneProducer::FormatChangeRequested(const media_source&, const media_destination&, media_format*,
                                                int32*) {
  Trace("ToneProducer::FormatChangeRequested\n");
  // Every change is refused, so the format stored by Connect stays in force for the whole
  // connection.
  return B_ERROR;
}

status_t KvoToneProducer::GetNextOutput(int32* cookie, media_output* outOutput) {
  Trace("ToneProducer::GetNextOutput\n");
  if (!cookie || !outOutput) return B_BAD_VALUE;
  // There is one output: cookie 0 yields it and becomes 1, and the next call ends the enumeration
  // with B_BAD_INDEX.
  if (*cookie != 0) return B_BAD_INDEX;
  *outOutput = output_;
  ++*cookie;
  return B_OK;
}

status_t KvoToneProducer::DisposeOutputCookie(int32) {
  Trace("ToneProducer::DisposeOutputCookie\n");
  return B_OK;
}

status_t KvoToneProducer::SetBufferGroup(const media_source& forSource, BBufferGroup* group) {
  Trace("ToneProducer::SetBufferGroup\n");
  if (forSource != output_.source) return B_MEDIA_BAD_SOURCE;
  // Without this test, handing in the current group again would delete the very group that is to
  // be kept. A group passed here belongs to the node from then on.
  if (group == bufferGroup_) return B_OK;
  delete bufferGroup_;
  bufferGroup_ = group;
  // Null means that the node makes its own group again, sized from the current format.
  if (!group) AllocateBuffers();
  return B_OK;
}

status_t KvoToneProducer::GetLatency(bigtime_t* outLatency) {
  Trace("ToneProducer::GetLatency\n");
  if (!outLatency) return B_BAD_VALUE;
  *outLatency = EventLatency() + SchedulingLatency();
  return B_OK;
}

// The tests come before output_ is touched, so a refusal leaves the output free. Success stores
// the destination, which reserves the output: further calls get B_MEDIA_ALREADY_CONNECTED until a
// failed Connect or a Disconnect clears it.
status_t KvoToneProducer::PrepareToConnect(const media_source& what, const media_destination& where,
                                           media_format* format, media_source* outSource, char* outName) {
  Trace("ToneProducer::PrepareToConnect\n");
  if (what != output_.source) return B_MEDIA_BAD_SOURCE;
  if (output_.destination != media_destination::null) return B_MEDIA_ALREADY_CONNECTED;
  if (!format || !outSource || !outName) return B_BAD_VALUE;
  if (format->type != B_MEDIA_RAW_AUDIO) {
    Trace("\tnon-raw-audio format?!\n");
    return B_MEDIA_BAD_FORMAT;
  }
  media_raw_audio_format& raw = format->u.raw_audio;
  if (raw.format != media_raw_audio_format::B_AUDIO_FLOAT) {
    Trace("\tnon-float-audio format?!\n");
    return B_MEDIA_BAD_FORMAT;
  }
  // The schedule divides by the rate and advances by whole samples: a format
  // without a rate or with less than one sample per buffer cannot be played.
  if (!(raw.frame_rate >= 1.0f)) return B_MEDIA_BAD_FORMAT;
  if (raw.buffer_size == media_raw_audio_format::wildcard.buffer_size) {
    raw.buffer_size = kDefaultBufferSize;
    Trace("\tno buffer size provided, suggesting %lu\n", (unsigned long)raw.buffer_size);
  } else {
    Trace("\tconsumer suggested buffer_size %lu\n", (unsigned long)raw.buffer_size);
  }
  if (raw.buffer_size < sizeof(float)) return B_MEDIA_BAD_FORMAT;
  output_.destination = where;
  output_.format = *format;
  *outSource = output_.source;
  std::snprintf(outName, B_MEDIA_NAME_LENGTH, "%s", output_.name);
  return B_OK;
}

void KvoToneProducer::Connect(status_t error, const media_source& source, const media_destination& destination,
                              const media_format& format, char* ioName) {
  Trace("ToneProducer::Connect\n");
  // Undoes the reservation made by PrepareToConnect, so that another consumer can connect.
  if (error != B_OK) {
    output_.destination = media_destination::null;
    output_.format = preferredFormat_;
    return;
  }
  (void)source;
  output_.destination = destination;
  output_.format = format;
  if (ioName) std::snprintf(ioName, B_MEDIA_NAME_LENGTH, "%s", output_.name);

  media_node_id timeSource = -1;
  FindLatencyFor(output_.destination, &downstreamLatency_, &timeSource);
  Trace("\tdownstream latency = %Ld\n", (long long)downstreamLatency_);

  const media_raw_audio_format& raw = output_.format.u.raw_audio;
  const int64 samples = int64(raw.buffer_size / sizeof(float));
  // 110 % of a buffer's duration, computed per sample and truncated.
  internalLatency_ = samples * int64(1100000.0 / raw.frame_rate);
  Trace("\tbuffer-filling took %Ld usec on this machine\n", (long long)internalLatency_);
  // Events are to be handled early enough for both rendering and the way downstream. With 16
  // samples at 44100 Hz the internal part is 16 * 24 = 384 us.
  SetEventLatency(downstreamLatency_ + internalLatency_);
  // Must be set before AllocateBuffers, which reads it to count the buffers. For 16 samples at
  // 44100 Hz it is 362 us.
  SetBufferDuration(samples * 1000000 / int64(raw.frame_rate));
  SetFrameRate(raw.frame_rate);
  // A group installed earlier through SetBufferGroup is kept.
  if (!bufferGroup_) AllocateBuffers();
}

void KvoToneProducer::AllocateBuffers() {
  Trace("ToneProducer::AllocateBuffers\n");
  const size_t size = output_.format.u.raw_audio.buffer_size;
  const bigtime_t duration = BufferDuration();
  Trace("\tlatency = %Ld, buffer duration = %Ld\n", (long long)downstreamLatency_, (long long)duration);
  // Enough buffers to cover those still travelling downstream, plus two. A downstream latency of
  // 1000 us and a duration of 362 us give 2 + 2 = 4; a duration of 0 gives 2 and avoids the
  // division.
  const int32 count = int32((duration > 0 ? downstreamLatency_ / duration : 0) + 2);
  Trace("\tcreating group of %ld buffers, size = %lu\n", (long)count, (unsigned long)size);
  delete bufferGroup_;
  bufferGroup_ = new BBufferGroup(size, count, B_ANY_ADDRESS, B_FULL_LOCK);
}

void KvoToneProducer::Disconnect(const media_source& what, const media_destination& where) {
  Trace("ToneProducer::Disconnect\n");
  if (what == output_.source && where == output_.destination) {
    output_.destination = media_destination::null;
    output_.format = preferredFormat_;
    // The group was sized for this connection; clearing the pointer makes the next Connect
    // allocate a new one.
    delete bufferGroup_;
    bufferGroup_ = nullptr;
  } else {
    Trace("\tDisconnect() called with wrong source/destination (%ld/%ld), ours is (%ld/%ld)\n", (long)what.id,
          (long)where.id, (long)output_.source.id, (long)output_.destination.id);
  }
}

void KvoToneProducer::LateNoticeReceived(const media_source& what, bigtime_t howMuch, bigtime_t) {
  Trace("ToneProducer::LateNoticeReceived\n");
  if (what != output_.source || RunMode() == B_RECORDING) return;
  // In this mode the node starts work earlier by the reported delay. In the others the latency
  // stays and the time stamps move instead.
  if (RunMode() == B_INCREASE_LATENCY) {
    internalLatency_ += howMuch;
    SetEventLatency(downstreamLatency_ + internalLatency_);
    Trace("\tincreasing latency to %Ld\n", (long long)EventLatency());
  } else {
    // Stamp and schedule the following buffers one buffer later.
    framesSent_ += output_.format.u.raw_audio.buffer_size / sizeof(float);
    Trace("\tskipping a buffer to try to catch up\n");
  }
}

void KvoToneProducer::EnableOutput(const media_source& what, bool enabled, int32*) {
  Trace("ToneProducer::EnableOutput\n");
  // Only sending stops: HandleEvent goes on rendering and recycles the buffers, so the voices keep
  // moving while the output is disabled.
  if (what == output_.source) outputEnabled_ = enabled;
}

status_t KvoToneProducer::SetPlayRate(int32, int32) {
  Trace("ToneProducer::SetPlayRate\n");
  return B_ERROR;
}

void KvoToneProducer::AdditionalBufferRequested(const media_source&, media_buffer_id, bigtime_t,
                                                const media_seek_tag*) {
  Trace("ToneProducer::AdditionalBufferRequested\n");
}

void KvoToneProducer::LatencyChanged(const media_source& source, const media_destination& destination,
                                     bigtime_t newLatency, uint32) {
  if (source != output_.source || destination != output_.destination) return;
  downstreamLatency_ = newLatency;
  SetEventLatency(downstreamLatency_ + internalLatency_);
}

BMediaAddOn* KvoToneProducer::AddOn(int32*) const { return nullptr; }

void KvoToneProducer::SetRunMode(run_mode mode) {
  Trace("ToneProducer::SetRunMode\n");
  if (mode == B_OFFLINE) ReportError(B_NODE_FAILED_SET_RUN_MODE);
  BMediaNode::SetRunMode(mode);
}

status_t KvoToneProducer::HandleMessage(int32 message, const void*, size_t) {
  Trace("ToneProducer::HandleMessage(%ld = 0x%lx)\n", (long)message, (unsigned long)uint32(message));
  return B_ERROR;
}

void KvoToneProducer::NodeRegistered() {
  Trace("ToneProducer::NodeRegistered\n");
  SetPriority(120);
  Run();
  output_.source = {ControlPort(), 0};
  output_.node = Node();
  std::snprintf(output_.name, sizeof output_.name, "Kvo audio out");
}

bigtime_t KvoToneProducer::StampFor(uint64 frames) const {
  // Computed from the total frame count instead of adding up durations, so truncation does not
  // accumulate. 44100 frames give exactly 1000000 us at 44100 Hz, while steps of 362 us per 16
  // frames would fall more than 2 ms behind each second.
  return startTime_ + bigtime_t(double(frames) / double(output_.format.u.raw_audio.frame_rate) * 1000000.0);
}

void KvoToneProducer::HandleEvent(const media_timed_event* event, bigtime_t, bool) {
  switch (event->type) {
    case BTimedEventQueue::B_START:
      // A second start while running must neither reset the clock nor add a second chain of buffer
      // events.
      if (RunState() == B_STARTED) break;
      framesSent_ = 0;
      startTime_ = event->event_time;
      EventQueue()->AddEvent(media_timed_event(startTime_, BTimedEventQueue::B_HANDLE_BUFFER));
      break;
    case BTimedEventQueue::B_STOP:
      // Each buffer event queues its successor, so removing the pending one ends the chain.
      EventQueue()->FlushEvents(0, BTimedEventQueue::B_ALWAYS, true, BTimedEventQueue::B_HANDLE_BUFFER);
      break;
    case BTimedEventQueue::B_HANDLE_BUFFER: {
      if (RunState() != B_STARTED || output_.destination == media_destination::null) break;
      const size_t size = output_.format.u.raw_audio.buffer_size;
      const uint32 samples = uint32(size / sizeof(float));
      // Waits at most one buffer's duration. Without a buffer FillSineBuffer is not called, so
      // voices and pending commands stand still until the next event.
      BBuffer* buffer = bufferGroup_ ? bufferGroup_->RequestBuffer(size, BufferDuration()) : nullptr;
      if (buffer) {
        FillSineBuffer(static_cast<float*>(buffer->Data()), samples);
        media_header* h = buffer->Header();
        h->size_used = size;
        h->type = B_MEDIA_RAW_AUDIO;
        h->time_source = TimeSource() ? TimeSource()->ID() : -1;
        h->start_time = RunMode() == B_RECORDING ? event->event_time : StampFor(framesSent_);
        // A buffer that was not sent still belongs to the node and has to go back to its group, or
        // the group would run out.
        if (!outputEnabled_ || SendBuffer(buffer, output_.source, output_.destination) != B_OK) buffer->Recycle();
      }
      // A buffer that could not be had is skipped: time moves on regardless.
      framesSent_ += samples;
      // framesSent_ has already been advanced, so this is the start time of the following buffer.
      EventQueue()->AddEvent(media_timed_event(StampFor(framesSent_), BTimedEventQueue::B_HANDLE_BUFFER));
      break;
    }
    default:
      break;
  }
}
