// From Compile to the terrain installed, uncached (gcc runs) and cached (an
// expression seen before), with a cache folder of the benchmark's own.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "AddonCompiler.h"
#include "TestAppDirectory.h"

namespace {

const char kDefaultExpression[] = "(5*(x*y*y-y*x*x)-3*(x-y))/((1+x*x+y*y)*(1+x*x+y*y))";

class CacheFolder {
 public:
  CacheFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kvo-bench-cache-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~CacheFolder() {
    std::error_code error;
    std::filesystem::remove_all(path_, error);
  }
  std::string Kvo() const { return path_ + "/kvo"; }

 private:
  std::string path_;
};

// Every repetition a new expression: gcc runs, and the result is stored.
void BM_CompileToInstalledUncached(benchmark::State& state) {
  TestAppDirectory app(ShippedTemplate());
  CacheFolder cache;
  RecordingHost host(app.Path());
  AddonCompiler compiler(&host);
  compiler.SetCacheDirectory(cache.Kvo());
  int n = 0;
  for (auto _ : state) {
    std::string expression = std::string(kDefaultExpression) + " + " + std::to_string(n++);
    if (compiler.Compile(expression.c_str()) != B_OK) {
      state.SkipWithError("compile failed");
      break;
    }
  }
}
BENCHMARK(BM_CompileToInstalledUncached)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(20)
    ->ReportAggregatesOnly(true);

// Two expressions seen before, in turn (the installed one is always replaced).
void BM_CompileToInstalledCached(benchmark::State& state) {
  TestAppDirectory app(ShippedTemplate());
  CacheFolder cache;
  RecordingHost host(app.Path());
  AddonCompiler compiler(&host);
  compiler.SetCacheDirectory(cache.Kvo());
  const std::string expressions[] = {kDefaultExpression, std::string(kDefaultExpression) + " + 1"};
  for (const std::string& e : expressions) {
    if (compiler.Compile(e.c_str()) != B_OK) {
      state.SkipWithError("compile failed");
      return;
    }
  }
  int n = 0;
  for (auto _ : state) {
    if (compiler.Compile(expressions[n++ % 2].c_str()) != B_OK) {
      state.SkipWithError("compile failed");
      break;
    }
  }
}
BENCHMARK(BM_CompileToInstalledCached)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
