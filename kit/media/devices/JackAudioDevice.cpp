#include "JackAudioDevice.h"

#include <cstdio>
#include <cstring>
#include <thread>

#include "JackClient.h"
#include "OS.h"

JackAudioDevice* JackAudioDevice::Open(status_t* status) {
  status_t st = B_OK;
  jack_client_t* c = kvo::jack::Client(&st);
  if (!c) {
    if (status) *status = st;
    return nullptr;
  }
  jack_port_t* port = jack_port_register(c, "Kvo audio out", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
  if (!port) {
    if (status) *status = B_NAME_IN_USE;
    return nullptr;
  }
  auto* d = new JackAudioDevice();
  d->client_ = c;
  d->port_ = port;
  d->rate_ = float(jack_get_sample_rate(c));
  d->period_.store(jack_get_buffer_size(c));
  d->shutdownId_ = kvo::jack::AddShutdownCallback(Shutdown, d);
  d->processId_ = kvo::jack::AddProcessCallback(Process, d);
  if (d->processId_ < 0) {
    delete d;
    if (status) *status = B_BUSY;
    return nullptr;
  }
  // Heard where the user expects it: the first two physical outputs.
  if (const char** ports = jack_get_ports(c, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsPhysical | JackPortIsInput)) {
    for (int i = 0; ports[i] && i < 2; i++) jack_connect(c, jack_port_name(port), ports[i]);
    jack_free(ports);
  }
  if (status) *status = B_OK;
  return d;
}

JackAudioDevice::~JackAudioDevice() {
  Stop();
  kvo::jack::RemoveProcessCallback(processId_);
  kvo::jack::RemoveShutdownCallback(shutdownId_);
  if (port_ && !gone_.load() && !kvo::jack::ServerGone()) jack_port_unregister(client_, port_);
}

bigtime_t JackAudioDevice::Latency() const {
  jack_latency_range_t range{0, 0};
  if (!gone_.load()) jack_port_get_latency_range(port_, JackPlaybackLatency, &range);
  double frames = double(range.max) + double(PeriodFrames());
  return bigtime_t(frames * 1e6 / rate_);
}

status_t JackAudioDevice::Start(AudioDeviceClient* client) {
  if (gone_.load()) return B_MEDIA_SYSTEM_FAILURE;
  client2_.store(client, std::memory_order_release);
  return B_OK;
}

void JackAudioDevice::Stop() {
  // The process thread raises busy and then reads the client; clearing the
  // client and then waiting while busy means no Render runs after this.
  client2_.store(nullptr, std::memory_order_seq_cst);
  while (busy_.load(std::memory_order_seq_cst) != 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
}

void JackAudioDevice::Process(jack_nframes_t frames, void* arg) {
  auto* d = static_cast<JackAudioDevice*>(arg);
  auto* out = static_cast<float*>(jack_port_get_buffer(d->port_, frames));
  if (!out) return;
  d->busy_.store(1, std::memory_order_seq_cst);
  AudioDeviceClient* client = d->client2_.load(std::memory_order_seq_cst);
  if (!client || d->gone_.load(std::memory_order_relaxed)) {
    std::memset(out, 0, sizeof(float) * frames);
    d->busy_.store(0, std::memory_order_release);
    return;
  }
  d->period_.store(frames, std::memory_order_relaxed);
  jack_latency_range_t range{0, 0};
  jack_port_get_latency_range(d->port_, JackPlaybackLatency, &range);
  // The cycle's start as the server's driver scheduled it, not when this
  // thread woke up: the time source then stays smooth when the wake-up is late.
  // The server's clock has its own origin; the offset to ours is taken here.
  bigtime_t cycleStart = system_time();
  jack_nframes_t frame;
  jack_time_t start, next;
  float periodUsecs;
  if (jack_get_cycle_times(d->client_, &frame, &start, &next, &periodUsecs) == 0)
    cycleStart = bigtime_t(start) + (system_time() - bigtime_t(jack_get_time()));
  bigtime_t heardAt = cycleStart + bigtime_t(double(range.max) * 1e6 / d->rate_);
  client->Render(out, frames, heardAt);
  d->busy_.store(0, std::memory_order_release);
}

void JackAudioDevice::Shutdown(void* arg) {
  auto* d = static_cast<JackAudioDevice*>(arg);
  if (!d->gone_.exchange(true))
    std::fprintf(stderr, "kvo: the JACK server went away; audio output is silent\n");
}
