// What the device tests and benchmarks share: a synth set up to sound a note at its
// own pitch, and a JACK client that sends MIDI at a chosen frame of a period.
#pragma once

#include <jack/jack.h>
#include <jack/midiport.h>

#include <atomic>
#include <cstdint>

#include "engine/Synth.h"

// The orbit's x as the terrain: on the unit circle a note sounds as a sine at its own
// pitch.
inline float TerrainX(float x, float) { return x; }

// The radius envelopes held at 1 and no drift: the orbit is the unit circle. Window
// thread, before the device starts.
inline void MakeUnitCircle(Synth& synth, terrain_function terrain = TerrainX, int voices = 20) {
  for (int i : {2, 3}) {
    EnvData& e = synth.Envelope(i);
    e.DeleteAllPoints();
    e.AddPoint(new EnvPoint{0.0f, false, 1.0f});
    e.ProduceCalcPts();
  }
  synth.SetGain(1.0f);
  synth.SetFunction(terrain);
  synth.SetVoiceLimit(voices);
}

// Where a note that starts at frame 0 first sounds (louder than 1e-6) in an offline
// render of the set-up above: its voice filter starts from the output before it, so
// the note's own frame is still 0 and the change shows from the next frame on. A
// device renders the same, so an event acting at its own frame k first sounds at
// k + NoteOnset().
inline int64_t NoteOnset(uint8_t note = 60) {
  Synth synth;
  MakeUnitCircle(synth);
  const midi_event on{0, midi_event::kNoteOn, 0, note, 100};
  float out[256];
  synth.Render(out, 256, &on, 1);
  for (int i = 0; i < 256; i++)
    if (out[i] > 1e-6f || out[i] < -1e-6f) return i;
  return -1;
}

// A JACK client "name" with the MIDI output "out". Send() arms one message that the
// next cycle writes at `offset` frames into its period; SentAt() is then the absolute
// frame (the server's frame clock) at which it was written.
class JackMidiSender {
 public:
  explicit JackMidiSender(const char* name) {
    client_ = jack_client_open(name, JackNoStartServer, nullptr);
    if (!client_) return;
    out_ = jack_port_register(client_, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    jack_set_process_callback(client_, &Process, this);
    if (!out_ || jack_activate(client_) != 0) {
      jack_client_close(client_);
      client_ = nullptr;
    }
  }
  ~JackMidiSender() {
    if (client_) {
      jack_deactivate(client_);
      jack_client_close(client_);
    }
  }
  bool Ok() const { return client_ != nullptr; }
  const char* PortName() const { return jack_port_name(out_); }
  jack_client_t* Client() const { return client_; }

  // Any thread but the process thread; one message at a time.
  void Send(uint8_t status, uint8_t data1, uint8_t data2, uint32_t offset) {
    bytes_[0] = status;
    bytes_[1] = data1;
    bytes_[2] = data2;
    offset_ = offset;
    sent_.store(false, std::memory_order_release);
    armed_.store(true, std::memory_order_release);
  }
  bool Sent() const { return sent_.load(std::memory_order_acquire); }
  uint64_t SentAt() const { return sentAt_.load(std::memory_order_acquire); }

 private:
  static int Process(jack_nframes_t n, void* arg) {
    auto* s = static_cast<JackMidiSender*>(arg);
    void* buffer = jack_port_get_buffer(s->out_, n);
    jack_midi_clear_buffer(buffer);
    if (!s->armed_.load(std::memory_order_acquire)) return 0;
    const uint32_t offset = s->offset_ < n ? s->offset_ : n - 1;
    if (jack_midi_event_write(buffer, offset, s->bytes_, 3) == 0) {
      s->sentAt_.store(uint64_t(jack_last_frame_time(s->client_)) + offset, std::memory_order_release);
      s->armed_.store(false, std::memory_order_relaxed);
      s->sent_.store(true, std::memory_order_release);
    }
    return 0;
  }

  jack_client_t* client_ = nullptr;
  jack_port_t* out_ = nullptr;
  uint8_t bytes_[3] = {0, 0, 0};  // written before armed_ is raised
  uint32_t offset_ = 0;
  std::atomic<bool> armed_{false};
  std::atomic<bool> sent_{false};
  std::atomic<uint64_t> sentAt_{0};
};
