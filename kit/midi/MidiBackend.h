// MidiBackend: how the roster reaches the system's MIDI service (ALSA sequencer,
// JACK MIDI). The roster itself keeps in-process endpoints working without one.
//
// Threads: every call comes from a non-real-time thread, never with the roster's
// lock held. A backend reports the other programs' producers with
// BMidiRoster::SyncRemoteProducers and hands received bytes to
// BMidiLocalConsumer::EnqueueBytes, from its own thread; after UnpublishConsumer
// returns it never touches that consumer again.
#pragma once

#include <string>
#include <vector>

#include "SupportDefs.h"

class BMidiLocalConsumer;
class BMidiRoster;

// One of another program's MIDI output ports as a backend sees it.
struct RemotePort {
  std::string key;   // stable name the backend connects by, e.g. "20:0"
  std::string name;  // what users read, e.g. "Keystation:Keystation MIDI 1"
};

class MidiBackend {
 public:
  virtual ~MidiBackend() = default;
  virtual const char* Name() const = 0;  // "alsa", "jack"

  // Begins reporting producers to roster (at least once before returning).
  virtual status_t Start(BMidiRoster* roster) = 0;
  // Stops every thread and callback of the backend; no roster call after it returns.
  virtual void Stop() = 0;

  // Makes a local consumer visible to other programs under its name.
  virtual status_t PublishConsumer(BMidiLocalConsumer* consumer) = 0;
  virtual void UnpublishConsumer(BMidiLocalConsumer* consumer) = 0;

  virtual status_t Connect(const std::string& producerKey, BMidiLocalConsumer* consumer) = 0;
  virtual status_t Disconnect(const std::string& producerKey, BMidiLocalConsumer* consumer) = 0;
  virtual bool IsConnected(const std::string& producerKey, const BMidiLocalConsumer* consumer) = 0;
};
