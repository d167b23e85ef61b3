#include "JackClient.h"

#include <jack/types.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace kvo::jack {
namespace {

constexpr int kSlots = 16;

// One callback slot. `claimed` reserves it for one owner; `fn`/`arg` are
// published with release and read with acquire by the calling thread; `busy`
// is raised (seq_cst) around each call so removal can wait it out: the remover
// clears fn and then waits while busy, the caller raises busy and then reads
// fn, so one of the two always sees the other.
template <class Fn>
struct Slot {
  std::atomic<bool> claimed{false};
  std::atomic<void*> arg{nullptr};
  std::atomic<Fn> fn{nullptr};
  std::atomic<int> busy{0};
};

Slot<ProcessFunction> gProcess[kSlots];
Slot<ShutdownFunction> gShutdown[kSlots];

std::mutex gMutex;                        // guards gClient changes (non-real-time threads)
std::atomic<jack_client_t*> gClient{nullptr};
std::atomic<bool> gGone{false};

template <class Fn>
int AddSlot(Slot<Fn>* slots, Fn fn, void* arg) {
  if (fn == nullptr) return -1;
  for (int i = 0; i < kSlots; i++) {
    bool expected = false;
    if (slots[i].claimed.compare_exchange_strong(expected, true)) {
      slots[i].arg.store(arg, std::memory_order_relaxed);
      slots[i].fn.store(fn, std::memory_order_seq_cst);
      return i;
    }
  }
  return -1;
}

template <class Fn>
void RemoveSlot(Slot<Fn>* slots, int id) {
  if (id < 0 || id >= kSlots || !slots[id].claimed.load()) return;
  slots[id].fn.store(nullptr, std::memory_order_seq_cst);
  while (slots[id].busy.load(std::memory_order_seq_cst) != 0)
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  slots[id].arg.store(nullptr, std::memory_order_relaxed);
  slots[id].claimed.store(false);
}

int Process(jack_nframes_t frames, void*) {
  for (auto& s : gProcess) {
    s.busy.store(1, std::memory_order_seq_cst);
    ProcessFunction fn = s.fn.load(std::memory_order_seq_cst);
    if (fn) fn(frames, s.arg.load(std::memory_order_relaxed));
    s.busy.store(0, std::memory_order_release);
  }
  return 0;
}

void Shutdown(jack_status_t, const char*, void*) {
  gGone.store(true);
  for (auto& s : gShutdown) {
    s.busy.store(1, std::memory_order_seq_cst);
    ShutdownFunction fn = s.fn.load(std::memory_order_seq_cst);
    if (fn) fn(s.arg.load(std::memory_order_relaxed));
    s.busy.store(0, std::memory_order_release);
  }
}

// libjack writes to stderr when no server answers; in "auto" device selection
// that is the normal case, so its chatter goes only where KVO_TRACE asks.
void Quiet(const char* text) {
  static const bool trace = [] {
    const char* v = std::getenv("KVO_TRACE");
    return v && *v && std::strcmp(v, "0") != 0;
  }();
  if (trace) std::fprintf(stderr, "jack: %s\n", text);
}

}  // namespace

jack_client_t* Client(status_t* status) {
  std::lock_guard<std::mutex> lock(gMutex);
  jack_client_t* client = gClient.load();
  if (client && !gGone.load()) {
    if (status) *status = B_OK;
    return client;
  }
  if (client) {  // the server went away: stay closed until Close()
    if (status) *status = B_MEDIA_SYSTEM_FAILURE;
    return nullptr;
  }
  jack_set_error_function(Quiet);
  jack_set_info_function(Quiet);
  jack_status_t st;
  client = jack_client_open("Kvo", JackNoStartServer, &st);
  if (!client) {
    if (status) *status = B_MEDIA_SYSTEM_FAILURE;
    return nullptr;
  }
  gGone.store(false);
  jack_set_process_callback(client, Process, nullptr);
  jack_on_info_shutdown(client, Shutdown, nullptr);
  if (jack_activate(client) != 0) {
    jack_client_close(client);
    if (status) *status = B_MEDIA_SYSTEM_FAILURE;
    return nullptr;
  }
  gClient.store(client);
  if (status) *status = B_OK;
  return client;
}

bool ServerGone() { return gGone.load(); }

int AddProcessCallback(ProcessFunction fn, void* arg) { return AddSlot(gProcess, fn, arg); }
void RemoveProcessCallback(int id) { RemoveSlot(gProcess, id); }
int AddShutdownCallback(ShutdownFunction fn, void* arg) { return AddSlot(gShutdown, fn, arg); }
void RemoveShutdownCallback(int id) { RemoveSlot(gShutdown, id); }

void Close() {
  std::lock_guard<std::mutex> lock(gMutex);
  jack_client_t* client = gClient.exchange(nullptr);
  if (!client) return;
  if (!gGone.load()) jack_deactivate(client);
  jack_client_close(client);
  gGone.store(false);
}

}  // namespace kvo::jack
