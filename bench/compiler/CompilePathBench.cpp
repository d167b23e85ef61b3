// From Compile to the terrain installed, uncached (gcc runs) and cached (an
// expression seen before), with a cache folder of the benchmark's own; and the same
// cached compile through the background compiler, from Request to Deliver's install.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>

#include "compiler/AddonCompiler.h"
#include "compiler/BackgroundCompiler.h"
#include "tests/compiler/TestAppDirectory.h"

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
  TestCompiler compiler(&host);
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
  TestCompiler compiler(&host);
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

// Two expressions seen before, in turn, from Request on this thread to the terrain
// installed by Deliver once the compile thread says it is ready.
void BM_RequestToInstalledCached(benchmark::State& state) {
  TestAppDirectory app(ShippedTemplate());
  CacheFolder cache;
  RecordingHost host(app.Path());
  std::mutex mutex;
  std::condition_variable changed;
  int readies = 0;
  BackgroundCompiler compiler(app.Path(), [&] {
    std::lock_guard<std::mutex> guard(mutex);
    ++readies;
    changed.notify_all();
  });
  compiler.Compiler().SetCacheDirectory(cache.Kvo());
  const std::string expressions[] = {kDefaultExpression, std::string(kDefaultExpression) + " + 1"};
  for (const std::string& e : expressions) {
    if (host.Install(compiler.Compiler(), compiler.CompileNow(e)) != B_OK) {
      state.SkipWithError("compile failed");
      return;
    }
  }
  int n = 0;
  for (auto _ : state) {
    const std::string& expression = expressions[n++ % 2];
    compiler.Request(expression);
    {
      std::unique_lock<std::mutex> lock(mutex);
      changed.wait(lock, [&] { return readies == n; });
    }
    AddonBuild build;
    if (!compiler.Deliver(&build) || host.Install(compiler.Compiler(), std::move(build)) != B_OK ||
        host.text != expression) {
      state.SkipWithError("not installed");
      break;
    }
  }
}
BENCHMARK(BM_RequestToInstalledCached)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
