// JACK MIDI as the MIDI input: the port "Kvo midi in". Other clients' MIDI output
// ports are the sources; connecting is jack_connect.
//
// With a JACK audio output the port is on the output's client, and its events are read
// in the one process callback that renders, each acting at its own frame of the
// period. With any other output the input has a client of its own (same name); its
// process callback decodes the events and posts them through Synth::Post, the synth's
// wait-free single-producer queue, so they act at the start of the audio device's next
// period.
#pragma once

#include <jack/jack.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "io/audio/JackAudioOutput.h"
#include "io/midi/MidiInput.h"

class JackMidiInput : public MidiInput, private JackGraphListener {
 public:
  // Null with *error when no server runs or the port cannot be made. A shared client's
  // input must be destroyed before its audio output. Window thread.
  static std::unique_ptr<JackMidiInput> Open(Synth& synth, AudioOutput* audio, const std::string& clientName,
                                             std::string* error);
  ~JackMidiInput() override;

  const char* Name() const override { return "jack"; }
  std::vector<midi_source> Sources() override;
  bool Connect(const std::string& key) override;
  bool Disconnect(const std::string& key) override;
  void SetSourcesChanged(std::function<void()> changed) override;

  // Any thread: the full name of "Kvo midi in" ("Kvo:Kvo midi in"), and whether the
  // port shares the audio output's client.
  std::string PortName() const { return jack_port_name(port_); }
  bool Shared() const { return shared_ != nullptr; }

 private:
  JackMidiInput(Synth& synth, JackAudioOutput* shared, jack_client_t* client);
  static int Process(jack_nframes_t frames, void* arg);  // own client's process thread
  static void PortRegistration(jack_port_id_t, int, void* arg);
  static void PortConnect(jack_port_id_t a, jack_port_id_t b, int connect, void* arg);
  // JackGraphListener, on JACK's notification thread.
  void PortsChanged() override;
  void ConnectionChanged(jack_port_id_t a, jack_port_id_t b, bool connected) override;

  Synth& synth_;
  JackAudioOutput* const shared_;  // null with a client of our own
  jack_client_t* const client_;
  jack_port_t* port_ = nullptr;  // set before any callback can run
  const bool trace_;
  std::mutex changedMutex_;  // guards changed_ (window and notification threads); never held while it is called
  std::shared_ptr<std::function<void()>> changed_;
};
