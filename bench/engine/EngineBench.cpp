// The renderer's cost per voice and sample, beside a floor loop that does only the
// arithmetic the model names, and the offline renderer's whole-process time.
//
// Printed after the runs: ns per voice-sample of each, the ratio renderer / floor at
// the same block size, the real-time headroom of 20 voices in 16-frame blocks, and the
// time kvo-render takes for 20 voices x 30 s.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "engine/EnvData.h"
#include "engine/Synth.h"

extern char** environ;

namespace {

constexpr int kVoices = 20;
constexpr double kRate = 44100.0;

void SetPoints(EnvData& env, std::initializer_list<EnvPoint> points) {
  env.DeleteAllPoints();
  for (const EnvPoint& p : points) env.AddPoint(new EnvPoint(p));
  env.ProduceCalcPts();
}

struct Engine {
  Engine() {
    // Four points each, the key-down part long enough that the voices stay in it.
    SetPoints(dcxdt, {{0, false, 0.3f}, {2, false, -0.5f}, {5, false, 0.2f}, {0.5f, true, -0.1f}});
    SetPoints(dcydt, {{0, false, -0.2f}, {1.5f, false, 0.4f}, {6, false, 0}, {1, true, 0.3f}});
    SetPoints(ax, {{0, false, 0}, {0.5f, false, 1}, {4, false, 0.6f}, {0.8f, true, 0}});
    SetPoints(ay, {{0, false, 0.2f}, {1, false, 0.9f}, {5, false, 0.5f}, {1.2f, true, 0.1f}});
    params.dcxdt.env = 0.01f;  // keep the centre near the origin for the whole run
    params.dcydt.env = 0.01f;
    synth.SetGain(0.25f);
    synth.SetVoiceLimit(kVoices);
    for (int n = 0; n < kVoices; ++n) synth.NoteOn(0, uint8_t(40 + 2 * n), 100);
    synth.Render(nullptr, 0);
  }
  // Restart every voice's time so a long benchmark stays inside the envelopes.
  void Rewind() {
    for (voice& v : synth.Table().slot) v.time = 0.0;
  }
  Synth synth;
  EnvData& dcxdt = synth.Envelope(0);
  EnvData& dcydt = synth.Envelope(1);
  EnvData& ax = synth.Envelope(2);
  EnvData& ay = synth.Envelope(3);
  sound_param& params = synth.Params();
};

void BM_Render(benchmark::State& state) {
  Engine engine;
  const uint32_t block = uint32_t(state.range(0));
  std::vector<float> buffer(block);
  int64_t frames = 0;
  for (auto _ : state) {
    engine.synth.Render(buffer.data(), block);
    benchmark::DoNotOptimize(buffer.data());
    frames += block;
    if (frames > int64_t(4 * kRate)) {
      state.PauseTiming();
      engine.Rewind();
      frames = 0;
      state.ResumeTiming();
    }
  }
  if (engine.synth.Table().CountActive() != kVoices) state.SkipWithError("voices were lost");
  state.counters["voice_samples"] = benchmark::Counter(double(block) * kVoices, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Render)->Arg(16)->Arg(256);

// The floor: orbit point from libm cos and sin of the double phases, the terrain,
// the two-pole filter and the sum; no envelopes, no parameters, no bookkeeping.
struct FloorVoice {
  double phasex, phasey, incx, incy, cx, cy;
  float ax, ay, pole1, pole2, mix, state1, state2;
};

void BM_FloorLoop(benchmark::State& state) {
  const uint32_t block = uint32_t(state.range(0));
  FloorVoice v[kVoices];
  for (int i = 0; i < kVoices; ++i) {
    const double freq = 440.0 * std::pow(2.0, (40 + 2 * i - 69) / 12.0);
    const float k = float(std::log(2.0) * freq / kRate);
    const float p1 = std::exp(-k), p2 = std::exp(-2 * k);
    v[i] = {0, 0, 6.28318530718 * freq / kRate, 6.28318530718 * freq / kRate, 0.1, -0.1, 0.8f, 0.6f, p1, p2,
            (1 - p1) * (1 - p2) / (p1 - p2), 0, 0};
  }
  terrain_function terrain = dummyfunction;
  benchmark::DoNotOptimize(terrain);
  std::vector<float> buffer(block);
  for (auto _ : state) {
    for (uint32_t s = 0; s < block; ++s) {
      float sum = 0;
      for (FloorVoice& w : v) {
        const float x = float(w.ax * std::cos(w.phasex) + w.cx);
        const float y = float(w.ay * std::sin(w.phasey) + w.cy);
        const float X = terrain(x, y);
        w.state1 = X + w.pole1 * w.state1;
        w.state2 = X + w.pole2 * w.state2;
        sum += X - w.mix * (w.state1 - w.state2);
        w.phasex += w.incx;
        w.phasey += w.incy;
      }
      buffer[s] = sum * 0.25f;
    }
    benchmark::DoNotOptimize(buffer.data());
  }
  state.counters["voice_samples"] = benchmark::Counter(double(block) * kVoices, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FloorLoop)->Arg(16)->Arg(256);

// kvo-render as a user runs it: 20 voices for 30 s from an event file.
void BM_KvoRenderProcess(benchmark::State& state) {
  const std::string dir = std::string(P_tmpdir) + "/";
  const std::string events = dir + "kvo-bench-events-" + std::to_string(getpid()) + ".txt";
  const std::string wav = dir + "kvo-bench-" + std::to_string(getpid()) + ".wav";
  {
    std::ofstream out(events);
    for (int n = 0; n < kVoices; ++n) out << "0 on 0 " << 40 + 2 * n << " 100\n";
  }
  std::vector<std::string> args = {KVO_RENDER_PATH, "--events", events, "--voices", "20", "--seconds", "30", "-o", wav};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    pid_t pid;
    int status = -1;
    if (posix_spawn(&pid, KVO_RENDER_PATH, nullptr, nullptr, argv.data(), environ) == 0) waitpid(pid, &status, 0);
    const auto end = std::chrono::steady_clock::now();
    if (status != 0) {
      state.SkipWithError("kvo-render failed");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
  unlink(events.c_str());
  unlink(wav.c_str());
}
BENCHMARK(BM_KvoRenderProcess)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// Collects the per-voice-sample figures to print the ratio and the headroom.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      // With repetitions, the means stand for the runs.
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "mean") continue;
      const std::string name = r.run_name.str();
      auto it = r.counters.find("voice_samples");
      if (it != r.counters.end()) perVoiceSample[name] = it->second.value * 1e9;
      if (name.find("KvoRenderProcess") != std::string::npos) renderSeconds = r.GetAdjustedRealTime() / 1e3;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> perVoiceSample;
  double renderSeconds = 0;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto& m = reporter.perVoiceSample;
  std::printf("\n");
  for (int block : {16, 256}) {
    const std::string r = "BM_Render/" + std::to_string(block);
    const std::string f = "BM_FloorLoop/" + std::to_string(block);
    if (m.count(r) && m.count(f))
      std::printf("block %3d: renderer %.2f ns/voice-sample, floor %.2f ns/voice-sample, ratio %.3f\n", block, m[r],
                  m[f], m[r] / m[f]);
  }
  if (m.count("BM_Render/16"))
    std::printf("real-time headroom, 20 voices in 16-frame blocks at 44100 Hz: %.1fx\n",
                1e9 / (m["BM_Render/16"] * kVoices * kRate));
  if (reporter.renderSeconds > 0)
    std::printf("kvo-render, 20 voices x 30 s, whole process: %.3f s\n", reporter.renderSeconds);
  benchmark::Shutdown();
  return 0;
}
