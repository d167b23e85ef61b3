/*
 * Moves MIDI from JACK's real-time callback to the consumers in three stages. Process copies
 * events into the ring of their input slot and posts wake_; ReaderLoop empties the rings, converts
 * frame times and queues the bytes at the slot's consumer. The same loop rescans the remote ports
 * at intervals. A slot is taken while its consumer is set, and its atomic port pointer tells
 * Process whether to read it, so the callback needs no lock. Removal therefore clears the pointer
 * and waits for cycles to pass before the port is unregistered.
 */
#include "JackMidiBackend.h"

#include <jack/midiport.h>
#include <time.h>

#include <cerrno>
#include <vector>

#include "JackClient.h"
#include "MidiRoster.h"
#include "OS.h"

namespace {
// Port lists change rarely and the device menu can wait this long: the shared client
// is already active, and JACK takes no new notification callbacks once it is.
constexpr long kRescanMicroseconds = 250 * 1000;
}  // namespace

std::unique_ptr<MidiBackend> JackMidiBackend::Open(status_t* status, std::string* why) {
  status_t s = B_ERROR;
  jack_client_t* client = kvo::jack::Client(&s);
  if (!client || s != B_OK) {
    if (why) *why = "no JACK server running";
    // A null client that comes with B_OK is turned into an error, so a caller never sees success
    // without a backend.
    if (status) *status = s != B_OK ? s : B_MEDIA_SYSTEM_FAILURE;
    return nullptr;
  }
  if (status) *status = B_OK;
  return std::unique_ptr<MidiBackend>(new JackMidiBackend(client));
}

JackMidiBackend::JackMidiBackend(jack_client_t* client) : client_(client) {
  sem_init(&wake_, 0, 0);
}

JackMidiBackend::~JackMidiBackend() {
  Stop();
  sem_destroy(&wake_);
}

status_t JackMidiBackend::Start(BMidiRoster* roster) {
  roster_ = roster;
  processId_ = kvo::jack::AddProcessCallback(&JackMidiBackend::Process, this);
  // A later Stop copes with this early return: the ids are still negative and the reader thread is
  // not joinable.
  if (processId_ < 0) return B_MEDIA_SYSTEM_FAILURE;
  shutdownId_ = kvo::jack::AddShutdownCallback(&JackMidiBackend::Shutdown, this);
  Rescan();
  reader_ = std::thread([this] { ReaderLoop(); });
  return B_OK;
}

void JackMidiBackend::Stop() {
  // Only the first call does the work; the destructor calls Stop again after an explicit one.
  if (stopping_.exchange(true)) return;
  // Without this post the reader could sleep on for up to 250 ms before it saw the flag.
  sem_post(&wake_);
  if (reader_.joinable()) reader_.join();
  // Ports go before the callback: the callback only reads what is still published.
  std::vector<BMidiLocalConsumer*> published;
  {
    std::lock_guard<std::mutex> g(mutex_);
    for (Input& in : inputs_)
      if (in.consumer) published.push_back(in.consumer);
  }
  // UnpublishConsumer takes mutex_ itself, hence the copied list. The process callback must still
  // be installed here: without it cycles_ stands still and each call would wait for the full half
  // second.
  for (BMidiLocalConsumer* c : published) UnpublishConsumer(c);
  if (processId_ >= 0) kvo::jack::RemoveProcessCallback(processId_);
  if (shutdownId_ >= 0) kvo::jack::RemoveShutdownCallback(shutdownId_);
  processId_ = shutdownId_ = -1;
}

// Runs under JACK's deadline, so it takes no lock and touches only the port pointers, the writing
// end of the rings and atomics.
void JackMidiBackend::Process(jack_nframes_t frames, void* arg) {
  auto* self = static_cast<JackMidiBackend*>(arg);
  // Event times are offsets within the cycle. With a cycle that starts at frame 48000, an event at
  // offset 64 is stored as frame 48064.
  const jack_nframes_t start = jack_last_frame_time(self->client_);
  bool any = false;
  for (Input& in : self->inputs_) {
    jack_port_t* port = in.port.load(std::memory_order_acquire);
    if (!port) continue;
    void* buffer = jack_port_get_buffer(port, frames);
    const uint32_t n = jack_midi_get_event_count(buffer);
    for (uint32_t i = 0; i < n; ++i) {
      jack_midi_event_t ev;
      if (jack_midi_event_get(&ev, buffer, i) != 0) continue;
      // Long messages (system exclusive) are not played; dropping them loses nothing.
      any |= in.ring.Push(start + ev.time, ev.buffer, ev.size);
    }
  }
  // One post covers all events of the cycle, since the reader empties every ring each time it
  // wakes.
  if (any) sem_post(&self->wake_);
  // Counted last, so that an increment proves this run has finished with the port buffers.
  self->cycles_.fetch_add(1, std::memory_order_release);
}

void JackMidiBackend::Shutdown(void* arg) {
  auto* self = static_cast<JackMidiBackend*>(arg);
  self->serverGone_.store(true);
  sem_post(&self->wake_);
}

void JackMidiBackend::WaitForCycles(int cycles) {
  // With cycles_ at 100 the target is 102. The first increment already ends a callback that was
  // running at the time of the load; the second comes from a complete later cycle.
  const uint64 target = cycles_.load(std::memory_order_acquire) + uint64(cycles);
  const bigtime_t deadline = system_time() + 500000;  // a stopped server runs no cycles
  while (cycles_.load(std::memory_order_acquire) < target && system_time() < deadline &&
         !serverGone_.load())
    usleep(500);
}

JackMidiBackend::Input* JackMidiBackend::Find(const BMidiLocalConsumer* consumer) {
  for (Input& in : inputs_)
    if (in.consumer == consumer) return &in;
  return nullptr;
}

status_t JackMidiBackend::PublishConsumer(BMidiLocalConsumer* consumer) {
  std::lock_guard<std::mutex> g(mutex_);
  if (Find(consumer)) return B_OK;
  // A free slot is one with a null consumer, so the same search finds it. With four slots, a fifth
  // consumer gets B_MEDIA_TOO_MANY_NODES.
  Input* in = Find(nullptr);
  if (!in) return B_MEDIA_TOO_MANY_NODES;
  jack_port_t* port = jack_port_register(client_, consumer->NameString().c_str(),
                                         JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
  if (!port) return B_MEDIA_SYSTEM_FAILURE;
  in->consumer = consumer;
  // Stored last: from this moment the real-time thread may read the port.
  in->port.store(port, std::memory_order_release);
  return B_OK;
}

void JackMidiBackend::UnpublishConsumer(BMidiLocalConsumer* consumer) {
  std::lock_guard<std::mutex> g(mutex_);
  Input* in = Find(consumer);
  if (!in) return;
  // From here new cycles skip the slot, but the consumer stays set, so the slot cannot be given
  // away while the old port is still in use.
  jack_port_t* port = in->port.exchange(nullptr, std::memory_order_acq_rel);
  // A cycle that loaded the pointer before the exchange may still be running.
  WaitForCycles(2);
  if (port && !serverGone_.load()) jack_port_unregister(client_, port);
  in->consumer = nullptr;  // the reader drops what is still in the ring
}

status_t JackMidiBackend::Connect(const std::string& key, BMidiLocalConsumer* consumer) {
  std::lock_guard<std::mutex> g(mutex_);
  Input* in = Find(consumer);
  jack_port_t* port = in ? in->port.load() : nullptr;
  if (!port) return B_MEDIA_BAD_DESTINATION;
  // The source comes first. The key is the full JACK port name that Rescan reported.
  int err = jack_connect(client_, key.c_str(), jack_port_name(port));
  return err == 0 || err == EEXIST ? B_OK : B_MEDIA_BAD_SOURCE;
}

status_t JackMidiBackend::Disconnect(const std::string& key, BMidiLocalConsumer* consumer) {
  std::lock_guard<std::mutex> g(mutex_);
  Input* in = Find(consumer);
  jack_port_t* port = in ? in->port.load() : nullptr;
  if (!port) return B_MEDIA_BAD_DESTINATION;
  return jack_disconnect(client_, key.c_str(), jack_port_name(port)) == 0 ? B_OK
                                                                           : B_MEDIA_NOT_CONNECTED;
}

bool JackMidiBackend::IsConnected(const std::string& key, const BMidiLocalConsumer* consumer) {
  std::lock_guard<std::mutex> g(mutex_);
  Input* in = Find(consumer);
  jack_port_t* port = in ? in->port.load() : nullptr;
  return port && jack_port_connected_to(port, key.c_str());
}

void JackMidiBackend::Rescan() {
  std::vector<RemotePort> found;
  // When the server is gone the list stays empty, which tells the roster that no remote producer
  // is left.
  if (!serverGone_.load()) {
    if (const char** names =
            jack_get_ports(client_, nullptr, JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput)) {
      for (const char** n = names; *n; ++n) {
        jack_port_t* p = jack_port_by_name(client_, *n);
        // The program's own outputs are not offered to it as remote producers.
        if (p && jack_port_is_mine(client_, p)) continue;
        found.push_back({*n, *n});
      }
      jack_free(names);
    }
  }
  roster_->SyncRemoteProducers(this, found);
}

void JackMidiBackend::ReaderLoop() {
  bigtime_t nextScan = system_time() + kRescanMicroseconds;
  while (!stopping_.load()) {
    timespec until;
    clock_gettime(CLOCK_REALTIME, &until);
    // sem_timedwait wants an absolute time with less than a second of nanoseconds. From
    // 900,000,000 ns the sum is 1,150,000,000, which carries one second and leaves 150,000,000.
    until.tv_nsec += kRescanMicroseconds * 1000;
    until.tv_sec += until.tv_nsec / 1000000000;
    until.tv_nsec %= 1000000000;
    // The result is not needed: after a post, a timeout or a signal the same work follows, and it
    // does nothing when the rings are empty.
    sem_timedwait(&wake_, &until);
    if (stopping_.load()) break;
    {
      std::lock_guard<std::mutex> g(mutex_);
      // JACK's clock is not ours (it runs from its own origin): stamps are moved
      // onto system_time() so that hooks see one time base whatever the backend.
      const bigtime_t offset =
          serverGone_.load() ? 0 : system_time() - bigtime_t(jack_get_time());
      for (int i = 0; i < kMaxPorts; ++i) {
        Input& in = inputs_[i];
        RawMidiEvent ev;
        while (in.ring.Pop(&ev)) {
          if (!in.consumer) continue;
          // If system_time() is 5,000,000 while JACK's clock shows 2,000,000, the offset is
          // 3,000,000, and an event at JACK time 1,990,000 is stamped 4,990,000. Without a server
          // there is no frame clock to convert with, so the current time is used.
          const bigtime_t t = serverGone_.load()
                                  ? system_time()
                                  : bigtime_t(jack_frames_to_time(client_, ev.frame)) + offset;
          // One source per port: JACK delivers whole messages, merged per port.
          in.consumer->EnqueueBytes(-1000 - i, ev.bytes, ev.length, t);
        }
      }
    }
    // Checked against the clock because events can wake the loop far more often than a scan is
    // due.
    if (system_time() >= nextScan) {
      Rescan();
      nextScan = system_time() + kRescanMicroseconds;
    }
  }
}
