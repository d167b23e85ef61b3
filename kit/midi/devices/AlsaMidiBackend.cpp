/*
 * Serves MIDI input through one sequencer handle, which the calling threads and the input thread
 * share under mutex_. Open acquires the handle, the announce port and the eventfd before an object
 * exists, so construction itself has nothing left to fail. After Start, the input thread polls the
 * handle: playable events are looked up in ports_ by destination port and queued at that consumer,
 * while topology events lead to a Rescan that gives the roster a fresh list of producers. The
 * thread has to be joined before the handle closes.
 */
#include "AlsaMidiBackend.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <vector>

#include "AlsaMidiEvents.h"
#include "MidiRoster.h"
#include "OS.h"

std::unique_ptr<MidiBackend> AlsaMidiBackend::Open(status_t* status, std::string* why) {
  snd_seq_t* seq = nullptr;
  // Nonblocking mode matters to InputLoop: once the queue is empty, snd_seq_event_input has to
  // return an error instead of sleeping with mutex_ held, which would block the methods that need
  // the lock.
  int err = snd_seq_open(&seq, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK);
  if (err < 0) {
    if (why) *why = std::string("no ALSA sequencer (") + snd_strerror(err) + ")";
    if (status) *status = B_MEDIA_SYSTEM_FAILURE;
    return nullptr;
  }
  snd_seq_set_client_name(seq, "Kvo");
  // A private port (not subscribable by others) for the system's announcements.
  int announce = snd_seq_create_simple_port(seq, "Kvo announcements",
                                            SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_NO_EXPORT,
                                            SND_SEQ_PORT_TYPE_APPLICATION);
  if (announce < 0 ||
      snd_seq_connect_from(seq, announce, SND_SEQ_CLIENT_SYSTEM, SND_SEQ_PORT_SYSTEM_ANNOUNCE) < 0) {
    if (why) *why = "the ALSA sequencer refused its announce port";
    if (status) *status = B_MEDIA_SYSTEM_FAILURE;
    // No object owns seq yet, so a failure path has to close it by hand; closing also removes the
    // announce port.
    snd_seq_close(seq);
    return nullptr;
  }
  int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake < 0) {
    if (why) *why = "no eventfd";
    if (status) *status = B_ERROR;
    snd_seq_close(seq);
    return nullptr;
  }
  if (status) *status = B_OK;
  return std::unique_ptr<MidiBackend>(new AlsaMidiBackend(seq, announce, wake));
}

AlsaMidiBackend::AlsaMidiBackend(snd_seq_t* seq, int announcePort, int wakeFd)
    : seq_(seq), self_(snd_seq_client_id(seq)), announcePort_(announcePort), wakeFd_(wakeFd) {}

AlsaMidiBackend::~AlsaMidiBackend() {
  // The input thread uses both the handle and the eventfd, so it is joined before either is
  // closed.
  Stop();
  snd_seq_close(seq_);
  close(wakeFd_);
}

status_t AlsaMidiBackend::Start(BMidiRoster* roster) {
  roster_ = roster;
  // The first scan runs on the caller's thread, so the roster has its initial list before any
  // event can arrive from the input thread.
  Rescan();
  input_ = std::thread([this] { InputLoop(); });
  return B_OK;
}

void AlsaMidiBackend::Stop() {
  // The flag is set before the wake-up so that the woken thread finds it true. Nothing reads the
  // eventfd, so it stays readable and a write made before the thread reaches poll still ends that
  // poll.
  stopping_.store(true);
  uint64_t one = 1;
  if (write(wakeFd_, &one, sizeof one) < 0) {
    // The eventfd cannot be full; nothing else to do if the write fails.
  }
  if (input_.joinable()) input_.join();
}

// Searches by value, because the map is keyed for the input thread's lookup by port number. Port 0
// is a valid result, so callers test for a negative number.
int AlsaMidiBackend::PortOf(const BMidiLocalConsumer* consumer) const {
  for (auto& [port, c] : ports_)
    if (c == consumer) return port;
  return -1;
}

status_t AlsaMidiBackend::PublishConsumer(BMidiLocalConsumer* consumer) {
  std::lock_guard<std::mutex> g(mutex_);
  // Publishing the same consumer again keeps its existing port and the connections on it.
  if (PortOf(consumer) >= 0) return B_OK;
  int port = snd_seq_create_simple_port(
      seq_, consumer->NameString().c_str(), SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
      SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_SYNTHESIZER |
          SND_SEQ_PORT_TYPE_APPLICATION);
  if (port < 0) return B_MEDIA_SYSTEM_FAILURE;
  ports_[port] = consumer;
  return B_OK;
}

void AlsaMidiBackend::UnpublishConsumer(BMidiLocalConsumer* consumer) {
  // Holding mutex_ also waits out a delivery to this consumer in progress.
  std::lock_guard<std::mutex> g(mutex_);
  int port = PortOf(consumer);
  if (port < 0) return;
  snd_seq_delete_simple_port(seq_, port);
  ports_.erase(port);
}

status_t AlsaMidiBackend::Connect(const std::string& key, BMidiLocalConsumer* consumer) {
  int client, port;
  if (!ParseAlsaPortKey(key, &client, &port)) return B_BAD_VALUE;
  std::lock_guard<std::mutex> g(mutex_);
  int mine = PortOf(consumer);
  if (mine < 0) return B_MEDIA_BAD_DESTINATION;  // not registered
  // Our port subscribes to the remote one, so data flows from client:port to mine.
  int err = snd_seq_connect_from(seq_, mine, client, port);
  return err < 0 && err != -EBUSY ? B_MEDIA_BAD_SOURCE : B_OK;  // EBUSY: already connected
}

status_t AlsaMidiBackend::Disconnect(const std::string& key, BMidiLocalConsumer* consumer) {
  int client, port;
  if (!ParseAlsaPortKey(key, &client, &port)) return B_BAD_VALUE;
  std::lock_guard<std::mutex> g(mutex_);
  int mine = PortOf(consumer);
  if (mine < 0) return B_MEDIA_BAD_DESTINATION;
  return snd_seq_disconnect_from(seq_, mine, client, port) < 0 ? B_MEDIA_NOT_CONNECTED : B_OK;
}

bool AlsaMidiBackend::IsConnected(const std::string& key, const BMidiLocalConsumer* consumer) {
  int client, port;
  if (!ParseAlsaPortKey(key, &client, &port)) return false;
  std::lock_guard<std::mutex> g(mutex_);
  int mine = PortOf(consumer);
  if (mine < 0) return false;
  // The sequencer itself is asked, with no record kept here, so connections made or removed by
  // other programs are counted too.
  snd_seq_port_subscribe_t* sub;
  snd_seq_port_subscribe_alloca(&sub);
  snd_seq_addr_t sender{uint8_t(client), uint8_t(port)};
  snd_seq_addr_t dest{uint8_t(self_), uint8_t(mine)};
  snd_seq_port_subscribe_set_sender(sub, &sender);
  snd_seq_port_subscribe_set_dest(sub, &dest);
  return snd_seq_get_port_subscription(seq_, sub) == 0;
}

// Collects the list under mutex_ but passes it on after the lock is released: std::mutex is not
// recursive, so a roster that called back into this backend would otherwise deadlock.
void AlsaMidiBackend::Rescan() {
  std::vector<RemotePort> found;
  {
    std::lock_guard<std::mutex> g(mutex_);
    snd_seq_client_info_t* cinfo;
    snd_seq_port_info_t* pinfo;
    snd_seq_client_info_alloca(&cinfo);
    snd_seq_port_info_alloca(&pinfo);
    // The query functions return the next entry above the number set, so -1 makes the search begin
    // at 0. The port number is reset in the same way for each client.
    snd_seq_client_info_set_client(cinfo, -1);
    while (snd_seq_query_next_client(seq_, cinfo) >= 0) {
      int client = snd_seq_client_info_get_client(cinfo);
      snd_seq_port_info_set_client(pinfo, client);
      snd_seq_port_info_set_port(pinfo, -1);
      while (snd_seq_query_next_port(seq_, pinfo) >= 0) {
        if (!IsAlsaProducerPort(snd_seq_port_info_get_capability(pinfo), client, self_)) continue;
        found.push_back({AlsaPortKey(client, snd_seq_port_info_get_port(pinfo)),
                         std::string(snd_seq_client_info_get_name(cinfo)) + ":" +
                             snd_seq_port_info_get_name(pinfo)});
      }
    }
  }
  roster_->SyncRemoteProducers(this, found);
}

void AlsaMidiBackend::InputLoop() {
  std::vector<pollfd> fds;
  {
    std::lock_guard<std::mutex> g(mutex_);
    int n = snd_seq_poll_descriptors_count(seq_, POLLIN);
    // One slot more than the sequencer needs; the last one holds the eventfd.
    fds.resize(size_t(n) + 1);
    snd_seq_poll_descriptors(seq_, fds.data(), unsigned(n), POLLIN);
  }
  fds.back() = {wakeFd_, POLLIN, 0};

  while (!stopping_.load()) {
    // An interrupted poll is not an error: the loop goes on, finds no events and polls again.
    if (poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) break;
    if (stopping_.load()) break;
    bool rescan = false;
    std::unique_lock<std::mutex> l(mutex_);
    snd_seq_event_t* ev = nullptr;
    // Reads until the queue is empty, so a burst of topology events costs a single Rescan after
    // the loop.
    while (snd_seq_event_input(seq_, &ev) >= 0 && ev) {
      if (IsAlsaTopologyEvent(snd_seq_event_type_t(ev->type))) {
        rescan = true;
        continue;
      }
      auto it = ports_.find(ev->dest.port);
      // The longest channel message has three bytes: a status byte and two data bytes.
      uint8 bytes[3];
      int n = AlsaEventToBytes(*ev, bytes);
      if (it != ports_.end() && n > 0) {
        // Sources are told apart for running status: client and port in one number.
        int32 source = -(int32(ev->source.client) << 8 | ev->source.port) - 1;
        // Client 20, port 1 gives -(20 * 256 + 1) - 1 = -5122. The final -1 keeps the number
        // negative even for client 0, port 0.
        it->second->EnqueueBytes(source, bytes, size_t(n), system_time());
      }
    }
    l.unlock();
    if (rescan) Rescan();  // takes mutex_ itself; calls the roster outside it
  }
}
