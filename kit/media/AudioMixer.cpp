/*
 * Mixes mono float streams into a ring of atomic samples indexed by device frame, which the device
 * thread plays out. A buffer enters through ReceiveBuffer on its producer's thread; Mix turns its
 * start time into a frame position, resampling if the rates differ, and Place adds the samples to
 * the ring. Render copies frames out, zeroes them and re-anchors the time source. The two sides
 * share no lock: readLimit_ tells Place what is already taken, and readPos_ how far ahead it may
 * write.
 */
#include "AudioMixer.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "BufferProducer.h"
#include "OS.h"

#ifdef KVO_MEDIA_HAVE_SAMPLERATE
#include <samplerate.h>
#endif

struct AudioMixer::Input {
  std::atomic<bool> connected{false};
  media_source source;
  media_format format;
  // Producer thread only, while connected:
  bool resample = false;
  // False until a buffer has fixed writePos, so the first one after a connection is placed by its
  // time stamp alone.
  bool havePos = false;
  int64 writePos = 0;       // next device frame this input writes
  bigtime_t nextPerf = 0;   // performance time the next buffer should carry
#ifdef KVO_MEDIA_HAVE_SAMPLERATE
  SRC_STATE* src = nullptr;
#endif
  // Resampler output, allocated once in the constructor so that Mix does not have to on the
  // producer's thread.
  std::unique_ptr<float[]> staging;
};

AudioMixer::AudioMixer(AudioDevice* device, media_node_id timeSourceId)
    : BMediaNode("System Mixer"),
      BBufferConsumer(B_MEDIA_RAW_AUDIO),
      device_(device),
      clock_(timeSourceId),
      rate_(device ? device->FrameRate() : 44100.0),
      perfBase_(system_time()),
      ring_(new std::atomic<float>[kRingFrames]),
      inputs_(new Input[kInputs]) {
  AddNodeKind(B_SYSTEM_MIXER);
  for (uint32 i = 0; i < kRingFrames; i++) ring_[i].store(0.0f, std::memory_order_relaxed);
  for (int32 i = 0; i < kInputs; i++) inputs_[size_t(i)].staging.reset(new float[kMaxBufferFrames * 8]);
  // Until Render runs, the time source counts from here: frame 0 is taken to be heard one device
  // latency after construction.
  clock_.PublishAnchor(perfBase_ + (device ? device->Latency() : 0), perfBase_);
}

AudioMixer::~AudioMixer() {
  // The device must stop first, because its thread uses the ring and the clock through Render.
  if (device_) device_->Stop();
#ifdef KVO_MEDIA_HAVE_SAMPLERATE
  for (int32 i = 0; i < kInputs; i++)
    if (inputs_[size_t(i)].src) src_delete(inputs_[size_t(i)].src);
#endif
}

status_t AudioMixer::Start() {
  if (started_) return B_OK;
  if (!device_) return B_NO_INIT;
  status_t st = device_->Start(this);
  // A failed start leaves this false, so Start may be called again; after a success further calls
  // do nothing.
  started_ = st == B_OK;
  return st;
}

BMediaAddOn* AudioMixer::AddOn(int32* internalId) const {
  if (internalId) *internalId = 0;
  return nullptr;
}

// Rounds to the nearest frame: at 44100 Hz, 10000 µs after perfBase_ is frame 441. Times before
// perfBase_ give negative frames.
int64 AudioMixer::FrameFor(bigtime_t performanceTime) const {
  return int64(std::llround(double(performanceTime - perfBase_) * rate_ / 1e6));
}

// Fills each field left at zero with the mixer's own value, then checks the result, so a wildcard
// format comes back as mono host-endian float at the device rate. The caller's format may be
// altered even when it is refused.
status_t AudioMixer::AcceptFormat(const media_destination& destination, media_format* format) {
  if (!format) return B_BAD_VALUE;
  if (destination.port != ControlPort() || destination.id < 0 || destination.id >= kInputs)
    return B_MEDIA_BAD_DESTINATION;
  if (format->type != B_MEDIA_RAW_AUDIO && format->type != B_MEDIA_UNKNOWN_TYPE) return B_MEDIA_BAD_FORMAT;
  media_raw_audio_format& raw = format->u.raw_audio;
  format->type = B_MEDIA_RAW_AUDIO;
  if (raw.format == 0) raw.format = media_raw_audio_format::B_AUDIO_FLOAT;
  if (raw.channel_count == 0) raw.channel_count = 1;
  if (raw.byte_order == 0) raw.byte_order = B_MEDIA_HOST_ENDIAN;
  if (raw.frame_rate <= 0) raw.frame_rate = float(rate_);
  if (raw.format != media_raw_audio_format::B_AUDIO_FLOAT || raw.channel_count != 1 ||
      raw.byte_order != B_MEDIA_HOST_ENDIAN)
    return B_MEDIA_BAD_FORMAT;
#ifndef KVO_MEDIA_HAVE_SAMPLERATE
  // Without a resampler the input must run at the device rate, give or take half a hertz.
  if (std::fabs(raw.frame_rate - rate_) > 0.5) return B_MEDIA_BAD_FORMAT;
#endif
  if (raw.buffer_size > kMaxBufferFrames * sizeof(float)) return B_MEDIA_BAD_FORMAT;
  return B_OK;  // buffer size left open stays open: the producer chooses
}

// The cookie is simply the next input index. Starting from 0, calls describe inputs 0 to 3,
// connected or not, and then B_BAD_INDEX ends the walk.
status_t AudioMixer::GetNextInput(int32* cookie, media_input* outInput) {
  if (!cookie || !outInput) return B_BAD_VALUE;
  if (*cookie < 0 || *cookie >= kInputs) return B_BAD_INDEX;
  Input& in = inputs_[size_t(*cookie)];
  media_input i;
  i.node = Node();
  i.destination = {ControlPort(), *cookie};
  if (in.connected.load()) {
    i.source = in.source;
    i.format = in.format;
  } else {
    i.format.type = B_MEDIA_RAW_AUDIO;
    i.format.u.raw_audio.frame_rate = float(rate_);
    i.format.u.raw_audio.channel_count = 1;
    i.format.u.raw_audio.format = media_raw_audio_format::B_AUDIO_FLOAT;
    i.format.u.raw_audio.byte_order = B_MEDIA_HOST_ENDIAN;
  }
  std::snprintf(i.name, sizeof i.name, "mixer input %d", int(*cookie));
  *outInput = i;
  ++*cookie;
  return B_OK;
}

void AudioMixer::DisposeInputCookie(int32) {}

status_t AudioMixer::GetLatencyFor(const media_destination& destination, bigtime_t* outLatency,
                                   media_node_id* outTimeSource) {
  if (destination.port != ControlPort()) return B_MEDIA_BAD_DESTINATION;
  if (outLatency) *outLatency = device_ ? device_->Latency() : 0;
  if (outTimeSource) *outTimeSource = clock_.ID();
  return B_OK;
}

status_t AudioMixer::Connected(const media_source& producer, const media_destination& where,
                               const media_format& withFormat, media_input* outInput) {
  if (where.port != ControlPort() || where.id < 0 || where.id >= kInputs) return B_MEDIA_BAD_DESTINATION;
  Input& in = inputs_[size_t(where.id)];
  if (in.connected.load()) return B_MEDIA_ALREADY_CONNECTED;
  in.source = producer;
  in.format = withFormat;
  in.havePos = false;
  in.resample = std::fabs(withFormat.u.raw_audio.frame_rate - rate_) > 0.5;
#ifdef KVO_MEDIA_HAVE_SAMPLERATE
  // Disconnected leaves the resampler in place, so one from an earlier connection is freed here.
  if (in.src) {
    src_delete(in.src);
    in.src = nullptr;
  }
  if (in.resample) {
    int err = 0;
    in.src = src_new(SRC_SINC_FASTEST, 1, &err);
    if (!in.src) return B_NO_MEMORY;
  }
#else
  if (in.resample) return B_MEDIA_BAD_FORMAT;
#endif
  // Stored last, with release: a producer thread that sees true in ReceiveBuffer also sees the
  // source, format and resampler set above.
  in.connected.store(true, std::memory_order_release);
  if (outInput) {
    outInput->node = Node();
    outInput->source = producer;
    outInput->destination = where;
    outInput->format = withFormat;
    std::snprintf(outInput->name, sizeof outInput->name, "mixer input %d", int(where.id));
  }
  return B_OK;
}

void AudioMixer::Disconnected(const media_source& producer, const media_destination& where) {
  if (where.port != ControlPort() || where.id < 0 || where.id >= kInputs) return;
  Input& in = inputs_[size_t(where.id)];
  // Only the source that holds the input can free it; a notice from another source is ignored.
  if (in.connected.load() && in.source == producer) in.connected.store(false, std::memory_order_release);
}

// On an error the buffer is not recycled and stays with the sender. Otherwise Mix has finished
// with the samples by the time it returns, so the buffer can go back to its group at once.
status_t AudioMixer::ReceiveBuffer(BBuffer* buffer, const media_source& source,
                                   const media_destination& destination) {
  if (destination.port != ControlPort() || destination.id < 0 || destination.id >= kInputs)
    return B_MEDIA_BAD_DESTINATION;
  Input& in = inputs_[size_t(destination.id)];
  if (!in.connected.load(std::memory_order_acquire) || in.source != source) return B_MEDIA_BAD_DESTINATION;
  Mix(in, buffer, source);
  buffer->Recycle();
  return B_OK;
}

// Buffers reach the mixer through ReceiveBuffer, which knows their input.
void AudioMixer::BufferReceived(BBuffer* buffer) {
  if (buffer) buffer->Recycle();
}

void AudioMixer::Mix(Input& in, BBuffer* buffer, const media_source& source) {
  const media_header* h = buffer->Header();
  uint32 count = uint32(h->size_used / sizeof(float));
  if (count > kMaxBufferFrames) count = kMaxBufferFrames;
  const float* data = static_cast<const float*>(buffer->Data());
  bigtime_t perf = h->start_time;
  int64 first = FrameFor(perf);
  if (!in.resample) {
    // Time stamps are whole microseconds, so a contiguous stream's frame
    // positions can round one frame either way: keep such a buffer exactly
    // where the previous one ended.
    if (in.havePos && std::llabs(first - in.writePos) <= 1) first = in.writePos;
    in.writePos = first + int64(count);
    in.havePos = true;
    Place(data, count, first, source, perf);
    return;
  }
#ifdef KVO_MEDIA_HAVE_SAMPLERATE
  // A continuous stream keeps the resampler's phase; a jump (a skipped
  // buffer, a restart) starts it afresh at the buffer's own position.
  int64 period = device_ ? int64(device_->PeriodFrames()) : 256;
  // With a 256-frame period, a stamp up to 512 frames away from writePos still counts as
  // continuous, and the output is then appended at writePos rather than at the stamped frame.
  if (!in.havePos || std::llabs(first - in.writePos) > 2 * period) {
    src_reset(in.src);
    in.writePos = first;
    in.havePos = true;
  }
  // Output rate over input rate: 44100 Hz into a 48000 Hz device gives about 1.088, so 1024 frames
  // become roughly 1115.
  double ratio = rate_ / double(in.format.u.raw_audio.frame_rate);
  SRC_DATA d{};
  d.data_in = data;
  d.input_frames = long(count);
  d.data_out = in.staging.get();
  d.output_frames = long(kMaxBufferFrames * 8);
  d.src_ratio = ratio;
  if (src_process(in.src, &d) != 0) return;
  Place(in.staging.get(), uint32(d.output_frames_gen), in.writePos, source, perf);
  // Advances by what was really produced, since the resampler holds back some input and its output
  // per call varies.
  in.writePos += d.output_frames_gen;
#endif
}

void AudioMixer::Place(const float* frames, uint32 count, int64 first, const media_source& source,
                       bigtime_t performanceTime) {
  int64 limit = readLimit_.load(std::memory_order_seq_cst);
  uint32 skip = 0;
  if (first < limit) {
    // Too late for some or all of it: play what is still ahead, and say so.
    int64 behind = limit - first;
    // With limit 1000, first 900 and count 256, the first 100 frames are skipped, frames 1000 to
    // 1155 are still mixed, and at 44100 Hz the producer is told 2267 µs. A wholly late buffer
    // skips everything.
    skip = behind < int64(count) ? uint32(behind) : count;
    late_.fetch_add(1, std::memory_order_relaxed);
    NotifyLateProducer(source, bigtime_t(double(behind) * 1e6 / rate_), performanceTime);
  }
  int64 read = readPos_.load(std::memory_order_acquire);
  // The ring covers kRingFrames frames from read onwards; a frame beyond that would land in a slot
  // still waiting to be played. The whole buffer is dropped, not just its tail.
  if (first + int64(count) > read + int64(kRingFrames)) {
    // Further ahead than the ring holds (the device stalled or went away).
    dropped_.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  // Works as a modulo because the ring size is a power of two: frame 65540 falls in slot 4.
  constexpr uint32 mask = kRingFrames - 1;
  for (uint32 i = skip; i < count; i++) {
    std::atomic<float>& slot = ring_[uint64(first + int64(i)) & mask];
    // Adding to the slot is what mixes the inputs, and it relies on Render leaving zero behind in
    // the slots it plays.
    slot.store(slot.load(std::memory_order_relaxed) + frames[i], std::memory_order_relaxed);
  }
}

void AudioMixer::Render(float* out, uint32 frames, bigtime_t heardAt) {
  int64 pos = readPos_.load(std::memory_order_relaxed);
  if (!rendering_) {
    // Continue the clock the time source showed before the device ran.
    int64 now = FrameFor(clock_.PerformanceTimeFor(heardAt));
    // A time before perfBase_ would give a negative frame, so playing starts at 0 at the earliest.
    pos = now > 0 ? now : 0;
    rendering_ = true;
  }
  // Raised before the copy, so that a Place which sees the new limit keeps out of the frames being
  // taken.
  readLimit_.store(pos + int64(frames), std::memory_order_seq_cst);
  constexpr uint32 mask = kRingFrames - 1;
  for (uint32 i = 0; i < frames; i++) {
    std::atomic<float>& slot = ring_[uint64(pos + int64(i)) & mask];
    out[i] = slot.load(std::memory_order_relaxed);
    slot.store(0.0f, std::memory_order_relaxed);
  }
  // Released only after the slots are zeroed, since it allows Place to reuse them for frames one
  // ring length later.
  readPos_.store(pos + int64(frames), std::memory_order_release);
  // Ties the period's first frame to the moment it is heard: at 44100 Hz, pos 44100 is performance
  // time perfBase_ plus 1000000.
  clock_.PublishAnchor(heardAt, perfBase_ + bigtime_t(double(pos) * 1e6 / rate_));
}
