// What a compiled terrain costs the renderer compared with the built-in one.
#include <benchmark/benchmark.h>

#include <string>

#include "compiler/AddonCompiler.h"
#include "engine/terrain.h"
#include "tests/compiler/TestAppDirectory.h"
#include "tests/render/RenderRig.h"

namespace {

// The denominator is at least 1, so no point divides by zero; x = 1, y = 0 gives -3 / 4 = -0.75.
const char kDefaultExpression[] = "(5*(x*y*y-y*x*x)-3*(x-y))/((1+x*x+y*y)*(1+x*x+y*y))";

// 20 voices, 512-frame buffers.
void RenderWith(benchmark::State& state, terrain_function terrain) {
  RenderRig rig(20);
  rig.synth.SetFunction(terrain);
  float buffer[512];
  for (auto _ : state) {
    rig.synth.Render(buffer, 512);
    benchmark::DoNotOptimize(buffer);
  }
  // One item is one frame, so 1000 iterations count as 512000.
  state.SetItemsProcessed(state.iterations() * 512);
  state.counters["voices"] = rig.synth.CountVox();
}

void BM_RenderDummyFunction(benchmark::State& state) { RenderWith(state, dummyfunction); }
BENCHMARK(BM_RenderDummyFunction)->Unit(benchmark::kMicrosecond);

void BM_RenderCompiledDefault(benchmark::State& state) {
  TestAppDirectory app(ShippedTemplate());
  AddonCompiler compiler;
  // Runs before the timed loop, so neither gcc nor a cache lookup enters the figure.
  AddonBuild build = compiler.BuildExpression(kDefaultExpression, app.Path());
  if (build.status != B_OK) {
    state.SkipWithError("compile failed");
    return;
  }
  // Copied before Adopt, which clears build.function; the image itself stays loaded, so the
  // pointer remains valid while rendering.
  const terrain_function compiled = build.function;
  compiler.Adopt(build, nullptr);  // the first: nothing replaced
  RenderWith(state, compiled);
}
BENCHMARK(BM_RenderCompiledDefault)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
