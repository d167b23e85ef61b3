// A small JACK client of the tests: records one input port into a
// preallocated buffer on the process thread.
#pragma once

#include <jack/jack.h>

#include <atomic>
#include <string>
#include <vector>

class JackRecorder {
 public:
  JackRecorder(const char* name, size_t frames) : data_(frames) {
    client_ = jack_client_open(name, JackNoStartServer, nullptr);
    if (!client_) return;
    port_ = jack_port_register(client_, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    jack_set_process_callback(client_, Process, this);
    if (!port_ || jack_activate(client_) != 0) {
      jack_client_close(client_);
      client_ = nullptr;
    }
  }
  ~JackRecorder() {
    if (client_) {
      jack_deactivate(client_);
      jack_client_close(client_);
    }
  }
  bool Ok() const { return client_ != nullptr; }
  bool ConnectFrom(const char* port) {
    return client_ && jack_connect(client_, port, jack_port_name(port_)) == 0;
  }
  void Record() { recording_.store(true); }
  size_t Recorded() const { return written_.load(std::memory_order_acquire); }
  // Valid up to Recorded() once recording has finished (or for the part
  // already written).
  const std::vector<float>& Data() const { return data_; }
  jack_client_t* Client() const { return client_; }

 private:
  static int Process(jack_nframes_t n, void* arg) {
    auto* r = static_cast<JackRecorder*>(arg);
    if (!r->recording_.load()) return 0;
    const float* in = static_cast<const float*>(jack_port_get_buffer(r->port_, n));
    size_t w = r->written_.load(std::memory_order_relaxed);
    w = Copy(in, n, r->data_.data(), w, r->data_.size());
    r->written_.store(w, std::memory_order_release);
    return 0;
  }
  // The port buffer was written by another client's process thread (ours, in
  // this process); libjack orders the two through its graph, which the thread
  // sanitizer cannot see, so this one read is not instrumented.
  __attribute__((no_sanitize("thread"))) static size_t Copy(const float* in, jack_nframes_t n, float* out,
                                                            size_t w, size_t size) {
    for (jack_nframes_t i = 0; i < n && w < size; i++) out[w++] = in[i];
    return w;
  }
  jack_client_t* client_ = nullptr;
  jack_port_t* port_ = nullptr;
  std::vector<float> data_;
  std::atomic<bool> recording_{false};
  std::atomic<size_t> written_{0};
};
