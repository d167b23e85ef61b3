#include "io/audio/PulseAudioOutput.h"

#include <pthread.h>
#include <pulse/pulseaudio.h>
#include <sched.h>

#include <cmath>
#include <cstring>
#include <utility>

namespace {

// About 5 ms: the power of two nearest to rate * 0.005 (256 at 44.1 and 48 kHz).
uint32_t PeriodFor(uint32_t rate) {
  const double want = double(rate) * 0.005;
  uint32_t frames = 32;
  while (frames * 2 <= want * 1.41) frames *= 2;
  return frames;
}

}  // namespace

PulseAudioOutput::PulseAudioOutput(Synth& synth) : callback_(synth), monitor_(*this, callback_, true) {}

template <class F>
bool PulseAudioOutput::WaitFor(F ready, double seconds) {
  // A timer on the mainloop wakes the wait at the deadline, so a server that accepts
  // the connection and then says nothing cannot hang the window thread.
  struct Deadline {
    pa_threaded_mainloop* loop;
    bool passed = false;
  } deadline{loop_, false};
  pa_time_event* timer = nullptr;
  if (context_) {
    timer = pa_context_rttime_new(
        context_, pa_rtclock_now() + pa_usec_t(seconds * 1e6),
        +[](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* arg) {
          auto* d = static_cast<Deadline*>(arg);
          d->passed = true;
          pa_threaded_mainloop_signal(d->loop, 0);
        },
        &deadline);
  }
  bool ok;
  while (!(ok = ready()) && !deadline.passed) pa_threaded_mainloop_wait(loop_);
  if (timer) pa_threaded_mainloop_get_api(loop_)->time_free(timer);
  return ok;
}

std::unique_ptr<PulseAudioOutput> PulseAudioOutput::Open(Synth& synth, const std::string& clientName,
                                                         std::string* error) {
  std::unique_ptr<PulseAudioOutput> d(new PulseAudioOutput(synth));
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return nullptr;  // the destructor undoes what was made
  };
  d->loop_ = pa_threaded_mainloop_new();
  if (!d->loop_) return fail("libpulse could not make its mainloop");
  pa_threaded_mainloop_set_name(d->loop_, "kvo-pulse");
  d->context_ = pa_context_new(pa_threaded_mainloop_get_api(d->loop_), clientName.c_str());
  if (!d->context_) return fail("libpulse could not make a context");
  pa_context_set_state_callback(d->context_, ContextState, d.get());
  if (pa_threaded_mainloop_start(d->loop_) < 0) return fail("libpulse could not start its mainloop");

  pa_threaded_mainloop_lock(d->loop_);
  // No autospawn: kvo never starts a sound server; without one the table moves on.
  bool ready = pa_context_connect(d->context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0 &&
               d->WaitFor(
                   [&] {
                     const pa_context_state_t s = pa_context_get_state(d->context_);
                     return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
                   },
                   5.0) &&
               pa_context_get_state(d->context_) == PA_CONTEXT_READY;
  if (!ready) {
    const std::string why = pa_strerror(pa_context_errno(d->context_));
    pa_threaded_mainloop_unlock(d->loop_);
    return fail("no PulseAudio server answered (" + why + ")");
  }

  // The default sink's rate, so that nothing resamples between us and it.
  struct Query {
    PulseAudioOutput* d;
    bool done = false;
    uint32_t rate = 0;
    std::string sink;
  } q{d.get(), false, 0, {}};
  pa_operation* op = pa_context_get_server_info(
      d->context_,
      +[](pa_context*, const pa_server_info* info, void* arg) {
        auto* query = static_cast<Query*>(arg);
        if (info) {
          query->rate = info->sample_spec.rate;
          if (info->default_sink_name) query->sink = info->default_sink_name;
        }
        query->done = true;
        pa_threaded_mainloop_signal(query->d->loop_, 0);
      },
      &q);
  if (op) {
    d->WaitFor([&] { return q.done; }, 5.0);
    pa_operation_unref(op);
  }
  if (!q.sink.empty()) {
    q.done = false;
    op = pa_context_get_sink_info_by_name(
        d->context_, q.sink.c_str(),
        +[](pa_context*, const pa_sink_info* info, int eol, void* arg) {
          auto* query = static_cast<Query*>(arg);
          if (info) query->rate = info->sample_spec.rate;
          if (eol) {
            query->done = true;
            pa_threaded_mainloop_signal(query->d->loop_, 0);
          }
        },
        &q);
    if (op) {
      d->WaitFor([&] { return q.done; }, 5.0);
      pa_operation_unref(op);
    }
  }
  pa_threaded_mainloop_unlock(d->loop_);
  if (q.sink.empty()) return fail("the PulseAudio server has no default sink");

  d->rate_ = q.rate >= 8000 && q.rate <= 384000 ? q.rate : 44100;
  d->wantPeriod_ = PeriodFor(d->rate_);
  const long periods = std::lround(kTargetSeconds * d->rate_ / d->wantPeriod_);
  d->wantBuffer_ = d->wantPeriod_ * uint32_t(periods < 2 ? 2 : periods);
  d->period_.store(d->wantPeriod_);
  d->buffer_.store(d->wantBuffer_);
  // The server may grant a larger request size than asked; it never exceeds the buffer.
  d->mono_.reset(new float[d->wantBuffer_]);
  return d;
}

PulseAudioOutput::~PulseAudioOutput() {
  Stop();
  if (loop_) pa_threaded_mainloop_stop(loop_);  // no callback runs after this
  if (context_) {
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
  }
  if (loop_) pa_threaded_mainloop_free(loop_);
}

uint32_t PulseAudioOutput::LatencyFrames() const {
  return buffer_.load(std::memory_order_relaxed) + sinkLatency_.load(std::memory_order_relaxed);
}

bool PulseAudioOutput::Start() {
  if (gone_.load()) return false;
  pa_threaded_mainloop_lock(loop_);
  if (stream_) {
    pa_threaded_mainloop_unlock(loop_);
    return true;
  }
  // Nothing renders until the stream is connected below: the rate may change here.
  callback_.synth().SetFrameRate(float(rate_));
  const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, rate_, uint8_t(kChannels)};
  // The name mixers show for the stream, the output's name everywhere.
  stream_ = pa_stream_new(context_, "Kvo audio out", &spec, nullptr);
  if (!stream_) {
    pa_threaded_mainloop_unlock(loop_);
    return false;
  }
  const uint32_t frameBytes = uint32_t(sizeof(float)) * kChannels;
  pa_buffer_attr attr;
  attr.maxlength = uint32_t(-1);
  attr.tlength = wantBuffer_ * frameBytes;
  attr.minreq = wantPeriod_ * frameBytes;
  attr.prebuf = wantPeriod_ * frameBytes;  // playback starts with the first period
  attr.fragsize = uint32_t(-1);
  pa_stream_set_state_callback(stream_, StreamState, this);
  pa_stream_set_write_callback(stream_, Write, this);
  pa_stream_set_underflow_callback(stream_, Underflow, this);
  // No automatic timing updates: each is a request that libpulse allocates on the
  // mainloop thread, which is our audio thread. The latency is taken once below and
  // whenever the server changes the buffer.
  const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY);
  bool ok = pa_stream_connect_playback(stream_, nullptr, &attr, flags, nullptr, nullptr) >= 0 &&
            WaitFor(
                [&] {
                  const pa_stream_state_t s = pa_stream_get_state(stream_);
                  return s == PA_STREAM_READY || !PA_STREAM_IS_GOOD(s);
                },
                5.0) &&
            pa_stream_get_state(stream_) == PA_STREAM_READY;
  if (ok) {
    // What the server granted: a request size above what we can render at once is
    // refused rather than left to overrun the buffer.
    if (const pa_buffer_attr* got = pa_stream_get_buffer_attr(stream_)) {
      buffer_.store(got->tlength / frameBytes);
      if (got->minreq / frameBytes > wantBuffer_) ok = false;
    }
    // The sink's latency as the server set it for us, so that the device line says
    // the whole latency from the start (the write callback keeps it up to date).
    bool timed = false;
    std::pair<PulseAudioOutput*, bool*> arg{this, &timed};
    if (pa_operation* op = pa_stream_update_timing_info(
            stream_,
            +[](pa_stream*, int, void* a) {
              auto* p = static_cast<std::pair<PulseAudioOutput*, bool*>*>(a);
              *p->second = true;
              pa_threaded_mainloop_signal(p->first->loop_, 0);
            },
            &arg)) {
      WaitFor([&] { return timed; }, 2.0);
      pa_operation_cancel(op);  // harmless once done; stops a late answer reaching arg
      pa_operation_unref(op);
    }
    if (const pa_timing_info* t = pa_stream_get_timing_info(stream_))
      sinkLatency_.store(uint32_t(double(t->configured_sink_usec) * rate_ / 1e6));
  }
  if (!ok) CloseStream();
  pa_threaded_mainloop_unlock(loop_);
  if (ok) monitor_.Start();
  return ok;
}

void PulseAudioOutput::CloseStream() {
  if (!stream_) return;
  pa_stream_set_write_callback(stream_, nullptr, nullptr);
  pa_stream_set_underflow_callback(stream_, nullptr, nullptr);
  pa_stream_set_buffer_attr_callback(stream_, nullptr, nullptr);
  pa_stream_set_state_callback(stream_, nullptr, nullptr);
  pa_stream_disconnect(stream_);
  pa_stream_unref(stream_);
  stream_ = nullptr;
}

void PulseAudioOutput::Stop() {
  if (!loop_) return;
  // Callbacks run with the mainloop's lock held: once it is ours, no Render is
  // running, and with the callbacks cleared none will start.
  pa_threaded_mainloop_lock(loop_);
  const bool had = stream_ != nullptr;
  CloseStream();
  pa_threaded_mainloop_unlock(loop_);
  if (had) monitor_.Stop();
}

void PulseAudioOutput::ContextState(pa_context* c, void* arg) {
  auto* d = static_cast<PulseAudioOutput*>(arg);
  if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(c))) d->gone_.store(true);
  pa_threaded_mainloop_signal(d->loop_, 0);
}

void PulseAudioOutput::StreamState(pa_stream* s, void* arg) {
  auto* d = static_cast<PulseAudioOutput*>(arg);
  if (pa_stream_get_state(s) == PA_STREAM_FAILED) d->gone_.store(true);
  pa_threaded_mainloop_signal(d->loop_, 0);
}

void PulseAudioOutput::Underflow(pa_stream*, void* arg) { static_cast<PulseAudioOutput*>(arg)->callback_.CountLate(); }

void PulseAudioOutput::BufferChanged(pa_stream* s, void* arg) {
  auto* d = static_cast<PulseAudioOutput*>(arg);
  if (const pa_buffer_attr* attr = pa_stream_get_buffer_attr(s))
    d->buffer_.store(attr->tlength / (uint32_t(sizeof(float)) * kChannels), std::memory_order_relaxed);
}

void PulseAudioOutput::Write(pa_stream* s, size_t, void* arg) {
  auto* d = static_cast<PulseAudioOutput*>(arg);
  if (!d->askedPriority_) {
    // The mainloop thread renders, so it asks for the priority an audio thread needs;
    // the monitor says so when the system refuses it.
    d->askedPriority_ = true;
    sched_param p{};
    p.sched_priority = sched_get_priority_min(SCHED_FIFO) + 40;
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &p);
  }
  const uint32_t frameBytes = uint32_t(sizeof(float)) * kChannels;
  const pa_buffer_attr* attr = pa_stream_get_buffer_attr(s);
  uint32_t period = attr ? attr->minreq / frameBytes : d->wantPeriod_;
  if (period == 0 || period > d->wantBuffer_) period = d->wantPeriod_;
  d->period_.store(period, std::memory_order_relaxed);
  const size_t bytes = size_t(period) * frameBytes;
  // Whole periods while the server has room for them, and never more than it asked:
  // what we write beyond its target would be latency.
  while (pa_stream_writable_size(s) >= bytes) {
    void* data = nullptr;
    size_t n = bytes;
    if (pa_stream_begin_write(s, &data, &n) < 0 || !data) break;
    if (n < bytes) {  // the library's block is smaller than a period: try again later
      pa_stream_cancel_write(s);
      break;
    }
    float* m = d->mono_.get();
    d->callback_.Render(m, period);
    float* o = static_cast<float*>(data);
    for (uint32_t i = 0; i < period; i++) o[2 * i] = o[2 * i + 1] = m[i];
    if (pa_stream_write(s, data, bytes, nullptr, 0, PA_SEEK_RELATIVE) < 0) break;
  }
}
