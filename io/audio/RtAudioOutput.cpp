/*
 * Plays the synth's mono signal on the default ALSA device from RtAudio's callback thread. Open
 * settles rate, channel count and period and allocates the mono buffer; Start hands the rate to
 * the synth and starts the stream; Callback then renders into that buffer and spreads it over the
 * channels. The callback reads these settings without a lock, so they must be fixed before the
 * stream starts. Exceptions from RtAudio end here as a null or false result, or are swallowed
 * while stopping and closing.
 */
#include "io/audio/RtAudioOutput.h"

#include <RtAudio.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// RtAudio reports through exceptions and this callback; none may leave this file.
void Quiet(RtAudioError::Type, const std::string&) {}

// About 21 ms: the power of two nearest to rate * 0.0213 (1024 at 44.1 and 48 kHz).
unsigned int PeriodFor(unsigned int rate) {
  const double want = double(rate) * 0.0213;
  // Doubles while the next power of two is at most about a factor of 1.41 above want. At 96000
  // want is 2044.8 and the limit about 2883, so 2048 is taken and 4096 is not. The result is at
  // least 64, however low the rate.
  unsigned int frames = 64;
  while (frames * 2 <= want * 1.41) frames *= 2;
  return frames;
}

}  // namespace

RtAudioOutput::RtAudioOutput(Synth& synth) : callback_(synth), monitor_(*this, callback_, true) {}

// Each early return drops d, and its destructor closes the stream if it was already open.
std::unique_ptr<RtAudioOutput> RtAudioOutput::Open(Synth& synth, const std::string& clientName, std::string* error) {
  const RtAudio::Api which = RtAudio::LINUX_ALSA;
  std::unique_ptr<RtAudioOutput> d(new RtAudioOutput(synth));
  try {
    std::vector<RtAudio::Api> compiled;
    RtAudio::getCompiledApi(compiled);
    bool have = false;
    for (auto a : compiled) have |= a == which;
    if (!have) {
      if (error) *error = "this RtAudio has no ALSA support";
      return nullptr;
    }
    d->audio_.reset(new RtAudio(which));
    d->audio_->showWarnings(false);
    if (d->audio_->getDeviceCount() == 0) {
      if (error) *error = "no output device";
      return nullptr;
    }
    RtAudio::StreamParameters p;
    p.deviceId = d->audio_->getDefaultOutputDevice();
    RtAudio::DeviceInfo info = d->audio_->getDeviceInfo(p.deviceId);
    if (!info.probed || info.outputChannels == 0) {
      if (error) *error = "the default output device cannot be used";
      return nullptr;
    }
    d->channels_ = info.outputChannels >= 2 ? 2 : 1;
    p.nChannels = d->channels_;
    // The device's own rate: the synth renders at it, so nothing resamples.
    unsigned int rate = info.preferredSampleRate;
    if (rate == 0) rate = info.sampleRates.empty() ? 44100 : info.sampleRates.back();
    unsigned int frames = PeriodFor(rate);
    RtAudio::StreamOptions options;
    options.flags = RTAUDIO_SCHEDULE_REALTIME;
    options.numberOfBuffers = kBuffers;
    options.priority = 70;
    options.streamName = clientName;
    // frames goes in as a request and may come back as another size, so period_, mono_ and the
    // fallback latency are derived from it after this call. The raw pointer given to the callback
    // stays valid when d is returned, because that moves the ownership and not the object.
    d->audio_->openStream(&p, nullptr, RTAUDIO_FLOAT32, rate, &frames, Callback, d.get(), &options, Quiet);
    if (!d->audio_->isStreamOpen()) {
      if (error) *error = "the ALSA output did not open";
      return nullptr;
    }
    d->rate_ = float(rate);
    d->period_ = frames;
    d->mono_.reset(new float[frames]);
    const long reported = d->audio_->getStreamLatency();
    d->latency_ = reported > 0 ? uint32_t(reported) : frames * kBuffers;
  } catch (const RtAudioError& e) {
    if (error) *error = e.getMessage();
    return nullptr;
  } catch (...) {
    if (error) *error = "the ALSA output did not open";
    return nullptr;
  }
  return d;
}

RtAudioOutput::~RtAudioOutput() {
  // Rendering has to end before the members go, since Callback uses mono_ and callback_.
  Stop();
  try {
    if (audio_ && audio_->isStreamOpen()) audio_->closeStream();
  } catch (...) {
  }
}

bool RtAudioOutput::Start() {
  try {
    if (audio_->isStreamRunning()) return true;
    // Not yet rendering: the rate may change here.
    callback_.synth().SetFrameRate(rate_);
    audio_->startStream();
  } catch (...) {
    return false;
  }
  monitor_.Start();
  return audio_->isStreamRunning();
}

void RtAudioOutput::Stop() {
  // stopStream returns once the callback thread has finished its last call.
  try {
    if (audio_ && audio_->isStreamRunning()) audio_->stopStream();
  } catch (...) {
  }
  monitor_.Stop();
}

int RtAudioOutput::Callback(void* out, void*, unsigned int frames, double, unsigned int status, void* arg) {
  auto* d = static_cast<RtAudioOutput*>(arg);
  auto* o = static_cast<float*>(out);
  if (status & RTAUDIO_OUTPUT_UNDERFLOW) d->callback_.CountLate();
  if (frames > d->period_) {  // never asked for; silence rather than overrun mono_
    std::memset(o, 0, sizeof(float) * frames * d->channels_);
    return 0;
  }
  d->callback_.Render(d->mono_.get(), frames);
  const float* m = d->mono_.get();
  if (d->channels_ == 1) {
    std::memcpy(o, m, sizeof(float) * frames);
  } else {
    // The stream is interleaved, so m[3] goes to o[6] and o[7].
    for (unsigned i = 0; i < frames; i++) o[2 * i] = o[2 * i + 1] = m[i];
  }
  return 0;
}
