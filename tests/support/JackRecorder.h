// A JACK client of the tests that records what reaches it, stamped on the server's
// frame clock, and the measurements the end-to-end tests make of a recording.
#pragma once

#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>
#include <vector>

#include "sys/Status.h"
#include "tests/support/JackClient.h"

// One JACK client with a MIDI input and an audio input, both recorded with the
// absolute frame at which they arrived.
class FrameRecorder {
 public:
  struct MidiEvent {
    uint64 frame;
    uint8 status, data1, data2;
  };

  FrameRecorder(const char* name, size_t frames) : audio_(frames), midi_(4096) {
    client_ = OpenTestClient(name,
                             {{&audioIn_, "audio", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput},
                              {&midiIn_, "midi", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput}},
                             &Process, this);
  }
  ~FrameRecorder() { CloseTestClient(client_); }
  bool Ok() const { return client_ != nullptr; }
  bool Connect(const char* from, bool audio) {
    return client_ && jack_connect(client_, from, jack_port_name(audio ? audioIn_ : midiIn_)) == 0;
  }
  void Record() { recording_.store(true, std::memory_order_release); }
  size_t Recorded() const { return audioWritten_.load(std::memory_order_acquire); }
  bool Full() const { return Recorded() == audio_.size(); }
  // Once recording has ended (or up to Recorded()).
  const std::vector<float>& Audio() const { return audio_; }
  uint64 FirstFrame() const { return firstFrame_.load(std::memory_order_acquire); }
  std::vector<MidiEvent> Midi() const {
    return std::vector<MidiEvent>(midi_.begin(), midi_.begin() + long(midiWritten_.load(std::memory_order_acquire)));
  }
  jack_client_t* Client() const { return client_; }

 private:
  static int Process(jack_nframes_t n, void* arg) {
    auto* r = static_cast<FrameRecorder*>(arg);
    if (!r->recording_.load(std::memory_order_acquire) || r->Full()) return 0;
    const uint64 start = jack_last_frame_time(r->client_);
    size_t w = r->audioWritten_.load(std::memory_order_relaxed);
    if (w == 0) r->firstFrame_.store(start, std::memory_order_release);
    w = CopyPortAudio(static_cast<const float*>(jack_port_get_buffer(r->audioIn_, n)), n, r->audio_.data(), w,
                      r->audio_.size());
    void* mb = jack_port_get_buffer(r->midiIn_, n);
    size_t m = r->midiWritten_.load(std::memory_order_relaxed);
    for (uint32_t i = 0, c = jack_midi_get_event_count(mb); i < c && m < r->midi_.size(); ++i) {
      jack_midi_event_t ev;
      if (jack_midi_event_get(&ev, mb, i) != 0 || ev.size < 3) continue;
      r->midi_[m++] = {start + ev.time, ev.buffer[0], ev.buffer[1], ev.buffer[2]};
    }
    r->midiWritten_.store(m, std::memory_order_release);
    r->audioWritten_.store(w, std::memory_order_release);
    return 0;
  }

  jack_client_t* client_ = nullptr;
  jack_port_t* audioIn_ = nullptr;
  jack_port_t* midiIn_ = nullptr;
  std::vector<float> audio_;
  std::vector<MidiEvent> midi_;
  std::atomic<bool> recording_{false};
  std::atomic<size_t> audioWritten_{0};
  std::atomic<size_t> midiWritten_{0};
  std::atomic<uint64> firstFrame_{0};
};

// Root mean square of n samples.
inline double Rms(const float* x, size_t n) {
  double s = 0;
  for (size_t i = 0; i < n; i++) s += double(x[i]) * x[i];
  return std::sqrt(s / double(n));
}

// Period in samples from the autocorrelation peak within [minLag, maxLag],
// refined by a parabola through its neighbours.
inline double PeriodOf(const float* x, size_t n, int minLag, int maxLag) {
  std::vector<double> r(size_t(maxLag + 2));
  for (int lag = minLag - 1; lag <= maxLag + 1; lag++) {
    double s = 0;
    for (size_t i = 0; i + size_t(lag) < n; i++) s += double(x[i]) * x[i + size_t(lag)];
    r[size_t(lag)] = s;
  }
  int best = minLag;
  for (int lag = minLag; lag <= maxLag; lag++)
    if (r[size_t(lag)] > r[size_t(best)]) best = lag;
  double a = r[size_t(best - 1)], b = r[size_t(best)], c = r[size_t(best + 1)];
  double d = a - 2 * b + c;
  return best + (d != 0 ? 0.5 * (a - c) / d : 0.0);
}
