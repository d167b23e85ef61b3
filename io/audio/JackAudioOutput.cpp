/*
 * Runs the synth as a JACK client: the server's process thread asks for a period, MIDI waiting on
 * the input port is decoded into a fixed array, and the synth renders straight into the port's
 * buffer. The window thread opens, starts, stops and destroys the device, while JACK's own threads
 * report late periods, graph changes and shutdown. The two sides share atomics instead of locks:
 * the process and notification threads raise a flag around their work, and the window thread
 * withdraws what they use, then waits for the flag to drop. A device is opened silent, and sounds
 * only after Start.
 */
#include "io/audio/JackAudioOutput.h"

#include <jack/midiport.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

// libjack writes to standard error when no server answers; with "auto" that is the
// normal case, so its words go out only when KVO_TRACE asks for them.
void Quiet(const char* text) {
  // Asked once, at the first message; later messages reuse the answer.
  static const bool trace = TraceEnabled();
  if (trace) std::fprintf(stderr, "jack: %s\n", text);
}

}  // namespace

std::unique_ptr<JackAudioOutput> JackAudioOutput::Open(Synth& synth, const std::string& clientName,
                                                       std::string* error) {
  // Both handlers go in before the client is opened, because a failed open is what makes libjack
  // write.
  jack_set_error_function(Quiet);
  jack_set_info_function(Quiet);
  jack_status_t status;
  jack_client_t* client = jack_client_open(clientName.c_str(), JackNoStartServer, &status);
  if (!client) {
    if (error) *error = "no JACK server is running (kvo never starts one)";
    return nullptr;
  }
  jack_port_t* port = jack_port_register(client, "Kvo audio out", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
  if (!port) {
    jack_client_close(client);
    if (error) *error = "JACK refused the port \"Kvo audio out\"";
    return nullptr;
  }
  // From here the object owns the client, which is why the port failure above closes it by hand.
  // The callbacks keep its raw address; returning the unique_ptr moves only the pointer, so that
  // address stays valid.
  std::unique_ptr<JackAudioOutput> d(new JackAudioOutput(synth, client, port));
  // Every callback is set before the client is activated, as JACK requires.
  jack_set_process_callback(client, Process, d.get());
  jack_set_xrun_callback(client, Xrun, d.get());
  jack_on_info_shutdown(client, Shutdown, d.get());
  jack_set_port_registration_callback(client, PortRegistration, d.get());
  jack_set_port_connect_callback(client, PortConnect, d.get());
  jack_set_latency_callback(client, Latency, d.get());
  // Process may run as soon as this succeeds, and writes silence until Start sets running_.
  if (jack_activate(client) != 0) {
    if (error) *error = "JACK did not activate the client";
    return nullptr;  // the destructor closes the client
  }
  // Heard where the user expects it: the first two physical outputs.
  if (const char** ports =
          jack_get_ports(client, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsPhysical | JackPortIsInput)) {
    // The list ends with a null pointer, so a card with one output gives one connection. Refused
    // connections are not counted, and a count of 0 is what ConnectionProblem reports.
    for (int i = 0; ports[i] && i < 2; i++)
      if (jack_connect(client, jack_port_name(port), ports[i]) == 0) d->playbackPorts_++;
    jack_free(ports);
  }
  return d;
}

JackAudioOutput::JackAudioOutput(Synth& synth, jack_client_t* client, jack_port_t* port)
    : client_(client),
      port_(port),
      rate_(float(jack_get_sample_rate(client))),
      callback_(synth),
      monitor_(*this, callback_, true, [this] {
        // Recomputing makes JACK call Latency again, which is how a change in the synth's own
        // latency reaches the other clients.
        if (!gone_.load()) jack_recompute_total_latencies(client_);
      }) {
  // Gives PeriodFrames an answer before the first rendered cycle; Process then keeps it current.
  period_.store(jack_get_buffer_size(client));
}

JackAudioOutput::~JackAudioOutput() {
  Stop();
  // Comes before deactivation because its wait counts process cycles, which end once the client is
  // inactive.
  RemoveMidiInput();
  if (!gone_.load()) jack_deactivate(client_);
  jack_client_close(client_);
}

std::string JackAudioOutput::ConnectionProblem() const {
  // The patchbay can still connect the port; the user should know nothing will be heard.
  return playbackPorts_ == 0 ? "unable to get a free input to the mixer" : "";
}

uint32_t JackAudioOutput::LatencyFrames() const {
  if (gone_.load()) return 0;
  jack_latency_range_t range{0, 0};
  jack_port_get_latency_range(port_, JackPlaybackLatency, &range);
  return range.max;
}

void JackAudioOutput::Latency(jack_latency_callback_mode_t mode, void* arg) {
  auto* d = static_cast<JackAudioOutput*>(arg);
  if (mode != JackCaptureLatency) return;
  jack_latency_range_t range{0, 0};
  if (jack_port_t* midi = d->midiPort_.load(std::memory_order_acquire))
    jack_port_get_latency_range(midi, JackCaptureLatency, &range);
  // A MIDI input range of 0 to 256 frames and a synth latency of 32 give 32 to 288; without a MIDI
  // port both ends are 32.
  const uint32_t own = d->callback_.synth().LatencyFrames();
  range.min += own;
  range.max += own;
  jack_port_set_latency_range(d->port_, JackCaptureLatency, &range);
}

bool JackAudioOutput::RealTime() const {
  // Until the first render has noted its thread's policy, the server's own real-time setting
  // stands in.
  return callback_.PolicyKnown() ? callback_.RealTime() : jack_is_realtime(client_) != 0;
}

bool JackAudioOutput::Start() {
  if (gone_.load()) return false;
  if (running_.load()) return true;
  // The process callback renders nothing until running_ is set, so the rate may
  // change here.
  callback_.synth().SetFrameRate(rate_);
  running_.store(true, std::memory_order_seq_cst);
  monitor_.Start();
  return true;
}

void JackAudioOutput::Stop() {
  // The process thread raises inProcess_ and then reads running_; clearing running_
  // and then waiting while inProcess_ is up means no Render runs after this returns.
  running_.store(false, std::memory_order_seq_cst);
  while (inProcess_.load(std::memory_order_seq_cst) != 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
  monitor_.Stop();
}

int JackAudioOutput::Process(jack_nframes_t frames, void* arg) {
  auto* d = static_cast<JackAudioOutput*>(arg);
  // Raised before running_ is read, both sequentially consistent: either Stop sees this flag, or
  // this cycle sees running_ cleared. A weaker order could let both miss.
  d->inProcess_.store(1, std::memory_order_seq_cst);
  auto* out = static_cast<float*>(jack_port_get_buffer(d->port_, frames));
  if (!d->running_.load(std::memory_order_seq_cst)) {
    std::memset(out, 0, sizeof(float) * frames);
  } else {
    d->period_.store(frames, std::memory_order_relaxed);
    jack_port_t* midi = d->midiPort_.load(std::memory_order_acquire);
    const uint32_t n = midi ? d->ReadMidi(midi, frames) : 0;
    d->callback_.Render(out, frames, d->events_, n);
  }
  // Silent cycles count too, so WaitForCycles still works after Stop. With a single writer, a load
  // and a store are enough.
  d->cycles_.store(d->cycles_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
  d->inProcess_.store(0, std::memory_order_release);
  return 0;
}

uint32_t JackAudioOutput::ReadMidi(jack_port_t* midi, jack_nframes_t frames) {
  void* buffer = jack_port_get_buffer(midi, frames);
  const uint32_t count = jack_midi_get_event_count(buffer);
  uint32_t n = 0;
  uint64_t dropped = 0;
  for (uint32_t i = 0; i < count; i++) {
    jack_midi_event_t ev;
    if (jack_midi_event_get(&ev, buffer, i) != 0 || ev.size == 0) continue;
    // JACK delivers whole messages, in frame order; system messages are not played.
    const uint8_t status = ev.buffer[0];
    if (status < 0x80 || status >= 0xF0) continue;
    midi_event e;
    // Short messages get 0 for absent bytes: a program change has one data byte, so its second is
    // 0.
    if (!DecodeMidi(status, ev.size > 1 ? ev.buffer[1] : 0, ev.size > 2 ? ev.buffer[2] : 0, &e)) continue;
    // Tested after decoding, so only playable events count as dropped: of 600, 512 are kept and 88
    // counted.
    if (n == kMaxEvents) {
      dropped++;
      continue;
    }
    e.frame = ev.time;
    events_[n++] = e;
  }
  if (dropped) droppedMidi_.store(droppedMidi_.load(std::memory_order_relaxed) + dropped, std::memory_order_relaxed);
  return n;
}

int JackAudioOutput::Xrun(void* arg) {
  static_cast<JackAudioOutput*>(arg)->callback_.CountLate();
  return 0;
}

void JackAudioOutput::Shutdown(jack_status_t, const char* why, void* arg) {
  auto* d = static_cast<JackAudioOutput*>(arg);
  // The exchange lets the message appear once. The client is left for the destructor to close.
  if (!d->gone_.exchange(true))
    std::fprintf(stderr, "kvo: the JACK server went away (%s); audio output is silent\n", why ? why : "");
}

void JackAudioOutput::PortRegistration(jack_port_id_t, int, void* arg) {
  auto* d = static_cast<JackAudioOutput*>(arg);
  d->inListener_.store(1, std::memory_order_seq_cst);
  if (JackGraphListener* l = d->listener_.load(std::memory_order_seq_cst)) l->PortsChanged();
  d->inListener_.store(0, std::memory_order_release);
}

void JackAudioOutput::PortConnect(jack_port_id_t a, jack_port_id_t b, int connect, void* arg) {
  auto* d = static_cast<JackAudioOutput*>(arg);
  d->inListener_.store(1, std::memory_order_seq_cst);
  if (JackGraphListener* l = d->listener_.load(std::memory_order_seq_cst)) l->ConnectionChanged(a, b, connect != 0);
  d->inListener_.store(0, std::memory_order_release);
}

void JackAudioOutput::WaitForCycles(int cycles) {
  // From a count of 10 the wait ends at 12, past the cycle in flight and one more. The deadline
  // ends it if cycles stop coming.
  const uint64_t target = cycles_.load(std::memory_order_acquire) + uint64_t(cycles);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  while (cycles_.load(std::memory_order_acquire) < target && !gone_.load() &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::microseconds(500));
}

jack_port_t* JackAudioOutput::AddMidiInput(const char* portName, JackGraphListener* listener) {
  if (gone_.load() || midiPort_.load()) return nullptr;
  jack_port_t* port = jack_port_register(client_, portName, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
  if (!port) return nullptr;
  listener_.store(listener, std::memory_order_seq_cst);
  midiPort_.store(port, std::memory_order_release);
  return port;
}

void JackAudioOutput::RemoveMidiInput() {
  // Cleared before the wait, so a later notification finds no listener. Calling this from inside a
  // listener would wait on its own flag forever.
  listener_.store(nullptr, std::memory_order_seq_cst);
  while (inListener_.load(std::memory_order_seq_cst) != 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
  jack_port_t* port = midiPort_.exchange(nullptr, std::memory_order_acq_rel);
  if (!port) return;
  // A cycle that loaded the port before the exchange may still be reading it.
  WaitForCycles(2);
  if (!gone_.load()) jack_port_unregister(client_, port);
}
