/*
 * Keeps the map of live endpoints, decides which of them lookups may return, and tells one watcher
 * about changes. Local endpoints become listed through Register, remote ones through the port
 * lists a backend passes to SyncRemoteProducers. One mutex guards the maps, the backend pointer
 * and the watcher; it is not recursive, so endpoint construction, SetName, the final Release and
 * backend calls happen outside it. Where both are needed, the roster's lock is taken before an
 * endpoint's own.
 */
#include "MidiRoster.h"

#include <set>

namespace {
// Takes a reference unless the endpoint is already on its way to destruction.
bool TryAcquire(std::atomic<int32>& refs) {
  int32 n = refs.load(std::memory_order_relaxed);
  // A failed exchange reloads n, so each round tests the current count. Once it is 0 the answer is
  // false; a plain increment would hand out an object whose destructor is already running.
  while (n > 0)
    if (refs.compare_exchange_weak(n, n + 1, std::memory_order_acq_rel)) return true;
  return false;
}
}  // namespace

BMidiRoster* BMidiRoster::MidiRoster() {
  // Never destroyed: endpoints and backend threads may outlive static destruction.
  static BMidiRoster* roster = new BMidiRoster;
  return roster;
}

void BMidiRoster::Add(BMidiEndpoint* e) {
  std::lock_guard<std::mutex> g(mutex_);
  // Ids only grow, so the map's order is creation order, which Next relies on to walk the
  // endpoints.
  e->id_ = nextId_++;
  endpoints_[e->id_] = e;
}

void BMidiRoster::Remove(BMidiEndpoint* e) {
  std::lock_guard<std::mutex> g(mutex_);
  endpoints_.erase(e->id_);
}

void BMidiRoster::Describe(BMessage* m, int32 op, const BMidiEndpoint* e) {
  m->AddInt32("be:op", op);
  m->AddInt32("be:id", e->ID());
  m->AddString("be:type", e->IsProducer() ? "producer" : "consumer");
  m->AddString("be:name", e->NameString().c_str());
  m->AddBool("be:remote", e->IsRemote());
}

// Takes mutex_ itself, so code that already holds it sends through watcher_ directly.
void BMidiRoster::Notify(const BMessage& message) {
  std::lock_guard<std::mutex> g(mutex_);
  if (watching_) watcher_.SendMessage(&message);  // posts; never waits for the watcher
}

status_t BMidiRoster::StartWatching(const BMessenger* messenger) {
  if (!messenger || !messenger->IsValid()) return B_BAD_VALUE;
  std::lock_guard<std::mutex> g(mutex_);
  watcher_ = *messenger;
  watching_ = true;
  // The lock is held through the whole replay, so a registration made meanwhile appears after it
  // and is neither lost nor reported twice.
  for (auto& [id, e] : endpoints_) {
    if (!e->IsRegistered() || !e->IsValid()) continue;
    BMessage m(B_MIDI_EVENT);
    Describe(&m, B_MIDI_REGISTERED, e);
    watcher_.SendMessage(&m);
  }
  return B_OK;
}

void BMidiRoster::StopWatching() {
  std::lock_guard<std::mutex> g(mutex_);
  watching_ = false;
  watcher_ = BMessenger();
}

BMidiEndpoint* BMidiRoster::Next(int32* id, int kind) {
  if (!id) return nullptr;
  std::lock_guard<std::mutex> g(mutex_);
  // Finds the first id above *id even if *id itself is gone: with ids 1, 2 and 5, starting from 2
  // gives 5. When nothing matches, *id keeps its value.
  for (auto it = endpoints_.upper_bound(*id); it != endpoints_.end(); ++it) {
    BMidiEndpoint* e = it->second;
    if (!e->IsRegistered() || !e->IsValid()) continue;
    if ((kind == 1 && !e->IsProducer()) || (kind == 2 && !e->IsConsumer())) continue;
    if (!TryAcquire(e->refs_)) continue;
    *id = it->first;
    return e;
  }
  return nullptr;
}

BMidiEndpoint* BMidiRoster::NextEndpoint(int32* id) { return Next(id, 0); }
BMidiProducer* BMidiRoster::NextProducer(int32* id) {
  return static_cast<BMidiProducer*>(Next(id, 1));
}
BMidiConsumer* BMidiRoster::NextConsumer(int32* id) {
  return static_cast<BMidiConsumer*>(Next(id, 2));
}

BMidiProducer* BMidiRoster::FindProducer(int32 id) {
  // Asks for the first listed producer above id - 1 and accepts only an exact hit. For id 4 the
  // search starts at 3; if it lands on 6, that reference is given back and the result is null.
  int32 before = id - 1;
  BMidiProducer* p = NextProducer(&before);
  if (p && before != id) {
    p->Release();
    return nullptr;
  }
  return p;
}

BMidiConsumer* BMidiRoster::FindConsumer(int32 id) {
  int32 before = id - 1;
  BMidiConsumer* c = NextConsumer(&before);
  if (c && before != id) {
    c->Release();
    return nullptr;
  }
  return c;
}

std::shared_ptr<MidiBackend> BMidiRoster::Backend() const {
  // The returned shared_ptr keeps the backend alive during a call made without the lock, even if
  // InstallBackend replaces it meanwhile.
  std::lock_guard<std::mutex> g(mutex_);
  return backend_;
}

const char* BMidiRoster::BackendName() const {
  auto b = Backend();
  return b ? b->Name() : "none";
}

status_t BMidiRoster::Register(BMidiEndpoint* e) {
  if (!e) return B_BAD_VALUE;
  if (e->IsRemote()) return B_NOT_ALLOWED;
  std::shared_ptr<MidiBackend> backend;
  {
    std::lock_guard<std::mutex> g(mutex_);
    // Registering twice succeeds without a second notification or publication.
    if (e->IsRegistered()) return B_OK;
    e->registered_.store(true, std::memory_order_release);
    if (watching_) {
      BMessage m(B_MIDI_EVENT);
      Describe(&m, B_MIDI_REGISTERED, e);
      watcher_.SendMessage(&m);
    }
    backend = backend_;
  }
  // Runs without mutex_, so a backend that calls back into the roster does not deadlock. Only
  // consumers are published; local producers stay within the program.
  if (backend && e->IsConsumer()) {
    status_t s = backend->PublishConsumer(static_cast<BMidiLocalConsumer*>(e));
    if (s != B_OK) return s;  // still usable in-process; the caller learns why
  }
  return B_OK;
}

status_t BMidiRoster::Unregister(BMidiEndpoint* e) {
  if (!e) return B_BAD_VALUE;
  if (e->IsRemote()) return B_NOT_ALLOWED;
  if (!e->IsRegistered()) return B_ERROR;
  if (auto backend = Backend(); backend && e->IsConsumer())
    backend->UnpublishConsumer(static_cast<BMidiLocalConsumer*>(e));
  std::lock_guard<std::mutex> g(mutex_);
  // The exchange decides between two threads unregistering at once: one gets true and notifies,
  // the other returns B_ERROR. The earlier test only spares the backend a needless call.
  if (!e->registered_.exchange(false, std::memory_order_acq_rel)) return B_ERROR;
  if (watching_) {
    BMessage m(B_MIDI_EVENT);
    Describe(&m, B_MIDI_UNREGISTERED, e);
    watcher_.SendMessage(&m);
  }
  return B_OK;
}

void BMidiRoster::ForgetConsumer(BMidiLocalConsumer* consumer) {
  std::lock_guard<std::mutex> g(mutex_);
  for (auto& [id, e] : endpoints_) {
    // Remote producers are skipped because their links are kept by the backend and they have no
    // connections_ list.
    if (!e->IsProducer() || e->IsRemote()) continue;
    auto* p = static_cast<BMidiLocalProducer*>(e);
    std::lock_guard<std::mutex> pg(p->connMutex_);
    std::erase(p->connections_, consumer);
  }
}

status_t BMidiRoster::ConnectRemote(BMidiProducer* producer, BMidiLocalConsumer* consumer,
                                    bool connect) {
  if (!producer->IsValid()) return B_ERROR;
  auto backend = Backend();
  if (!backend) return B_NO_INIT;
  status_t s = connect ? backend->Connect(producer->BackendKey(), consumer)
                       : backend->Disconnect(producer->BackendKey(), consumer);
  // The watcher hears only of changes the backend accepted.
  if (s != B_OK) return s;
  BMessage m(B_MIDI_EVENT);
  m.AddInt32("be:op", connect ? B_MIDI_CONNECTED : B_MIDI_DISCONNECTED);
  m.AddInt32("be:producer", producer->ID());
  m.AddInt32("be:consumer", consumer->ID());
  Notify(m);
  return B_OK;
}

bool BMidiRoster::IsConnectedRemote(const BMidiProducer* producer,
                                    const BMidiLocalConsumer* consumer) {
  if (!producer->IsValid()) return false;
  auto backend = Backend();
  return backend && backend->IsConnected(producer->BackendKey(), consumer);
}

namespace {
// A remote producer: another program's output port.
class RemoteProducer : public BMidiProducer {
 public:
  RemoteProducer(const RemotePort& port) : BMidiProducer(port.name.c_str(), true, port.key) {}
};
}  // namespace

void BMidiRoster::SyncRemoteProducers(const MidiBackend* from,
                                      const std::vector<RemotePort>& ports) {
  std::vector<BMidiProducer*> dropped;
  std::vector<std::pair<BMidiProducer*, std::string>> renamed;
  {
    std::unique_lock<std::mutex> l(mutex_);
    // Start can report ports only because InstallBackend stores the backend first; a list from any
    // other backend is ignored.
    if (!from || from != backend_.get()) return;  // a backend being replaced
    std::set<std::string> seen;
    std::vector<RemotePort> added;
    for (const RemotePort& p : ports) {
      // The first port with a given key wins; later duplicates are ignored.
      if (!seen.insert(p.key).second) continue;
      auto it = remote_.find(p.key);
      if (it == remote_.end())
        added.push_back(p);
      else if (it->second->NameString() != p.name)
        renamed.emplace_back(it->second, p.name);
    }
    // Drops what the backend no longer reports. With a and b in remote_ and b and c in ports, a is
    // dropped, c was added above, and b is renamed only if its name differs.
    for (auto it = remote_.begin(); it != remote_.end();) {
      if (seen.count(it->first)) {
        ++it;
        continue;
      }
      dropped.push_back(it->second);
      it = remote_.erase(it);
    }
    for (BMidiProducer* p : dropped) {
      // registered_ stays true on a dropped producer; gone_ is what hides it from Next while
      // callers still hold references.
      p->gone_.store(true, std::memory_order_release);
      if (watching_) {
        BMessage m(B_MIDI_EVENT);
        Describe(&m, B_MIDI_UNREGISTERED, p);
        watcher_.SendMessage(&m);
      }
    }
    // The endpoint constructor takes the roster lock to get its id.
    l.unlock();
    std::vector<BMidiProducer*> made;
    for (const RemotePort& p : added) made.push_back(new RemoteProducer(p));
    l.lock();
    for (BMidiProducer* p : made) {
      // Set directly because Register refuses remote endpoints. The reference each object is born
      // with now belongs to remote_.
      p->registered_.store(true, std::memory_order_release);
      remote_[p->BackendKey()] = p;
      if (watching_) {
        BMessage m(B_MIDI_EVENT);
        Describe(&m, B_MIDI_REGISTERED, p);
        watcher_.SendMessage(&m);
      }
    }
  }
  // Both loops need the lock released: SetName notifies through Notify, and the last Release runs
  // the destructor, which calls Remove.
  for (auto& [p, name] : renamed) p->SetName(name.c_str());
  for (BMidiProducer* p : dropped) p->Release();
}

status_t BMidiRoster::InstallBackend(std::unique_ptr<MidiBackend> backend) {
  std::shared_ptr<MidiBackend> old;
  std::vector<BMidiProducer*> dropped;
  std::vector<BMidiLocalConsumer*> published;
  {
    std::lock_guard<std::mutex> g(mutex_);
    old = std::move(backend_);
    backend_.reset();
    // The references remote_ held pass to dropped and are released once the lock is free.
    for (auto& [key, p] : remote_) dropped.push_back(p);
    remote_.clear();
    for (auto& [id, e] : endpoints_)
      if (e->IsLocal() && e->IsConsumer() && e->IsRegistered() && TryAcquire(e->refs_))
        published.push_back(static_cast<BMidiLocalConsumer*>(e));
    for (BMidiProducer* p : dropped) {
      p->gone_.store(true, std::memory_order_release);
      if (watching_) {
        BMessage m(B_MIDI_EVENT);
        Describe(&m, B_MIDI_UNREGISTERED, p);
        watcher_.SendMessage(&m);
      }
    }
  }
  if (old) {
    // Consumers are withdrawn while the old backend is still running, then it is stopped. The
    // references taken above keep them alive until the end of this method.
    for (BMidiLocalConsumer* c : published) old->UnpublishConsumer(c);
    old->Stop();
  }
  for (BMidiProducer* p : dropped) p->Release();

  status_t result = B_OK;
  if (backend) {
    std::shared_ptr<MidiBackend> next(std::move(backend));
    {
      std::lock_guard<std::mutex> g(mutex_);
      // Must come before Start, or SyncRemoteProducers would reject the ports reported during
      // start-up.
      backend_ = next;
    }
    result = next->Start(this);
    if (result != B_OK) {
      // Recurses one level only, since a null backend skips this branch. It also stops the failed
      // backend, and the caller still gets the error from Start.
      InstallBackend(nullptr);  // unlists whatever it reported before failing
    } else {
      // Registration is checked again because a consumer may have been unregistered while the lock
      // was free.
      for (BMidiLocalConsumer* c : published)
        if (c->IsRegistered()) next->PublishConsumer(c);
    }
  }
  for (BMidiLocalConsumer* c : published) c->Release();
  return result;
}
