// MIDI input delays: decoding, the hop to the consumer's input thread, and from a
// note's arrival on the JACK port "Kvo midi in" to the hook call, at JACK periods
// of 64 and 256 frames (a private jackd on the dummy driver, started and stopped here).
#include <benchmark/benchmark.h>
#include <jack/midiport.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "JackServer.h"
#ifdef KVO_MIDI_BENCH_AUDIO
#include "../../tests/midi/MidiAudioRig.h"
#endif
#include "JackClient.h"
#include "MidiBackends.h"
#include "MidiRoster.h"
#include "OS.h"

namespace {

void BM_DecodeNoteStream(benchmark::State& state) {
  uint8 bytes[3 * 1024];
  for (int i = 0; i < 1024; ++i) {
    bytes[3 * i] = uint8(0x90 | (i & 15));
    bytes[3 * i + 1] = uint8(i & 127);
    bytes[3 * i + 2] = uint8(i % 3 ? 100 : 0);
  }
  MidiDecoder d;
  MidiMessage m;
  for (auto _ : state) {
    int n = 0;
    for (uint8 b : bytes) n += d.Push(b, &m);
    benchmark::DoNotOptimize(n);
  }
  state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_DecodeNoteStream);

// Counts hooks and keeps the time of the last, for the waiting side.
class StampConsumer : public BMidiLocalConsumer {
 public:
  StampConsumer() : BMidiLocalConsumer("Kvo midi in") {}
  ~StampConsumer() override { StopInput(); }
  void NoteOn(uchar, uchar, uchar, bigtime_t t) override {
    eventTime.store(t);
    hookTime.store(system_time());
    count.fetch_add(1, std::memory_order_release);
  }
  std::atomic<int> count{0};
  std::atomic<bigtime_t> eventTime{0};
  std::atomic<bigtime_t> hookTime{0};
};

bool WaitForCount(const StampConsumer& c, int n) {
  const bigtime_t end = system_time() + 2000000;
  while (c.count.load(std::memory_order_acquire) < n)
    if (system_time() > end) return false;
  return true;
}

// From SprayNoteOn to the hook running on the consumer's input thread.
void BM_InProcessNoteToHook(benchmark::State& state) {
  auto* consumer = new StampConsumer;
  auto* producer = new BMidiLocalProducer("bench");
  producer->Connect(consumer);
  int sent = 0;
  for (auto _ : state) {
    const bigtime_t start = system_time();
    producer->SprayNoteOn(0, 60, 100);
    if (!WaitForCount(*consumer, ++sent)) {
      state.SkipWithError("hook never ran");
      break;
    }
    state.SetIterationTime((consumer->hookTime.load() - start) / 1e6);
  }
  producer->Release();
  consumer->Release();
}
BENCHMARK(BM_InProcessNoteToHook)->UseManualTime()->Unit(benchmark::kMicrosecond);

// A JACK client of the bench's own that plays one note-on (or note-off) whenever
// asked, at the first frame of a cycle.
struct NoteSource {
  jack_client_t* client = nullptr;
  jack_port_t* out = nullptr;
  std::atomic<int> request{0};  // 0 nothing, 0x90 note-on, 0x80 note-off

  static int Process(jack_nframes_t frames, void* arg) {
    auto* self = static_cast<NoteSource*>(arg);
    void* buf = jack_port_get_buffer(self->out, frames);
    jack_midi_clear_buffer(buf);
    if (int status = self->request.exchange(0, std::memory_order_acq_rel)) {
      const jack_midi_data_t note[] = {jack_midi_data_t(status), 69, 100};
      jack_midi_event_write(buf, 0, note, sizeof note);
    }
    return 0;
  }
  bool Open() {
    client = jack_client_open("kvo-bench-source", JackNoStartServer, nullptr);
    if (!client) return false;
    out = jack_port_register(client, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    jack_set_process_callback(client, &Process, this);
    return out && jack_activate(client) == 0;
  }
  ~NoteSource() {
    if (client) jack_client_close(client);
  }
};

// From the frame a note reaches "Kvo midi in" (JACK's stamp) to its hook call.
void BM_JackNoteToHook(benchmark::State& state) {
  JackServer server(int(state.range(0)));
  if (!server.why().empty()) {
    state.SkipWithError(server.why().c_str());
    return;
  }
  if (SelectMidiBackend("jack") != B_OK) {
    state.SkipWithError("JACK MIDI backend did not open");
    return;
  }
  auto* consumer = new StampConsumer;
  consumer->Register();
  {
    NoteSource source;
    if (!source.Open() || jack_connect(source.client, "kvo-bench-source:out", "Kvo:Kvo midi in")) {
      state.SkipWithError("could not connect the bench's note source");
    } else {
      int sent = 0;
      bigtime_t worst = 0;
      for (auto _ : state) {
        source.request.store(0x90);
        if (!WaitForCount(*consumer, ++sent)) {
          state.SkipWithError("note never reached the hook");
          break;
        }
        const bigtime_t d = consumer->hookTime.load() - consumer->eventTime.load();
        worst = std::max(worst, d);
        state.SetIterationTime(d / 1e6);
      }
      state.counters["worst_us"] = double(worst);
      state.counters["period_us"] = state.range(0) * 1e6 / 44100;
    }
  }
  consumer->Release();
  CloseMidiBackend();
  kvo::jack::Close();
}
BENCHMARK(BM_JackNoteToHook)
    ->Arg(64)
    ->Arg(256)
    ->Iterations(200)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

#ifdef KVO_MIDI_BENCH_AUDIO
// From the frame a note-on reaches "Kvo midi in" to the first frame of "Kvo audio
// out" that it changes, on the server's frame clock: the delay a player hears.
void BM_JackNoteToSound(benchmark::State& state) {
  const int period = int(state.range(0));
  JackServer server(period);
  if (!server.why().empty()) {
    state.SkipWithError(server.why().c_str());
    return;
  }
  {
    MidiAudioRig rig;
    std::string why = rig.Up();
    NoteSource source;
    const size_t capacity = size_t(44100 * 0.25 * double(state.max_iterations + 4));
    FrameRecorder rec("kvo-bench-rec", capacity);
    if (!why.empty() || !source.Open() || !rec.Ok() ||
        jack_connect(source.client, "kvo-bench-source:out", "Kvo:Kvo midi in") ||
        jack_connect(source.client, "kvo-bench-source:out", jack_port_name(jack_port_by_name(rec.Client(), "kvo-bench-rec:midi"))) ||
        !rec.Connect("Kvo:Kvo audio out", true)) {
      state.SkipWithError(why.empty() ? "could not connect the bench's clients" : why.c_str());
      return;
    }
    rec.Record();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    double worst = 0;
    size_t seen = 0;
    for (auto _ : state) {
      source.request.store(0x90);
      std::this_thread::sleep_for(std::chrono::milliseconds(120));
      source.request.store(0x80);
      std::this_thread::sleep_for(std::chrono::milliseconds(120));  // release and silence
      std::vector<FrameRecorder::MidiEvent> events = rec.Midi();
      if (events.size() < seen + 2 || rec.Full()) {
        state.SkipWithError("the note did not come back");
        break;
      }
      const long at = long(events[seen].frame) - long(rec.FirstFrame());
      const long offAt = long(events[seen + 1].frame) - long(rec.FirstFrame());
      seen += 2;
      const long sound = FirstAbove(rec.Audio(), at, offAt, 1e-3f);
      if (sound < 0) {
        state.SkipWithError("the note was not heard");
        break;
      }
      const double delay = (sound - at) / 44100.0;
      worst = std::max(worst, delay);
      state.SetIterationTime(delay);
    }
    state.counters["worst_us"] = worst * 1e6;
    state.counters["period_us"] = period * 1e6 / 44100;
  }
}
BENCHMARK(BM_JackNoteToSound)
    ->Arg(64)
    ->Arg(256)
    ->Iterations(20)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
#endif

}  // namespace

BENCHMARK_MAIN();
