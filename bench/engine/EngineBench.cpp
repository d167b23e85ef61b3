// The renderer's cost per voice and sample on the compiled default expression, beside
// two floor loops measured in the same run, and the offline renderer's whole-process
// time.
//
// BM_Render/block/voices/phase: 1, 5 or 20 voices started together, in the attack
// (inside the key-down segments), the sustain (held past the last key-down point) or
// the release (inside the key-up ramps), through the kernel the CPU gets by default.
// Floor A: libm cos and sin of the double phases, the terrain, the filter and the sum.
// Floor B: floor A plus the four envelope values by the plain linear scan and the
// model's rates and radii, per voice and sample (what the renderer must at least do
// if it did it plainly).
//
// Printed after the runs: the table of ns per voice-sample with the ratio to floor B
// at the same block size, each kernel side by side, the add-on without a block entry
// point, voices at distinct times, the real-time headroom, and kvo-render for 20
// voices x 30 s.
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

// The compiled default expression (DefaultAddon.c).
extern "C" float r2rfun(float x, float y);
extern "C" void r2rfunblock(const float* x, const float* y, float* out, int n);

extern char** environ;

namespace {

constexpr int kVoices = 20;
constexpr double kRate = 44100.0;

void SetPoints(EnvData& env, std::initializer_list<EnvPoint> points) {
  env.DeleteAllPoints();
  for (const EnvPoint& p : points) env.AddPoint(new EnvPoint(p));
  env.ProduceCalcPts();
}

enum Phase { kAttack = 0, kSustain = 1, kRelease = 2 };
const char* const kPhaseNames[] = {"attack", "sustain", "release"};

struct Engine {
  // voices notes from note 40 up, all started in the same step; with staggered, each
  // voice 13.7 ms older than the one before (nothing shared between voices).
  Engine(int voiceCount, Phase played, bool block = true, bool staggered = false, int32_t oversample = 1)
      : voices(voiceCount), phase(played) {
    synth.SetOversample(oversample);
    // Four points each, the key-down part long enough that the voices stay in it.
    SetPoints(dcxdt, {{0, false, 0.3f}, {2, false, -0.5f}, {5, false, 0.2f}, {0.5f, true, -0.1f}});
    SetPoints(dcydt, {{0, false, -0.2f}, {1.5f, false, 0.4f}, {6, false, 0}, {1, true, 0.3f}});
    SetPoints(ax, {{0, false, 0}, {0.5f, false, 1}, {4, false, 0.6f}, {0.8f, true, 0}});
    SetPoints(ay, {{0, false, 0.2f}, {1, false, 0.9f}, {5, false, 0.5f}, {1.2f, true, 0.1f}});
    params.dcxdt.env = 0.01f;  // keep the centre near the origin for the whole run
    params.dcydt.env = 0.01f;
    synth.SetFunction(r2rfun, block ? r2rfunblock : nullptr);
    synth.SetGain(0.25f);
    synth.SetVoiceLimit(kVoices);
    for (int n = 0; n < voices; ++n) synth.NoteOn(0, uint8_t(40 + 2 * n), 100);
    synth.Render(nullptr, 0);
    if (staggered)
      for (int n = 0; n < voices; ++n) synth.Table().slot[n].time = 0.5 + 0.0137 * n;
    if (phase == kSustain) {
      for (voice& v : synth.Table().slot) v.time = v.time + 7.0;  // past every key-down point
    } else if (phase == kRelease) {
      // 0.1 s rounded to whole steps of the renderer's grid: a block of 16 then stays one
      // step, as in the other phases, rather than two parts of two steps (each part pays
      // the per-part set-up of every voice).
      std::vector<float> buffer(4416);
      synth.Render(buffer.data(), uint32_t(buffer.size()));
      for (int n = 0; n < voices; ++n) synth.NoteOff(0, uint8_t(40 + 2 * n));
      synth.Render(nullptr, 0);
    }
  }
  // Keeps a long benchmark inside its phase: the attack inside the key-down segments,
  // the release inside the key-up ramps (which end at 0.5 s at the earliest).
  double Span() const { return phase == kAttack ? 4.0 : phase == kRelease ? 0.45 : 1e9; }
  void Rewind(bool staggered) {
    int n = 0;
    for (voice& v : synth.Table().slot) {
      if (phase != kSustain) v.time = staggered && phase == kAttack ? 0.5 + 0.0137 * n : 0.0;
      ++n;
    }
  }
  int voices;
  Phase phase;
  Synth synth;
  EnvData& dcxdt = synth.Envelope(0);
  EnvData& dcydt = synth.Envelope(1);
  EnvData& ax = synth.Envelope(2);
  EnvData& ay = synth.Envelope(3);
  sound_param& params = synth.Params();
};

void RenderLoop(benchmark::State& state, Engine& engine, uint32_t block, bool staggered) {
  std::vector<float> buffer(block);
  int64_t frames = 0;
  const int64_t span = int64_t(std::min(engine.Span(), 1e6) * kRate);
  for (auto _ : state) {
    engine.synth.Render(buffer.data(), block);
    benchmark::DoNotOptimize(buffer.data());
    frames += block;
    if (frames > span) {
      state.PauseTiming();
      engine.Rewind(staggered);
      frames = 0;
      state.ResumeTiming();
    }
  }
  if (engine.synth.Table().CountActive() != engine.voices) state.SkipWithError("voices were lost");
  state.counters["voice_samples"] = benchmark::Counter(
      double(block) * engine.voices, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Args: block, voices, phase.
void BM_Render(benchmark::State& state) {
  Engine engine(int(state.range(1)), Phase(state.range(2)));
  state.SetLabel(RenderKernelName(engine.synth.RenderKernel()));
  RenderLoop(state, engine, uint32_t(state.range(0)), false);
}
BENCHMARK(BM_Render)->ArgsProduct({{16, 256}, {1, 5, 20}, {kAttack, kSustain, kRelease}});

// 20 voices in the attack in blocks of 16 that straddle the renderer's step grid (10
// frames rendered first): every block is two parts of two steps, and each part pays
// the per-part set-up of every voice, as where events or a host's periods cut steps.
void BM_RenderAcrossSteps(benchmark::State& state) {
  Engine engine(kVoices, kAttack);
  std::vector<float> preroll(10);
  engine.synth.Render(preroll.data(), uint32_t(preroll.size()));
  state.SetLabel(RenderKernelName(engine.synth.RenderKernel()));
  RenderLoop(state, engine, 16, false);
}
BENCHMARK(BM_RenderAcrossSteps);

// 20 voices at block 16 in the attack through each kernel this CPU has (arg: kernel).
void BM_RenderKernel(benchmark::State& state) {
  Engine engine(kVoices, kAttack);
  if (!engine.synth.SetRenderKernel(render_kernel(state.range(0)))) {
    state.SkipWithError("not on this CPU");
    return;
  }
  state.SetLabel(RenderKernelName(engine.synth.RenderKernel()));
  RenderLoop(state, engine, 16, false);
}
BENCHMARK(BM_RenderKernel)->Arg(0)->Arg(1)->Arg(2);

// An add-on without the block entry point: one call per voice and sample.
void BM_RenderPerSampleTerrain(benchmark::State& state) {
  Engine engine(kVoices, kAttack, false);
  RenderLoop(state, engine, 16, false);
}
BENCHMARK(BM_RenderPerSampleTerrain);

// 20 voices in the attack rendered at 1, 2 and 4 times the rate and decimated (arg: the
// factor), in blocks of 256: the cost per output voice-sample. Goals: 2x at most 2.1
// times 1x, and at most 8 ns.
void BM_RenderOversampled(benchmark::State& state) {
  Engine engine(kVoices, kAttack, true, false, int32_t(state.range(0)));
  state.SetLabel(RenderKernelName(engine.synth.RenderKernel()));
  RenderLoop(state, engine, 256, false);
}
BENCHMARK(BM_RenderOversampled)->Arg(1)->Arg(2)->Arg(4);

// Voices at twenty different times: every envelope evaluated for each voice.
void BM_RenderStaggered(benchmark::State& state) {
  Engine engine(kVoices, kAttack, true, true);
  RenderLoop(state, engine, 16, true);
}
BENCHMARK(BM_RenderStaggered);

// Voices at different times, few to many, through each kernel (args: kernel, voices):
// whichever kernel is chosen must be no slower than the portable one at any count.
void BM_RenderVoiceCount(benchmark::State& state) {
  Engine engine(int(state.range(1)), kAttack, true, true);
  if (!engine.synth.SetRenderKernel(render_kernel(state.range(0)))) {
    state.SkipWithError("not on this CPU");
    return;
  }
  state.SetLabel(RenderKernelName(engine.synth.RenderKernel()));
  RenderLoop(state, engine, 16, true);
}
BENCHMARK(BM_RenderVoiceCount)->ArgsProduct({{0, 2}, {1, 2, 3, 4, 5, 6, 8}});

// The floor: orbit point from libm cos and sin of the double phases, the terrain,
// the two-pole filter and the sum; no envelopes, no parameters, no bookkeeping.
struct FloorVoice {
  double phasex, phasey, incx, incy, cx, cy;
  float ax, ay, pole1, pole2, mix, state1, state2;
};

// Voice i of the floors: its key's phasor increments, a fixed orbit, and the filter
// poles of its frequency.
FloorVoice FloorVoiceFor(int i) {
  const double freq = 440.0 * std::pow(2.0, (40 + 2 * i - 69) / 12.0);
  const float k = float(std::log(2.0) * freq / kRate);
  const float p1 = std::exp(-k), p2 = std::exp(-2 * k);
  return {0,
          0,
          6.28318530718 * freq / kRate,
          6.28318530718 * freq / kRate,
          0.1,
          -0.1,
          0.8f,
          0.6f,
          p1,
          p2,
          (1 - p1) * (1 - p2) / (p1 - p2),
          0,
          0};
}

void BM_FloorLoop(benchmark::State& state) {
  const uint32_t block = uint32_t(state.range(0));
  FloorVoice v[kVoices];
  for (int i = 0; i < kVoices; ++i) v[i] = FloorVoiceFor(i);
  terrain_function terrain = r2rfun;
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
  state.counters["voice_samples"] = benchmark::Counter(
      double(block) * kVoices, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FloorLoop)->Arg(16)->Arg(256);

// Floor B: floor A with the four envelopes read by the plain scan (Value) and the
// model's rates and radii, for voices in the attack.
void BM_FloorB(benchmark::State& state) {
  const uint32_t block = uint32_t(state.range(0));
  Engine engine(1, kAttack);  // its envelopes
  const EnvData* envs[4] = {&engine.dcxdt, &engine.dcydt, &engine.ax, &engine.ay};
  FloorVoice v[kVoices];
  double time[kVoices];
  for (int i = 0; i < kVoices; ++i) {
    v[i] = FloorVoiceFor(i);
    time[i] = 0;
  }
  terrain_function terrain = r2rfun;
  benchmark::DoNotOptimize(terrain);
  const double dt = 1.0 / kRate;
  std::vector<float> buffer(block);
  int64_t frames = 0;
  for (auto _ : state) {
    for (uint32_t s = 0; s < block; ++s) {
      float sum = 0;
      for (int i = 0; i < kVoices; ++i) {
        FloorVoice& w = v[i];
        const float t = float(time[i]);
        const float rateX = envs[0]->Value(t, false, 0) * 0.01f + 0.0f;
        const float rateY = envs[1]->Value(t, false, 0) * 0.01f + 0.0f;
        const float rx = envs[2]->Value(t, false, 0) * w.ax;
        const float ry = envs[3]->Value(t, false, 0) * w.ay;
        const float x = float(rx * std::cos(w.phasex) + w.cx);
        const float y = float(ry * std::sin(w.phasey) + w.cy);
        const float X = terrain(x, y);
        w.state1 = X + w.pole1 * w.state1;
        w.state2 = X + w.pole2 * w.state2;
        sum += X - w.mix * (w.state1 - w.state2);
        w.cx += dt * rateX;
        w.cy += dt * rateY;
        w.phasex += w.incx;
        w.phasey += w.incy;
        time[i] += dt;
      }
      buffer[s] = sum * 0.25f;
    }
    benchmark::DoNotOptimize(buffer.data());
    frames += block;
    if (frames > int64_t(4 * kRate)) {
      for (double& t : time) t = 0;
      frames = 0;
    }
  }
  state.counters["voice_samples"] = benchmark::Counter(
      double(block) * kVoices, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FloorB)->Arg(16)->Arg(256);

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
  std::printf("\nkernel in use: %s (the best this CPU has; KVO_RENDER_KERNEL picks another)\n",
              RenderKernelName(DefaultRenderKernel()));
  std::printf("ns per voice-sample on the compiled default expression, and the ratio to floor B at the same block\n");
  for (int block : {16, 256}) {
    const std::string fb = "BM_FloorB/" + std::to_string(block);
    const std::string fa = "BM_FloorLoop/" + std::to_string(block);
    if (!m.count(fb)) continue;
    std::printf("block %3d (floor A %.2f ns, floor B %.2f ns):\n", block, m.count(fa) ? m[fa] : 0.0, m[fb]);
    for (int voices : {1, 5, 20}) {
      std::printf("  %2d voices:", voices);
      for (int phase : {kAttack, kSustain, kRelease}) {
        const std::string r =
            "BM_Render/" + std::to_string(block) + "/" + std::to_string(voices) + "/" + std::to_string(phase);
        if (m.count(r)) std::printf("  %s %6.2f ns (%.3f)", kPhaseNames[phase], m[r], m[r] / m[fb]);
      }
      std::printf("\n");
    }
  }
  for (int k = 0; k < 3; ++k) {
    const std::string r = "BM_RenderKernel/" + std::to_string(k);
    if (m.count(r) && m.count("BM_FloorB/16"))
      std::printf("kernel %-8s 20 voices, block 16, attack: %.2f ns (%.3f of floor B)\n",
                  RenderKernelName(render_kernel(k)), m[r], m[r] / m["BM_FloorB/16"]);
  }
  if (m.count("BM_RenderPerSampleTerrain"))
    std::printf("add-on without a block entry point, 20 voices, block 16, attack: %.2f ns\n",
                m["BM_RenderPerSampleTerrain"]);
  if (m.count("BM_RenderStaggered"))
    std::printf("20 voices at distinct times, block 16, attack: %.2f ns\n", m["BM_RenderStaggered"]);
  const std::string r16 = "BM_Render/16/20/0";
  if (m.count(r16))
    std::printf("real-time headroom, 20 voices in 16-frame blocks at 44100 Hz: %.1fx\n",
                1e9 / (m[r16] * kVoices * kRate));
  if (reporter.renderSeconds > 0)
    std::printf("kvo-render, 20 voices x 30 s, whole process: %.3f s\n", reporter.renderSeconds);
  benchmark::Shutdown();
  return 0;
}
