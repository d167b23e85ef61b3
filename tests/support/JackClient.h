// Opening and closing the tests' own JACK clients on a server that is already running.
#pragma once

#include <jack/jack.h>

#include <cstddef>
#include <initializer_list>

struct test_port {
  jack_port_t** port;  // where the registered port goes
  const char* name;
  const char* type;  // JACK_DEFAULT_AUDIO_TYPE or JACK_DEFAULT_MIDI_TYPE
  unsigned long flags;
};

// The client named name (never starting a server), its ports registered and process
// set, activated; null, with nothing left open, when any of that fails.
inline jack_client_t* OpenTestClient(const char* name, std::initializer_list<test_port> ports,
                                     JackProcessCallback process, void* arg) {
  jack_client_t* client = jack_client_open(name, JackNoStartServer, nullptr);
  if (!client) return nullptr;
  bool ok = true;
  for (const test_port& p : ports) ok = (*p.port = jack_port_register(client, p.name, p.type, p.flags, 0)) && ok;
  if (!ok || jack_set_process_callback(client, process, arg) != 0 || jack_activate(client) != 0) {
    jack_client_close(client);
    return nullptr;
  }
  return client;
}

// Appends up to n samples of an audio input port's buffer to out[w..size): the new w.
// The buffer was written on another client's process thread; libjack orders the two
// through its graph, which the thread sanitizer cannot see.
__attribute__((no_sanitize("thread"))) inline size_t CopyPortAudio(const float* in, jack_nframes_t n, float* out,
                                                                   size_t w, size_t size) {
  for (jack_nframes_t i = 0; i < n && w < size; i++) out[w++] = in[i];
  return w;
}

// Deactivates and closes what OpenTestClient opened; null is nothing to close.
inline void CloseTestClient(jack_client_t* client) {
  if (!client) return;
  jack_deactivate(client);
  jack_client_close(client);
}
