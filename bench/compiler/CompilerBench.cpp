// How long the user waits after Enter, and what a compiled terrain costs the
// renderer compared with the built-in one.
#include <benchmark/benchmark.h>

#include <string>

#include "compiler/AddonCompiler.h"
#include "tests/compiler/RenderRig.h"
#include "tests/compiler/TestAppDirectory.h"

namespace {

const char kDefaultExpression[] = "(5*(x*y*y-y*x*x)-3*(x-y))/((1+x*x+y*y)*(1+x*x+y*y))";

// 20 voices, 512-frame buffers.
void RenderWith(benchmark::State& state, terrain_function terrain) {
  RenderRig rig(20);
  // Both benchmarks come through here, so they differ only in the terrain passed in, here as the
  // per-sample function alone.
  rig.synth.SetFunction(terrain);
  float buffer[512];
  for (auto _ : state) {
    rig.synth.Render(buffer, 512);
    benchmark::DoNotOptimize(buffer);
  }
  // Items are output frames, not voice-samples: 10 iterations count 5120, however many voices are
  // mixed into them.
  state.SetItemsProcessed(state.iterations() * 512);
  state.counters["voices"] = rig.synth.CountVox();
}

void BM_RenderDummyFunction(benchmark::State& state) { RenderWith(state, dummyfunction); }
BENCHMARK(BM_RenderDummyFunction)->Unit(benchmark::kMicrosecond);

void BM_RenderCompiledDefault(benchmark::State& state) {
  TestAppDirectory app(ShippedTemplate());
  RecordingHost recorder(app.Path());
  AddonCompiler installer(&recorder);
  // Compiled before RenderWith enters its timed loop, so the compile time stays out of the figure.
  // The recorder then holds the function to render, and app, recorder and installer all outlive
  // the rendering.
  if (installer.Compile(kDefaultExpression) != B_OK) {
    state.SkipWithError("compile failed");
    return;
  }
  RenderWith(state, recorder.producerFunction);
}
BENCHMARK(BM_RenderCompiledDefault)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
