// kvo-render on a file of 100,000 program changes (one every third frame, with a few
// notes): each change the synth hears could load a whole sound document, so this is
// the cost of coalescing them to the latest of each period. Runs the built binary, as
// a user does; the render's own seconds are the figure.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

extern char** environ;

namespace {

std::string Scratch(const std::string& leaf) {
  return (std::filesystem::temp_directory_path() / ("kvo-program-flood-" + std::to_string(getpid()) + "-" + leaf))
      .string();
}

void BM_RenderHundredThousandProgramChanges(benchmark::State& state) {
  const std::string events = Scratch("events.txt"), wav = Scratch("out.wav");
  {
    std::ofstream out(events);
    // In time order, as event lists must be: a note every 100,000 frames among them.
    for (int i = 0; i < 100000; ++i) {
      if (3 * i % 100000 < 3) out << 3 * i << " on 0 " << 48 + 12 * (3 * i / 100000) << " 100\n";
      out << 3 * i << " program 0 " << i % 8 << "\n";
    }
  }
  for (auto _ : state) {
    std::string args[] = {KVO_RENDER_PATH, "--events", events, "-q", "-o", wav};
    char* argv[] = {args[0].data(), args[1].data(), args[2].data(), args[3].data(),
                    args[4].data(), args[5].data(), nullptr};
    pid_t pid;
    int status = -1;
    if (posix_spawn(&pid, KVO_RENDER_PATH, nullptr, nullptr, argv, environ) != 0 || waitpid(pid, &status, 0) != pid ||
        !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("kvo-render failed");
      break;
    }
  }
  state.counters["program_changes"] = 100000;
  state.counters["rendered_seconds"] = (3.0 * 100000 + 2 * 44100) / 44100;
  std::remove(events.c_str());
  std::remove(wav.c_str());
}
BENCHMARK(BM_RenderHundredThousandProgramChanges)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
