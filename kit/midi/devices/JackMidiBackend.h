// JackMidiBackend: JACK MIDI as the system's MIDI service.
//
// Uses the program's one JACK client "Kvo" (shared with audio). Each published
// local consumer is a MIDI input port named as the consumer ("Kvo midi in"); other
// clients' MIDI output ports are the remote producers; connecting is jack_connect.
//
// The process callback runs on JACK's real-time thread and must not call the
// hooks: it copies the port's raw events with their frame times into a wait-free
// ring per port and wakes the reader thread, which hands them to the consumer
// (whose input thread decodes them and calls the hooks).
#pragma once

#include <jack/jack.h>
#include <semaphore.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "MidiBackend.h"
#include "MidiEventRing.h"

class JackMidiBackend : public MidiBackend {
 public:
  // Window thread. Joins the shared client; fails when no server is running
  // (a server is never started for us).
  static std::unique_ptr<MidiBackend> Open(status_t* status, std::string* why);
  ~JackMidiBackend() override;

  const char* Name() const override { return "jack"; }
  status_t Start(BMidiRoster* roster) override;
  void Stop() override;
  status_t PublishConsumer(BMidiLocalConsumer* consumer) override;
  void UnpublishConsumer(BMidiLocalConsumer* consumer) override;
  status_t Connect(const std::string& producerKey, BMidiLocalConsumer* consumer) override;
  status_t Disconnect(const std::string& producerKey, BMidiLocalConsumer* consumer) override;
  bool IsConnected(const std::string& producerKey, const BMidiLocalConsumer* consumer) override;

  static constexpr int kMaxPorts = 4;

 private:
  struct Input {
    std::atomic<jack_port_t*> port{nullptr};  // written by window thread, read by process
    BMidiLocalConsumer* consumer = nullptr;   // guarded by mutex_
    MidiEventRing<1024> ring;                 // process thread -> reader thread
  };

  explicit JackMidiBackend(jack_client_t* client);
  static void Process(jack_nframes_t frames, void* self);  // JACK real-time thread
  static void Shutdown(void* self);                       // JACK's thread
  void ReaderLoop();
  void Rescan();
  Input* Find(const BMidiLocalConsumer* consumer);  // under mutex_
  void WaitForCycles(int cycles);  // until the process callback has run that often

  jack_client_t* const client_;
  std::mutex mutex_;  // guards the consumers of inputs_, port (un)registration
  Input inputs_[kMaxPorts];
  sem_t wake_;        // posted by the process callback (sem_post is wait-free enough)
  std::atomic<uint64> cycles_{0};      // written by process, read by window thread
  std::atomic<bool> stopping_{false};
  std::atomic<bool> serverGone_{false};  // written by JACK's shutdown thread
  int processId_ = -1;
  int shutdownId_ = -1;
  BMidiRoster* roster_ = nullptr;
  std::thread reader_;
};
