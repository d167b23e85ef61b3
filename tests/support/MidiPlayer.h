// A JACK client of the end-to-end tests that plays: a MIDI output that sends the
// messages it is given at the start of the next cycle, and an audio input that records
// what reaches it from the cycle of a played note on.
#pragma once

#include <jack/jack.h>
#include <jack/midiport.h>

#include <atomic>
#include <chrono>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/JackClient.h"

class MidiPlayer {
 public:
  MidiPlayer(const char* name, size_t frames) : audio_(frames) {
    client_ = OpenTestClient(name,
                             {{&midiOut_, "midi", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput},
                              {&audioIn_, "audio", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput}},
                             &Process, this);
  }
  ~MidiPlayer() { CloseTestClient(client_); }
  MidiPlayer(const MidiPlayer&) = delete;
  MidiPlayer& operator=(const MidiPlayer&) = delete;

  bool Ok() const { return client_ != nullptr; }
  bool HasPort(const std::string& name) const { return jack_port_by_name(client_, name.c_str()) != nullptr; }
  bool Connect(const std::string& from, const std::string& to) {
    return jack_connect(client_, from.c_str(), to.c_str()) == 0;
  }
  std::string MidiPort() const { return jack_port_name(midiOut_); }
  std::string AudioPort() const { return jack_port_name(audioIn_); }
  // Whether kvo's ports in the JACK client named client are there.
  bool Up(const std::string& client) const {
    return HasPort(client + ":Kvo audio out") && HasPort(client + ":Kvo midi in");
  }
  // Connects the player to kvo's ports in the JACK client named client.
  bool Wire(const std::string& client) {
    return Connect(MidiPort(), client + ":Kvo midi in") && Connect(client + ":Kvo audio out", AudioPort());
  }

  // One message (a program change takes two bytes) at the next cycle.
  void Send(uint8_t status, uint8_t data1, uint8_t data2 = 0) { Queue({Pack(status, data1, data2)}, false); }
  // The notes struck together at the next cycle (on channel 1 unless told), and the
  // recording started afresh from that cycle.
  void Play(std::initializer_list<uint8_t> notes, uint8_t channel = 0) {
    std::vector<uint32_t> messages;
    for (uint8_t note : notes) messages.push_back(Pack(uint8_t(0x90 | channel), note, 100));
    Queue(messages, true);
  }

  size_t Recorded() const { return written_.load(std::memory_order_acquire); }
  bool Full() const { return Recorded() == audio_.size(); }
  // Once recording has ended (or up to Recorded()).
  const std::vector<float>& Audio() const { return audio_; }
  int Rate() const { return int(jack_get_sample_rate(client_)); }

 private:
  static constexpr size_t kMaxMessages = 4;
  static uint32_t Pack(uint8_t status, uint8_t data1, uint8_t data2) {
    return uint32_t(status) | uint32_t(data1) << 8 | uint32_t(data2) << 16;
  }
  // Waits for the last messages to have gone out, then hands these to the process
  // thread: the count, stored last, publishes them.
  void Queue(const std::vector<uint32_t>& messages, bool record) {
    while (pending_.load(std::memory_order_acquire) != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    size_t n = 0;
    for (uint32_t m : messages)
      if (n < kMaxMessages) messages_[n++].store(m, std::memory_order_relaxed);
    record_.store(record, std::memory_order_relaxed);
    // A finished recording no longer counts as one (the process thread has stopped
    // writing it): waiting for Full() waits for the new one.
    if (record) written_.store(0, std::memory_order_release);
    pending_.store(n, std::memory_order_release);
  }
  static int Process(jack_nframes_t n, void* arg) {
    auto* self = static_cast<MidiPlayer*>(arg);
    void* midi = jack_port_get_buffer(self->midiOut_, n);
    jack_midi_clear_buffer(midi);
    const size_t pending = self->pending_.load(std::memory_order_acquire);
    if (pending != 0) {
      for (size_t i = 0; i < pending; ++i) {
        const uint32_t b = self->messages_[i].load(std::memory_order_relaxed);
        const jack_midi_data_t data[3] = {jack_midi_data_t(b), jack_midi_data_t(b >> 8), jack_midi_data_t(b >> 16)};
        jack_midi_event_write(midi, 0, data, (data[0] & 0xf0) == 0xc0 ? 2 : 3);
      }
      if (self->record_.load(std::memory_order_relaxed)) {
        self->written_.store(0, std::memory_order_release);
        self->recording_ = true;
      }
      self->pending_.store(0, std::memory_order_release);
    }
    if (self->recording_) {
      size_t w = self->written_.load(std::memory_order_relaxed);
      w = CopyPortAudio(static_cast<const float*>(jack_port_get_buffer(self->audioIn_, n)), n, self->audio_.data(), w,
                        self->audio_.size());
      self->written_.store(w, std::memory_order_release);
      self->recording_ = w < self->audio_.size();
    }
    return 0;
  }

  jack_client_t* client_ = nullptr;
  jack_port_t* midiOut_ = nullptr;
  jack_port_t* audioIn_ = nullptr;
  std::atomic<uint32_t> messages_[kMaxMessages] = {};
  std::atomic<size_t> pending_{0};
  std::atomic<bool> record_{false};
  bool recording_ = false;  // process thread only
  std::vector<float> audio_;
  std::atomic<size_t> written_{0};
};
