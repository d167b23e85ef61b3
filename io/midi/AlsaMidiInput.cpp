/*
 * Receives MIDI through an ALSA sequencer client and posts the decoded events to the synth. Open
 * creates one port for music and one for the system's announcements, then starts a thread that
 * polls the sequencer and an eventfd. That thread and the callers of Sources, Connect and
 * Disconnect share one sequencer handle, so each use of it after the thread starts takes mutex_,
 * up to the close that follows the join. Port changes are gathered while the queue is drained and
 * reported once the lock is free.
 */
#include "io/midi/AlsaMidiInput.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/Synth.h"
#include "io/audio/OutputMonitor.h"
#include "io/midi/AlsaMidiEvents.h"

std::unique_ptr<AlsaMidiInput> AlsaMidiInput::Open(Synth& synth, const std::string& clientName, std::string* error) {
  snd_seq_t* seq = nullptr;
  // Non-blocking mode lets the input loop drain the queue until it is empty; a blocking read there
  // would wait with mutex_ held and stall Sources and Connect.
  int err = snd_seq_open(&seq, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK);
  if (err < 0) {
    if (error) *error = std::string("no ALSA sequencer (") + snd_strerror(err) + ")";
    return nullptr;
  }
  snd_seq_set_client_name(seq, clientName.c_str());
  const int port = snd_seq_create_simple_port(
      seq, "Kvo midi in", SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
      SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_SYNTHESIZER | SND_SEQ_PORT_TYPE_APPLICATION);
  // A private port (not subscribable by others) for the system's announcements.
  const int announce = snd_seq_create_simple_port(
      seq, "Kvo announcements", SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_NO_EXPORT, SND_SEQ_PORT_TYPE_APPLICATION);
  if (port < 0 || announce < 0 ||
      snd_seq_connect_from(seq, announce, SND_SEQ_CLIENT_SYSTEM, SND_SEQ_PORT_SYSTEM_ANNOUNCE) < 0) {
    if (error) *error = "the ALSA sequencer refused our ports";
    snd_seq_close(seq);
    return nullptr;
  }
  const int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake < 0) {
    if (error) *error = std::string("no eventfd (") + std::strerror(errno) + ")";
    snd_seq_close(seq);
    return nullptr;
  }
  std::unique_ptr<AlsaMidiInput> in(new AlsaMidiInput(synth, seq, port, announce, wake));
  // The thread starts only once the object is complete, because InputLoop uses its members at
  // once. From the constructor on, the object owns seq and wake, and the destructor closes both.
  in->input_ = std::thread([p = in.get()] { p->InputLoop(); });
  return in;
}

AlsaMidiInput::AlsaMidiInput(Synth& synth, snd_seq_t* seq, int port, int announcePort, int wakeFd)
    : synth_(synth),
      seq_(seq),
      self_(snd_seq_client_id(seq)),
      port_(port),
      announcePort_(announcePort),
      wakeFd_(wakeFd),
      trace_(TraceEnabled()) {}

AlsaMidiInput::~AlsaMidiInput() {
  // The flag is set before the write, so the thread sees it when the eventfd wakes its poll. The
  // handle and the descriptor are closed only after the join, as the thread uses both until it
  // ends.
  stopping_.store(true);
  const uint64_t one = 1;
  if (write(wakeFd_, &one, sizeof one) < 0) {
    // An eventfd of one write cannot be full; nothing else could be done.
  }
  if (input_.joinable()) input_.join();
  snd_seq_close(seq_);
  close(wakeFd_);
}

void AlsaMidiInput::SetSourcesChanged(std::function<void()> changed) {
  // An empty function is stored as null, which Changed skips. A call already under way holds its
  // own reference, so the old function can still be running after this returns.
  auto next = changed ? std::make_shared<std::function<void()>>(std::move(changed)) : nullptr;
  std::lock_guard<std::mutex> lock(changedMutex_);
  changed_ = std::move(next);
}

void AlsaMidiInput::Changed() {
  std::shared_ptr<std::function<void()>> f;
  {
    std::lock_guard<std::mutex> lock(changedMutex_);
    // Copying the pointer keeps the function alive through the call even if it is replaced
    // meanwhile, and lets the function itself call SetSourcesChanged without deadlock.
    f = changed_;
  }
  if (f) (*f)();
}

std::vector<midi_source> AlsaMidiInput::Sources() {
  std::vector<midi_source> found;
  std::lock_guard<std::mutex> lock(mutex_);
  snd_seq_client_info_t* cinfo;
  snd_seq_port_info_t* pinfo;
  snd_seq_client_info_alloca(&cinfo);
  snd_seq_port_info_alloca(&pinfo);
  // The queries step to the next higher number, so -1 makes the walk begin at client 0; the ports
  // of each client start the same way.
  snd_seq_client_info_set_client(cinfo, -1);
  while (snd_seq_query_next_client(seq_, cinfo) >= 0) {
    const int client = snd_seq_client_info_get_client(cinfo);
    snd_seq_port_info_set_client(pinfo, client);
    snd_seq_port_info_set_port(pinfo, -1);
    while (snd_seq_query_next_port(seq_, pinfo) >= 0) {
      if (!IsAlsaSourcePort(snd_seq_port_info_get_capability(pinfo), client, self_)) continue;
      found.push_back({AlsaPortKey(client, snd_seq_port_info_get_port(pinfo)),
                       std::string(snd_seq_client_info_get_name(cinfo)) + ": " + snd_seq_port_info_get_name(pinfo)});
    }
  }
  return found;
}

bool AlsaMidiInput::Connect(const std::string& key) {
  int client, port;
  if (!ParseAlsaPortKey(key, &client, &port)) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  const int err = snd_seq_connect_from(seq_, port_, client, port);
  return err >= 0 || err == -EBUSY;  // EBUSY: connected already
}

bool AlsaMidiInput::Disconnect(const std::string& key) {
  int client, port;
  if (!ParseAlsaPortKey(key, &client, &port)) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  // Unlike Connect, which accepts an existing connection, this reports false when the library
  // refuses, as it does where no such connection exists.
  return snd_seq_disconnect_from(seq_, port_, client, port) >= 0;
}

void AlsaMidiInput::InputLoop() {
  std::vector<pollfd> fds;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const int n = snd_seq_poll_descriptors_count(seq_, POLLIN);
    // One slot more than the sequencer needs; the last is for the eventfd.
    fds.resize(size_t(n) + 1);
    snd_seq_poll_descriptors(seq_, fds.data(), unsigned(n), POLLIN);
  }
  fds.back() = {wakeFd_, POLLIN, 0};

  while (!stopping_.load()) {
    // Waits without a timeout, so only an event, the eventfd or a signal ends it. After a signal
    // the loop carries on and simply finds the queue empty if nothing came.
    if (poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) break;
    if (stopping_.load()) break;
    bool changed = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      snd_seq_event_t* ev = nullptr;
      // ev points into the library's own buffer and holds only until the next read, so each event
      // is fully handled within its pass.
      while (snd_seq_event_input(seq_, &ev) >= 0 && ev) {
        const auto type = snd_seq_event_type_t(ev->type);
        if (IsAlsaTopologyEvent(type)) {
          // Only a flag is set, so a device that announces a client and several ports in one batch
          // causes a single call to Changed.
          changed = true;
          continue;
        }
        if (type == SND_SEQ_EVENT_PORT_SUBSCRIBED || type == SND_SEQ_EVENT_PORT_UNSUBSCRIBED) {
          const snd_seq_connect_t& c = ev->data.connect;
          if (trace_ && c.dest.client == self_ && c.dest.port == port_)
            std::fprintf(stderr, "kvo: MIDI %d:%d %s \"Kvo midi in\"\n", c.sender.client, c.sender.port,
                         type == SND_SEQ_EVENT_PORT_SUBSCRIBED ? "connected to" : "disconnected from");
          continue;
        }
        if (ev->dest.port != port_) continue;
        // Two-byte messages leave the third byte at 0: program 5 on channel 0 is decoded from
        // 0xC0, 5, 0.
        uint8_t bytes[3] = {0, 0, 0};
        midi_event e;
        if (AlsaEventToBytes(*ev, bytes) > 0 && DecodeMidi(bytes[0], bytes[1], bytes[2], &e)) synth_.Post(e);
      }
    }
    // Called after mutex_ is released, so that the function may call Sources or Connect, which
    // lock it again.
    if (changed) Changed();
  }
}
