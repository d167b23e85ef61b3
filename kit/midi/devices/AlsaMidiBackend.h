// AlsaMidiBackend: the ALSA sequencer as the system's MIDI service.
//
// The program is the sequencer client "Kvo". Each published local consumer is a
// writable, subscribable port named as the consumer ("Kvo midi in"), so `aconnect`
// and patchbays can connect to it. Other clients' readable ports are the remote
// producers; the system announce port tells us when they come and go.
#pragma once

#include <alsa/asoundlib.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "MidiBackend.h"

class AlsaMidiBackend : public MidiBackend {
 public:
  // Window thread. Opens the sequencer; null with *why set when there is none
  // (e.g. no /dev/snd/seq).
  static std::unique_ptr<MidiBackend> Open(status_t* status, std::string* why);
  ~AlsaMidiBackend() override;

  const char* Name() const override { return "alsa"; }
  status_t Start(BMidiRoster* roster) override;
  void Stop() override;
  status_t PublishConsumer(BMidiLocalConsumer* consumer) override;
  void UnpublishConsumer(BMidiLocalConsumer* consumer) override;
  status_t Connect(const std::string& producerKey, BMidiLocalConsumer* consumer) override;
  status_t Disconnect(const std::string& producerKey, BMidiLocalConsumer* consumer) override;
  bool IsConnected(const std::string& producerKey, const BMidiLocalConsumer* consumer) override;

 private:
  AlsaMidiBackend(snd_seq_t* seq, int announcePort, int wakeFd);
  void InputLoop();
  void Rescan();  // input thread
  int PortOf(const BMidiLocalConsumer* consumer) const;  // under mutex_; -1 if none

  std::mutex mutex_;  // guards seq_ (the library handle is not thread-safe) and ports_
  snd_seq_t* seq_;
  const int self_;
  const int announcePort_;
  const int wakeFd_;  // eventfd that ends the input thread's poll
  std::map<int, BMidiLocalConsumer*> ports_;  // our port number -> consumer
  BMidiRoster* roster_ = nullptr;  // set before the input thread starts
  std::atomic<bool> stopping_{false};
  std::thread input_;
};
