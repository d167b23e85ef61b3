// The synthesizer's MIDI-to-audio path on JACK, as the editor view sets it up,
// with a recording client that sees both what reaches "Kvo midi in" and what
// leaves "Kvo audio out", stamped on the server's one frame clock. Shared by the
// end-to-end test and the latency benchmark.
#pragma once

#include <jack/jack.h>
#include <jack/midiport.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "AudioDevices.h"
#include "EnvData.h"
#include "JackClient.h"
#include "KvoMidiConsumer.h"
#include "KvoToneProducer.h"
#include "MediaRoster.h"
#include "MidiBackends.h"
#include "ToneProducerSetup.h"

// Radii held at 1 while the key is down and falling to 0 within 10 ms of the
// key going up; no drift. The orbit is the unit circle, so a note sounds at
// its own pitch and stops shortly after its note-off.
struct GatedSound {
  GatedSound() : ax(0, 1, 10), ay(0, 1, 10), dcx(-1, 1, 10), dcy(-1, 1, 10) {
    for (EnvData* e : {&ax, &ay}) {
      e->DeleteAllPoints();
      e->AddPoint(new EnvPoint{0.0f, false, 1.0f});
      e->AddPoint(new EnvPoint{0.01f, true, 0.0f});
      e->ProduceCalcPts();
    }
    params.axenv = &ax;
    params.ayenv = &ay;
    params.dcxdtenv = &dcx;
    params.dcydtenv = &dcy;
  }
  relaxed<float> controllers[kControllerCount];
  sound_param params;
  EnvData ax, ay, dcx, dcy;
};

// One JACK client with a MIDI input and an audio input, both recorded with the
// absolute frame at which they arrived.
class FrameRecorder {
 public:
  struct MidiEvent {
    uint64 frame;
    uint8 status, data1, data2;
  };

  FrameRecorder(const char* name, size_t frames) : audio_(frames), midi_(4096) {
    client_ = jack_client_open(name, JackNoStartServer, nullptr);
    if (!client_) return;
    audioIn_ = jack_port_register(client_, "audio", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    midiIn_ = jack_port_register(client_, "midi", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    jack_set_process_callback(client_, &Process, this);
    if (!audioIn_ || !midiIn_ || jack_activate(client_) != 0) {
      jack_client_close(client_);
      client_ = nullptr;
    }
  }
  ~FrameRecorder() {
    if (client_) {
      jack_deactivate(client_);
      jack_client_close(client_);
    }
  }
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
    w = Copy(static_cast<const float*>(jack_port_get_buffer(r->audioIn_, n)), n, r->audio_.data(), w,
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
  // The port buffer was written on another client's process thread; libjack
  // orders the two through its graph, which the thread sanitizer cannot see.
  __attribute__((no_sanitize("thread"))) static size_t Copy(const float* in, jack_nframes_t n, float* out,
                                                            size_t w, size_t size) {
    for (jack_nframes_t i = 0; i < n && w < size; i++) out[w++] = in[i];
    return w;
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

// The audio node and the MIDI consumer on JACK, set up and torn down as the
// editor view does it. Call Up() once the server runs.
class MidiAudioRig {
 public:
  std::string Up() {
    if (SelectAudioDevice("jack") != B_OK) return "the JACK audio device did not open";
    if (SelectMidiBackend("jack") != B_OK) return "the JACK MIDI backend did not open";
    consumer_ = new KvoMidiConsumer("Kvo midi in", sound_.controllers, &sound_.params, &voices_);
    consumer_->ReduceToMaxVox(4);
    if (consumer_->Register() != B_OK) return "the consumer did not register";
    node_ = new KvoToneProducer(sound_.controllers, &sound_.params, &voices_);
    if (!SetUpToneProducer(node_, &link_, StderrErrorAlert)) return "the audio node did not start";
    up_ = true;
    return "";
  }
  ~MidiAudioRig() {
    if (consumer_) {
      consumer_->Unregister();
      consumer_->Release();
    }
    if (up_) TearDownToneProducer(node_, &link_, StderrErrorAlert);
    delete node_;
    CloseMidiBackend();
    if (BMediaRoster* roster = BMediaRoster::Roster()) roster->ShutDownAudioMixer();
    kvo::jack::Close();
  }
  KvoMidiConsumer* Consumer() const { return consumer_; }

 private:
  GatedSound sound_;
  VoiceTable voices_;
  KvoMidiConsumer* consumer_ = nullptr;
  KvoToneProducer* node_ = nullptr;
  tone_producer_link link_;
  bool up_ = false;
};

// The first index at or after from where |x| exceeds level; -1 if none before to.
inline long FirstAbove(const std::vector<float>& x, long from, long to, float level) {
  for (long i = std::max(0L, from); i < std::min(long(x.size()), to); ++i)
    if (std::fabs(x[size_t(i)]) > level) return i;
  return -1;
}

// The last index before to (and at or after from) where |x| exceeds level; -1 if none.
inline long LastAbove(const std::vector<float>& x, long from, long to, float level) {
  for (long i = std::min(long(x.size()), to) - 1; i >= std::max(0L, from); --i)
    if (std::fabs(x[size_t(i)]) > level) return i;
  return -1;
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
