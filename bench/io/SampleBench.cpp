// Loading a long sound as the sample terrain, and the cost of one terrain lookup.
#include <benchmark/benchmark.h>

#include <cmath>

#include "io/SampleLoader.h"
#include "engine/SampleTerrain.h"
#include "tests/io/SoundFixture.h"
#include "engine/Synth.h"
#include "engine/terrain.h"

namespace {

// One minute of 44.1 kHz stereo, 16-bit: a chord that differs between the channels.
const std::string& MinuteOfStereo() {
  static SoundFolder folder;
  static const std::string path = [] {
    std::vector<int16_t> lr(size_t(44100) * 60 * 2);
    for (size_t k = 0; k < lr.size() / 2; ++k) {
      double t = double(k) / 44100.0;
      lr[2 * k] = int16_t(12000 * std::sin(2 * M_PI * 220 * t));
      lr[2 * k + 1] = int16_t(12000 * std::sin(2 * M_PI * 330 * t));
    }
    return folder.Write("minute.wav", lr, 2);
  }();
  return path;
}

void BM_LoadMinuteStereo(benchmark::State& state) {
  const std::string& path = MinuteOfStereo();
  Synth synth;
  for (auto _ : state) {
    if (LoadSampleTerrain(path.c_str(), 0.0f, synth) != B_OK) state.SkipWithError("load failed");
  }
  state.counters["frames"] = double(int32(synth.Sample().Length()));
}
BENCHMARK(BM_LoadMinuteStereo)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true);

// Points of a 220 Hz orbit at 44.1 kHz drifting slowly outwards, as a voice reads them;
// computed beforehand so only the terrain lookup is timed.
template <terrain_function F>
void BM_Terrain(benchmark::State& state) {
  Synth synth;
  LoadSampleTerrain(MinuteOfStereo().c_str(), 220.0f, synth);
  const terrain_view terrain = terrain_view::Of(F, nullptr, synth.Sample());
  std::vector<float> xs(8192), ys(8192);
  for (size_t k = 0; k < xs.size(); ++k) {
    float radius = 2.5f + 0.1f * float(k) / float(xs.size());
    xs[k] = radius * std::cos(0.0314f * float(k));
    ys[k] = radius * std::sin(0.0314f * float(k));
  }
  size_t k = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(terrain.Value(xs[k], ys[k]));
    k = (k + 1) & (xs.size() - 1);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK_TEMPLATE(BM_Terrain, sampler2rfun);
BENCHMARK_TEMPLATE(BM_Terrain, dummyfunction);

}  // namespace

BENCHMARK_MAIN();
