// The JACK device: the port "Kvo audio out" of the client "Kvo" (or the name given),
// at the server's rate and period, connected when it opens to the first two physical
// playback ports (the mono signal on both; any patchbay may change that). It never
// starts a server. When MIDI comes through JACK as well, the same client has the port
// "Kvo midi in" and its events are read in the same process callback, each acting at
// its own frame of the period.
#pragma once

#include <jack/jack.h>

#include <atomic>
#include <memory>
#include <string>

#include "engine/MidiEvent.h"
#include "io/audio/AudioOutput.h"
#include "io/audio/DeviceCallback.h"
#include "io/audio/OutputMonitor.h"

// Told of changes to JACK's graph, on JACK's notification thread (never the process
// thread). A listener must not call back into JACK's client API from there.
class JackGraphListener {
 public:
  virtual ~JackGraphListener() = default;
  // A port was registered or unregistered anywhere on the server.
  virtual void PortsChanged() = 0;
  virtual void ConnectionChanged(jack_port_id_t a, jack_port_id_t b, bool connected) = 0;
};

class JackAudioOutput : public AudioOutput {
 public:
  // Events of one period beyond this many are dropped (counted).
  static constexpr uint32_t kMaxEvents = 512;

  // Null with *error when no server runs or the port cannot be made. Window thread.
  static std::unique_ptr<JackAudioOutput> Open(Synth& synth, const std::string& clientName, std::string* error);
  ~JackAudioOutput() override;

  const char* Name() const override { return "jack"; }
  float FrameRate() const override { return rate_; }
  uint32_t PeriodFrames() const override { return period_.load(std::memory_order_relaxed); }
  // The playback latency JACK reports for "Kvo audio out" (its range's maximum).
  uint32_t LatencyFrames() const override;
  bool Start() override;
  void Stop() override;
  uint64_t LatePeriods() const override { return callback_.LatePeriods(); }
  bool RealTime() const override;
  double CallbackCpuSeconds() const override { return callback_.ThreadCpuSeconds(); }
  bool Gone() const override { return gone_.load(); }
  std::string ConnectionProblem() const override;

  // Any thread.
  jack_client_t* Client() const { return client_; }
  jack_port_t* AudioPort() const { return port_; }
  bool ServerGone() const { return gone_.load(); }
  uint64_t DroppedMidiEvents() const { return droppedMidi_.load(std::memory_order_relaxed); }
  // The longest one period kept the process thread busy in our render (CPU time, s),
  // since the last ResetPeak.
  double PeakBusySeconds() const { return callback_.PeakBusySeconds(); }
  void ResetPeak() { callback_.ResetPeak(); }
  // Process cycles run so far.
  uint64_t Cycles() const { return cycles_.load(std::memory_order_acquire); }

  // Window thread: registers the MIDI input port portName on this client; from then on
  // its events go to the synth at their own frames, and listener hears of the graph's
  // changes. Null when JACK refuses (or a MIDI input is there already).
  jack_port_t* AddMidiInput(const char* portName, JackGraphListener* listener);
  // Window thread: undoes AddMidiInput; returns once neither the process callback nor
  // the listener can still be using them.
  void RemoveMidiInput();

 private:
  JackAudioOutput(Synth& synth, jack_client_t* client, jack_port_t* port);
  static int Process(jack_nframes_t frames, void* arg);             // JACK process thread
  static int Xrun(void* arg);                                       // JACK notification thread
  static void Shutdown(jack_status_t, const char* why, void* arg);  // a JACK thread
  static void PortRegistration(jack_port_id_t, int, void* arg);     // JACK notification thread
  static void PortConnect(jack_port_id_t a, jack_port_id_t b, int connect, void* arg);
  // The output's capture latency: the MIDI input's and the synth's own (its
  // oversampling's decimator), so that a recording client lines the notes up.
  static void Latency(jack_latency_callback_mode_t mode, void* arg);  // a JACK thread
  uint32_t ReadMidi(jack_port_t* midi, jack_nframes_t frames);        // JACK process thread
  void WaitForCycles(int cycles);                                     // window thread

  jack_client_t* const client_;
  jack_port_t* const port_;
  const float rate_;
  DeviceCallback callback_;
  OutputMonitor monitor_;
  midi_event events_[kMaxEvents];  // the process thread's own

  std::atomic<uint32_t> period_{0};                    // written by the process thread
  std::atomic<uint64_t> cycles_{0};                    // written by the process thread
  std::atomic<uint64_t> droppedMidi_{0};               // written by the process thread
  std::atomic<bool> running_{false};                   // written by the window thread
  std::atomic<int> inProcess_{0};                      // raised by the process thread around its work
  int playbackPorts_ = 0;                              // the physical playback ports connected at open; window thread
  std::atomic<bool> gone_{false};                      // written by JACK's shutdown thread
  std::atomic<jack_port_t*> midiPort_{nullptr};        // written by the window thread
  std::atomic<JackGraphListener*> listener_{nullptr};  // written by the window thread
  std::atomic<int> inListener_{0};                     // raised by the notification thread around a call
};
