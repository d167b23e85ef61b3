// The function view's two costs: a full terrain rebuild (one evaluation per pixel of
// the 301 x 301 image) and one pulse painting the orbits of 20 voices.
#include <benchmark/benchmark.h>

#include "engine/EnvData.h"
#include "engine/VoiceTable.h"
#include "ui/R2RFView.h"

static void BM_TerrainRebuild(benchmark::State& state) {
  R2RFView view(10, 10, 301, 301, 0, 0, 0.5f, 0.5f, 0.05f);
  view.SetFunction(dummyfunction);
  for (auto _ : state) {
    view.SetupBitmap();
    benchmark::DoNotOptimize(view.Terrain().rgb.data());
  }
}
BENCHMARK(BM_TerrainRebuild)->Unit(benchmark::kMillisecond);

static void BM_Pulse20Voices(benchmark::State& state) {
  R2RFView view(10, 10, 301, 301, 0, 0, 0.5f, 0.5f, 0.05f);
  view.SetFunction(dummyfunction);
  EnvData dcx(-1, 1, 10), dcy(-1, 1, 10), ax(0, 1, 10), ay(0, 1, 10);
  // Four points per envelope, as a played sound has.
  for (EnvData* e : {&dcx, &dcy, &ax, &ay}) {
    e->PointAt(0)->val = 0.2f;
    e->AddPoint(new EnvPoint{1.0f, false, 0.8f});
    e->AddPoint(new EnvPoint{3.0f, false, 0.5f});
    e->AddPoint(new EnvPoint{1.0f, true, 0.0f});
    e->ProduceCalcPts();
  }
  sound_param params;
  params.dcxdtenv = &dcx;
  params.dcydtenv = &dcy;
  params.axenv = &ax;
  params.ayenv = &ay;
  params.dcxdt.env = 0.1f;
  params.dcydt.env = 0.1f;
  static relaxed<float> controllers[kControllerCount];
  static VoiceTable table;
  for (int i = 0; i < 20; ++i) {
    voice& v = table.slot[i];
    v.freq = 110.0f * float(1 + i % 5);
    v.time = 0.05 * i;
    v.cx = -2.0 + 0.2 * i;
    v.cy = 0.5;
    v.active = true;
  }
  view.SetSoundParam(controllers, &params, table.slot);
  for (auto _ : state) view.Pulse();
}
BENCHMARK(BM_Pulse20Voices)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
