// BMidiRoster: the directory of MIDI endpoints, ours and the system's.
//
// Every endpoint has an id (1, 2, ... in order of creation, never reused). Local
// endpoints are listed once registered; remote ones (other programs' ports) come
// from the installed backend. Watchers receive a B_MIDI_EVENT message for every
// change, and on StartWatching one B_MIDI_REGISTERED per endpoint already listed.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "Handler.h"
#include "MidiBackend.h"
#include "MidiConsumer.h"
#include "MidiDefs.h"
#include "MidiProducer.h"

class BMidiRoster {
 public:
  // Any thread. The roster of this program; null when the layer cannot run at all.
  static BMidiRoster* MidiRoster();

  // Any thread. The listed producer / consumer with the lowest id above *id, with
  // one reference for the caller, who calls Release(); *id is set to its id.
  // Start from *id = 0. Null when there is none.
  BMidiProducer* NextProducer(int32* id);
  BMidiConsumer* NextConsumer(int32* id);
  BMidiEndpoint* NextEndpoint(int32* id);
  BMidiProducer* FindProducer(int32 id);
  BMidiConsumer* FindConsumer(int32 id);

  // Any thread. One watcher at a time: a new one replaces the old.
  status_t StartWatching(const BMessenger* messenger);
  void StopWatching();

  // Any non-real-time thread.
  status_t Register(BMidiEndpoint* endpoint);
  status_t Unregister(BMidiEndpoint* endpoint);

  // Window thread (start-up, shutdown). Replaces the backend; null leaves only
  // in-process endpoints. The old backend's producers are unlisted and its
  // published consumers move to the new one.
  status_t InstallBackend(std::unique_ptr<MidiBackend> backend);
  const char* BackendName() const;  // "none" without a backend

  // Backend thread. The complete set of remote producers the backend now sees;
  // the roster adds, renames and removes endpoints (and notifies) to match.
  void SyncRemoteProducers(const MidiBackend* from, const std::vector<RemotePort>& ports);

 private:
  friend class BMidiEndpoint;
  friend class BMidiProducer;
  friend class BMidiLocalConsumer;
  friend class BMidiLocalProducer;
  BMidiRoster() = default;

  // Endpoint construction and destruction.
  void Add(BMidiEndpoint* endpoint);
  void Remove(BMidiEndpoint* endpoint);
  // Disconnects a dying consumer from every local producer.
  void ForgetConsumer(BMidiLocalConsumer* consumer);

  status_t ConnectRemote(BMidiProducer* producer, BMidiLocalConsumer* consumer, bool connect);
  bool IsConnectedRemote(const BMidiProducer* producer, const BMidiLocalConsumer* consumer);

  void Notify(const BMessage& message);
  static void Describe(BMessage* m, int32 op, const BMidiEndpoint* e);
  std::shared_ptr<MidiBackend> Backend() const;
  BMidiEndpoint* Next(int32* id, int kind);  // kind: 0 any, 1 producer, 2 consumer

  mutable std::mutex mutex_;
  int32 nextId_ = 1;
  std::map<int32, BMidiEndpoint*> endpoints_;   // every live endpoint by id
  std::shared_ptr<MidiBackend> backend_;
  std::map<std::string, BMidiProducer*> remote_;  // by backend key; one reference each
  BMessenger watcher_;
  bool watching_ = false;
};
