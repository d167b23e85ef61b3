// Figures of the audio output on JACK (dummy driver, 44100 Hz): the latency
// the node reports at periods of 64 and 256 frames against the device's own
// plus two of our buffers, and, with 20 voices held, late buffers and the CPU
// our process takes (the node's event thread and the JACK callback; the rest
// of the process sleeps). The run length is --kvo_seconds=N (default 10;
// --kvo_seconds=60 for the full figure).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "AudioDevices.h"
#include "AudioMixer.h"
#include "JackClient.h"
#include "JackServer.h"
#include "KvoMidiConsumer.h"
#include "KvoToneProducer.h"
#include "MediaRoster.h"
#include "ToneProducerSetup.h"
#include "UnitCircleSound.h"

namespace {

// Seconds that TwentyVoices sleeps; main may change it before the benchmarks run.
int gSeconds = 10;

// The whole chain for one measurement, from server to node. If the server or device fails, the
// constructor returns early with both pointers null and ok false, so callers test ok before
// touching node, consumer or link.
struct Rig {
  explicit Rig(int period) : server(period, 44100) {
    if (!server.Ready() || SelectAudioDevice("jack") != B_OK) return;
    consumer = new KvoMidiConsumer("Kvo midi in", sound.controllers, &sound.params, &voices);
    node = new KvoToneProducer(sound.controllers, &sound.params, &voices);
    ok = SetUpToneProducer(node, &link, StderrErrorAlert);
  }
  ~Rig() {
    // A node exists even when its set-up failed, so teardown depends on the pointer and not on ok.
    // The server is a member and is destroyed after this body, so it is still there while the
    // node, mixer and JACK client go.
    if (node) {
      TearDownToneProducer(node, &link, StderrErrorAlert);
      delete node;
    }
    delete consumer;
    BMediaRoster::Roster()->ShutDownAudioMixer();
    kvo::jack::Close();
    SetAudioDeviceOpener(nullptr);
  }
  JackServer server;
  UnitCircleSound sound;
  VoiceTable voices;
  KvoMidiConsumer* consumer = nullptr;
  KvoToneProducer* node = nullptr;
  tone_producer_link link;
  bool ok = false;
};

// User plus system time of all threads of this process, child processes excluded. Only the
// difference of two readings is useful.
double CpuSeconds() {
  rusage u;
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void ReportedLatency(benchmark::State& state) {
  if (!JackServer::Available()) {
    state.SkipWithError("jackd is not installed");
    return;
  }
  Rig rig(int(state.range(0)));
  if (!rig.ok) {
    state.SkipWithError("set-up on the dummy JACK server failed");
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the port's latency is known once connected
  bigtime_t latency = 0;
  for (auto _ : state) BMediaRoster::Roster()->GetLatencyFor(rig.link.producerNode, &latency);
  AudioDevice* device = BMediaRoster::Roster()->Mixer()->Device();
  // Four bytes count as one frame: a buffer_size of 256 gives 64 frames, about 1451 us at 44100
  // Hz.
  double buffer = double(rig.link.format.u.raw_audio.buffer_size / 4) * 1e6 / 44100.0;
  state.counters["node_latency_us"] = double(latency);
  state.counters["device_latency_us"] = double(device->Latency());
  state.counters["our_buffer_us"] = buffer;
  state.counters["target_us"] = double(device->Latency()) + 2 * buffer;
  state.counters["within_target"] = double(latency) <= double(device->Latency()) + 2 * buffer ? 1 : 0;
  state.counters["realtime_priority"] = rig.node->RealTimeGranted() ? 1 : 0;
}
// The counters are the result, not the timing, so one iteration per period is enough.
BENCHMARK(ReportedLatency)->Arg(64)->Arg(256)->Iterations(1)->Unit(benchmark::kMicrosecond)->UseRealTime();

void TwentyVoices(benchmark::State& state) {
  if (!JackServer::Available()) {
    state.SkipWithError("jackd is not installed");
    return;
  }
  Rig rig(64);
  if (!rig.ok) {
    state.SkipWithError("set-up on the dummy JACK server failed");
    return;
  }
  rig.consumer->ReduceToMaxVox(20);
  // Keys 48 to 67, with no note-off, so the notes stay held through the measurement.
  for (int i = 0; i < 20; i++) rig.consumer->NoteOn(0, uchar(48 + i), 100, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  AudioMixer* mixer = BMediaRoster::Roster()->Mixer();
  // Baselines are read after the pause, which keeps the start of the notes out of the figures.
  uint64 late0 = mixer->LateBuffers();
  double cpu0 = CpuSeconds();
  auto t0 = std::chrono::steady_clock::now();
  // Relies on Iterations(1): a second pass would double the sleep while the "seconds" counter
  // stayed the same.
  for (auto _ : state) std::this_thread::sleep_for(std::chrono::seconds(gSeconds));
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  state.counters["seconds"] = gSeconds;
  state.counters["late_buffers"] = double(mixer->LateBuffers() - late0);
  state.counters["voices_at_end"] = rig.consumer->CountVox();
  // Divides by measured time because a sleep can overrun; 0.5 s of CPU over 10 s gives 5 %.
  state.counters["cpu_percent_of_one_core"] = 100.0 * (CpuSeconds() - cpu0) / wall;
  state.counters["event_latency_us"] = double(rig.node->EventLatency());
}
BENCHMARK(TwentyVoices)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// Removes our own flag before the library parses the rest. Since kept never passes i, argv is
// compacted in place without losing an unread argument.
int main(int argc, char** argv) {
  int kept = 1;
  for (int i = 1; i < argc; i++) {
    // 14 is the length of the prefix; text that is not a number reads as 0 and is raised to 1
    // second.
    if (std::strncmp(argv[i], "--kvo_seconds=", 14) == 0) gSeconds = std::max(1, std::atoi(argv[i] + 14));
    else argv[kept++] = argv[i];
  }
  argc = kept;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
