/*
 * Feeds events from one JACK MIDI port to the synth, and lists and connects the MIDI outputs of
 * other clients. Open either adds the port to the audio output's client, handing over this object
 * with it, or makes a private client whose static callbacks forward here. With a private client,
 * Process decodes and posts the events itself. shared_ records which case holds, and the
 * destructor follows it to decide what has to be given back.
 */
#include "io/midi/JackMidiInput.h"

#include <jack/midiport.h>

#include <cstdio>

#include "engine/Synth.h"
#include "io/audio/OutputMonitor.h"

std::unique_ptr<JackMidiInput> JackMidiInput::Open(Synth& synth, AudioOutput* audio, const std::string& clientName,
                                                   std::string* error) {
  // A null audio or another kind of output gives a null cast, so both go on to a private client,
  // as does a JACK output whose server is gone.
  if (auto* jack = dynamic_cast<JackAudioOutput*>(audio); jack && !jack->ServerGone()) {
    std::unique_ptr<JackMidiInput> in(new JackMidiInput(synth, jack, jack->Client()));
    in->port_ = jack->AddMidiInput("Kvo midi in", in.get());
    if (!in->port_) {
      if (error) *error = "JACK refused the port \"Kvo midi in\"";
      return nullptr;
    }
    return in;
  }
  jack_client_t* client = jack_client_open(clientName.empty() ? "Kvo" : clientName.c_str(), JackNoStartServer, nullptr);
  if (!client) {
    if (error) *error = "no JACK server is running (kvo never starts one)";
    return nullptr;
  }
  std::unique_ptr<JackMidiInput> in(new JackMidiInput(synth, nullptr, client));
  in->port_ = jack_port_register(client, "Kvo midi in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
  if (!in->port_) {
    if (error) *error = "JACK refused the port \"Kvo midi in\"";
    return nullptr;  // the destructor closes the client
  }
  // JACK takes callbacks only before activation, and port_ is already set here, so Process never
  // runs without it. The raw pointer stays good after the return, because moving the unique_ptr
  // does not move the object.
  jack_set_process_callback(client, Process, in.get());
  jack_set_port_registration_callback(client, PortRegistration, in.get());
  jack_set_port_connect_callback(client, PortConnect, in.get());
  if (jack_activate(client) != 0) {
    if (error) *error = "JACK did not activate the MIDI client";
    return nullptr;
  }
  return in;
}

JackMidiInput::JackMidiInput(Synth& synth, JackAudioOutput* shared, jack_client_t* client)
    : synth_(synth), shared_(shared), client_(client), trace_(TraceEnabled()) {}

JackMidiInput::~JackMidiInput() {
  // A shared client belongs to the audio output, so only the port is given back and the client
  // stays open.
  if (shared_) {
    shared_->RemoveMidiInput();
  } else {
    // Deactivating returns once the process and notification callbacks are done.
    jack_deactivate(client_);
    jack_client_close(client_);
  }
}

int JackMidiInput::Process(jack_nframes_t frames, void* arg) {
  auto* in = static_cast<JackMidiInput*>(arg);
  void* buffer = jack_port_get_buffer(in->port_, frames);
  const uint32_t count = jack_midi_get_event_count(buffer);
  for (uint32_t i = 0; i < count; i++) {
    jack_midi_event_t ev;
    if (jack_midi_event_get(&ev, buffer, i) != 0 || ev.size == 0) continue;
    const uint8_t status = ev.buffer[0];
    // Only channel messages pass: 0x90 goes on to DecodeMidi, while a stray data byte such as 0x3C
    // or a clock byte 0xF8 is skipped.
    if (status < 0x80 || status >= 0xF0) continue;
    midi_event e;
    // Short messages are filled up with zeros: the two bytes C0 05 are decoded as C0, 05, 0.
    if (DecodeMidi(status, ev.size > 1 ? ev.buffer[1] : 0, ev.size > 2 ? ev.buffer[2] : 0, &e)) in->synth_.Post(e);
  }
  return 0;
}

void JackMidiInput::PortRegistration(jack_port_id_t, int, void* arg) {
  static_cast<JackMidiInput*>(arg)->PortsChanged();
}

void JackMidiInput::PortConnect(jack_port_id_t a, jack_port_id_t b, int connect, void* arg) {
  static_cast<JackMidiInput*>(arg)->ConnectionChanged(a, b, connect != 0);
}

void JackMidiInput::PortsChanged() {
  std::shared_ptr<std::function<void()>> f;
  {
    std::lock_guard<std::mutex> lock(changedMutex_);
    // The copied shared_ptr keeps the function alive if SetSourcesChanged replaces it during the
    // call. A call already under way may therefore still finish after the replacement.
    f = changed_;
  }
  if (f) (*f)();
}

void JackMidiInput::ConnectionChanged(jack_port_id_t a, jack_port_id_t b, bool connected) {
  if (!trace_) return;
  jack_port_t* pa = jack_port_by_id(client_, a);
  jack_port_t* pb = jack_port_by_id(client_, b);
  // JACK reports connections between any two ports, so pairs that do not include port_ are
  // dropped.
  if (!pa || !pb || (pa != port_ && pb != port_)) return;
  std::fprintf(stderr, "kvo: MIDI %s %s %s\n", jack_port_name(pa), connected ? "connected to" : "disconnected from",
               jack_port_name(pb));
}

void JackMidiInput::SetSourcesChanged(std::function<void()> changed) {
  auto next = changed ? std::make_shared<std::function<void()>>(std::move(changed)) : nullptr;
  std::lock_guard<std::mutex> lock(changedMutex_);
  changed_ = std::move(next);
}

std::vector<midi_source> JackMidiInput::Sources() {
  std::vector<midi_source> found;
  if (shared_ && shared_->ServerGone()) return found;
  if (const char** names = jack_get_ports(client_, nullptr, JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput)) {
    for (const char** n = names; *n; ++n) {
      jack_port_t* p = jack_port_by_name(client_, *n);
      // A port can vanish between the listing and this lookup, which then gives null.
      if (!p || jack_port_is_mine(client_, p)) continue;
      found.push_back({*n, *n});
    }
    jack_free(names);
  }
  return found;
}

bool JackMidiInput::Connect(const std::string& key) {
  const int err = jack_connect(client_, key.c_str(), jack_port_name(port_));
  // EEXIST means the two ports are already connected, so connecting twice succeeds both times.
  return err == 0 || err == EEXIST;
}

bool JackMidiInput::Disconnect(const std::string& key) {
  return jack_disconnect(client_, key.c_str(), jack_port_name(port_)) == 0;
}
