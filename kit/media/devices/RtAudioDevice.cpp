/*
 * Plays one mono client through an RtAudio callback stream on the default output. Open picks
 * channels, rate and period and opens the stream without starting it. Start sets the client and
 * starts the stream; from then on Callback renders into mono_ and spreads the samples over the
 * channels. client_ is the atomic link between the controlling thread and the callback, while the
 * other fields are set in Open and stay fixed while callbacks run.
 */
#include "RtAudioDevice.h"

#include <RtAudio.h>

#include <cstring>
#include <string>

#include "OS.h"

namespace {
// RtAudio reports through exceptions; none may leave this file.
void Quiet(RtAudioError::Type, const std::string&) {}
}  // namespace

RtAudioDevice* RtAudioDevice::Open(const char* api, status_t* status, std::string* why) {
  RtAudio::Api which = std::strcmp(api, "pulse") == 0 ? RtAudio::LINUX_PULSE : RtAudio::LINUX_ALSA;
  std::unique_ptr<RtAudioDevice> d(new RtAudioDevice());
  d->name_ = which == RtAudio::LINUX_PULSE ? "pulse" : "alsa";
  try {
    std::vector<RtAudio::Api> compiled;
    RtAudio::getCompiledApi(compiled);
    bool have = false;
    for (auto a : compiled) have |= a == which;
    if (!have) {
      if (why) *why = std::string("this RtAudio has no ") + d->name_ + " support";
      if (status) *status = B_NOT_SUPPORTED;
      return nullptr;
    }
    d->audio_.reset(new RtAudio(which));
    d->audio_->showWarnings(false);
    if (d->audio_->getDeviceCount() == 0) {
      if (why) *why = "no output device";
      if (status) *status = B_MEDIA_SYSTEM_FAILURE;
      return nullptr;
    }
    RtAudio::StreamParameters p;
    p.deviceId = d->audio_->getDefaultOutputDevice();
    RtAudio::DeviceInfo info = d->audio_->getDeviceInfo(p.deviceId);
    if (!info.probed || info.outputChannels == 0) {
      if (why) *why = "the default output device cannot be used";
      if (status) *status = B_MEDIA_SYSTEM_FAILURE;
      return nullptr;
    }
    d->channels_ = info.outputChannels >= 2 ? 2 : 1;
    p.nChannels = d->channels_;
    // 44100 wins when the device lists it or lists nothing; otherwise its preferred rate, or the
    // last listed one if it has no preference. A list of 48000 and 96000 with preference 48000
    // gives 48000.
    unsigned int rate = 44100;
    if (!info.sampleRates.empty()) {
      bool has44 = false;
      for (unsigned r : info.sampleRates) has44 |= r == 44100;
      if (!has44) rate = info.preferredSampleRate ? info.preferredSampleRate : info.sampleRates.back();
    }
    // A request: openStream may write back another size, so period_, mono_ and latency_ are set
    // from frames after the call.
    unsigned int frames = 256;
    RtAudio::StreamOptions options;
    options.flags = RTAUDIO_SCHEDULE_REALTIME;
    options.streamName = "Kvo";
    d->audio_->openStream(&p, nullptr, RTAUDIO_FLOAT32, rate, &frames, Callback, d.get(), &options, Quiet);
    d->rate_ = float(rate);
    d->period_ = frames;
    d->mono_.reset(new float[frames]);
    long streamLatency = d->audio_->getStreamLatency();
    d->latency_ = bigtime_t(double(streamLatency + long(frames)) * 1e6 / rate);
  } catch (const RtAudioError& e) {
    if (why) *why = e.getMessage();
    if (status) *status = B_MEDIA_SYSTEM_FAILURE;
    return nullptr;
  } catch (...) {
    if (status) *status = B_MEDIA_SYSTEM_FAILURE;
    return nullptr;
  }
  if (status) *status = B_OK;
  return d.release();
}

RtAudioDevice::~RtAudioDevice() {
  Stop();
  try {
    if (audio_ && audio_->isStreamOpen()) audio_->closeStream();
  } catch (...) {
  }
}

// The client is stored before the stream starts, so the first callback already finds it; a failed
// start takes it back.
status_t RtAudioDevice::Start(AudioDeviceClient* client) {
  client_.store(client, std::memory_order_release);
  try {
    audio_->startStream();
  } catch (...) {
    client_.store(nullptr);
    return B_MEDIA_SYSTEM_FAILURE;
  }
  return B_OK;
}

void RtAudioDevice::Stop() {
  // stopStream returns after the callback thread has finished its last call.
  try {
    if (audio_ && audio_->isStreamRunning()) audio_->stopStream();
  } catch (...) {
  }
  client_.store(nullptr, std::memory_order_release);
}

int RtAudioDevice::Callback(void* out, void*, unsigned int frames, double, unsigned int, void* arg) {
  auto* d = static_cast<RtAudioDevice*>(arg);
  auto* o = static_cast<float*>(out);
  AudioDeviceClient* client = d->client_.load(std::memory_order_acquire);
  // mono_ holds period_ frames, so a larger request gets silence instead of running past its end.
  if (!client || frames > d->period_) {
    std::memset(o, 0, sizeof(float) * frames * d->channels_);
    return 0;
  }
  // latency_ includes one period, which is taken off again to get the time the first frame is
  // heard. At 44100 Hz with 256 frames and a stream latency of 512, that is 17414 - 5804 = 11610
  // microseconds from now.
  client->Render(d->mono_.get(), frames, system_time() + d->latency_ - bigtime_t(double(frames) * 1e6 / d->rate_));
  for (unsigned i = 0; i < frames; i++)
    for (uint32 c = 0; c < d->channels_; c++) o[i * d->channels_ + c] = d->mono_[i];
  return 0;
}
