// The ALSA sequencer as the MIDI input: the client "Kvo" (or the name given) with the
// writable, subscribable port "Kvo midi in", so that aconnect and patchbays can
// connect to it. Other clients' readable ports are the sources; the system's announce
// port says when they come and go.
//
// One thread reads the sequencer. It decodes each event and posts it through
// Synth::Post, the synth's wait-free single-producer queue, which the audio callback
// drains at the start of its next period: an ALSA event acts at the start of the
// period after it arrived. The thread never touches the engine otherwise.
#pragma once

#include <alsa/asoundlib.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "io/midi/MidiInput.h"

class AlsaMidiInput : public MidiInput {
 public:
  // Null with *error when there is no sequencer (no /dev/snd/seq). Window thread.
  static std::unique_ptr<AlsaMidiInput> Open(Synth& synth, const std::string& clientName, std::string* error);
  ~AlsaMidiInput() override;

  const char* Name() const override { return "alsa"; }
  std::vector<midi_source> Sources() override;
  bool Connect(const std::string& key) override;
  bool Disconnect(const std::string& key) override;
  void SetSourcesChanged(std::function<void()> changed) override;

  // Any thread: our client number and the port of "Kvo midi in".
  int ClientId() const { return self_; }
  int PortId() const { return port_; }

 private:
  AlsaMidiInput(Synth& synth, snd_seq_t* seq, int port, int announcePort, int wakeFd);
  void InputLoop();  // the sequencer thread
  void Changed();    // the sequencer thread

  Synth& synth_;
  std::mutex mutex_;  // guards seq_: the library's handle is not thread-safe
  snd_seq_t* const seq_;
  const int self_;
  const int port_;
  const int announcePort_;
  const int wakeFd_;  // an eventfd that ends the thread's poll
  const bool trace_;
  std::mutex changedMutex_;  // guards changed_ (window and sequencer threads); never held while it is called
  std::shared_ptr<std::function<void()>> changed_;
  std::atomic<bool> stopping_{false};
  std::thread input_;
};
