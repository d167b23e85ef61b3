// Today's renders against the reference renders: every shipped sound and a few event
// lists (chords, releases, stealing, a sample terrain, a MIDI file) must come out of
// kvo-render bit for bit as they were recorded. Cases marked "ends" have voices that
// fall silent and end before the render does; what those voices would still have added
// lies below 1e-7, so there each sample may differ by that much and no more.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/WavFile.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

struct render_case {
  std::string name;
  bool ends = false;
  std::vector<std::string> args;
};

std::vector<render_case> ReadCases() {
  std::vector<render_case> cases;
  std::ifstream in(fs::path(KVO_REFERENCE_DIR) / "cases.txt");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    render_case c;
    std::string compare, arg;
    words >> c.name >> compare;
    c.ends = compare == "ends";
    while (words >> arg) {
      if (arg.rfind("@/", 0) == 0) arg = (fs::path(KVO_REFERENCE_DIR) / arg.substr(2)).string();
      c.args.push_back(arg);
    }
    cases.push_back(c);
  }
  return cases;
}

// Runs kvo-render in its application directory (where sounds/ and samples/ lie).
int RunRender(std::vector<std::string> args) {
  const fs::path tool = KVO_RENDER_PATH;
  args.insert(args.begin(), tool.string());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, tool.parent_path().c_str());
  pid_t pid = 0;
  int status = -1;
  if (posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv.data(), environ) == 0) waitpid(pid, &status, 0);
  posix_spawn_file_actions_destroy(&actions);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ReferenceRenders, EveryCaseSoundsAsRecorded) {
  const std::vector<render_case> cases = ReadCases();
  ASSERT_GE(cases.size(), 15u);
  const fs::path dir = fs::path(testing::TempDir()) / ("kvo-reference-" + std::to_string(getpid()));
  fs::create_directories(dir);
  for (const render_case& c : cases) {
    const fs::path out = dir / (c.name + ".wav");
    std::vector<std::string> args = c.args;
    args.push_back("-o");
    args.push_back(out.string());
    ASSERT_EQ(RunRender(args), 0) << c.name;
    const std::vector<float> want = ReadWav((fs::path(KVO_REFERENCE_DIR) / (c.name + ".wav")).string());
    const std::vector<float> got = ReadWav(out.string());
    ASSERT_FALSE(want.empty()) << c.name;
    ASSERT_EQ(got.size(), want.size()) << c.name;
    double maxDiff = 0, sum = 0;
    size_t first = got.size(), differing = 0;
    for (size_t i = 0; i < got.size(); ++i) {
      const double d = std::fabs(double(got[i]) - double(want[i]));
      if (d > 0 && first == got.size()) first = i;
      differing += d > 0;
      maxDiff = std::max(maxDiff, d);
      sum += d * d;
    }
    const double tolerance = c.ends ? 1e-7 : 0.0;
    EXPECT_LE(maxDiff, tolerance) << c.name << ": " << differing << " samples differ, the first at frame " << first
                                  << ", max |diff| " << maxDiff << ", rms diff " << std::sqrt(sum / got.size());
  }
  fs::remove_all(dir);
}

}  // namespace
