// The window's two figures, from outside the process as a user would see them:
//  - start-up: from just before kvo is started to the first picture of its main window
//    on the display (kvo says when, with KVO_REPORT_DRAWN, on the monotonic clock that
//    this process reads too); target at most 150 ms, the median of several starts;
//  - idle: the share of one core that a running kvo (the null sound device, no MIDI,
//    the default sound, no note) uses over 10 s, from its utime + stime in
//    /proc/PID/stat; target at most 1 %.
// Runs itself under a private Xvfb when there is no display. Exit status 1 when a
// figure misses its target or kvo cannot be measured.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

constexpr double kStartTargetSeconds = 0.150;
constexpr double kIdleTargetShare = 0.01;
constexpr int kStarts = 9;
constexpr double kIdleSeconds = 10;

double Monotonic() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// kvo with the null device and no MIDI, its standard error into a pipe.
struct Kvo {
  pid_t pid = -1;
  int err = -1;
  std::string said;

  explicit Kvo(const std::string& dataHome) {
    int fds[2];
    if (pipe(fds) != 0) return;
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
      if (std::strncmp(*e, "XDG_DATA_HOME=", 14) != 0 && std::strncmp(*e, "KVO_", 4) != 0) env.push_back(*e);
    env.push_back("XDG_DATA_HOME=" + dataHome);
    env.push_back("KVO_REPORT_DRAWN=1");
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string binary = std::string(KVO_BINARY_DIR) + "/kvo";
    const char* argv[] = {binary.c_str(), "--audio", "null", "--midi", "none", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    if (posix_spawn(&pid, binary.c_str(), &actions, nullptr, const_cast<char**>(argv), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    err = fds[0];
  }
  ~Kvo() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
    if (err >= 0) close(err);
  }
  // The monotonic time kvo gave for its first drawn window; 0 when it ended first or
  // said nothing within 20 s.
  double DrawnAt() {
    const double until = Monotonic() + 20;
    char buf[512];
    while (Monotonic() < until) {
      const size_t at = said.find("kvo: drawn at ");
      if (at != std::string::npos && said.find('\n', at) != std::string::npos)
        return std::strtod(said.c_str() + at + 14, nullptr);
      const ssize_t n = read(err, buf, sizeof buf);
      if (n <= 0) return 0;
      said.append(buf, size_t(n));
    }
    return 0;
  }
  // utime + stime in seconds.
  double CpuSeconds() const {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    long long utime = 0, stime = 0;
    // After the name: state is field 3; utime and stime are fields 14 and 15.
    for (int i = 3; i <= 15 && fields >> field; ++i) {
      if (i == 14) utime = std::atoll(field.c_str());
      if (i == 15) stime = std::atoll(field.c_str());
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
  }
};

int Measure() {
  char pattern[] = "/tmp/kvo-window-bench-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  const std::string dataHome = pattern;
  int status = 0;
  {
    // The first start seeds the user's folder: a start of its own, not measured.
    Kvo first(dataHome);
    if (first.pid <= 0 || first.DrawnAt() == 0) {
      std::fprintf(stderr, "window_bench: kvo did not draw its window:\n%s\n", first.said.c_str());
      std::filesystem::remove_all(dataHome);
      return 1;
    }
  }
  std::vector<double> starts;
  for (int i = 0; i < kStarts; ++i) {
    const double t0 = Monotonic();
    Kvo kvo(dataHome);
    const double drawn = kvo.DrawnAt();
    if (drawn > 0) starts.push_back(drawn - t0);
  }
  std::sort(starts.begin(), starts.end());
  if (starts.empty()) {
    status = 1;
  } else {
    const double median = starts[starts.size() / 2];
    std::printf(
        "start-up to a drawn window: median %.1f ms, fastest %.1f ms, slowest %.1f ms over %zu starts "
        "(target <= %.0f ms): %s\n",
        median * 1e3, starts.front() * 1e3, starts.back() * 1e3, starts.size(), kStartTargetSeconds * 1e3,
        median <= kStartTargetSeconds ? "met" : "MISSED");
    if (median > kStartTargetSeconds) status = 1;
  }

  {
    Kvo kvo(dataHome);
    if (kvo.DrawnAt() == 0) {
      status = 1;
    } else {
      // The default sound's compile and the first pulses are over by then.
      std::this_thread::sleep_for(std::chrono::seconds(1));
      const double c0 = kvo.CpuSeconds(), t0 = Monotonic();
      std::this_thread::sleep_for(std::chrono::duration<double>(kIdleSeconds));
      const double c1 = kvo.CpuSeconds(), t1 = Monotonic();
      const double share = (c1 - c0) / (t1 - t0);
      std::printf("idle window: %.2f %% of a core over %.1f s (target <= %.0f %%): %s\n", share * 100, t1 - t0,
                  kIdleTargetShare * 100, share <= kIdleTargetShare ? "met" : "MISSED");
      if (c0 < 0 || share > kIdleTargetShare) status = 1;
    }
  }
  std::filesystem::remove_all(dataHome);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  const char* display = std::getenv("DISPLAY");
  if ((!display || !*display) && argc < 2) {
    // A private virtual display, as the window tests have.
    const std::string script = std::string(KVO_SOURCE_DIR) + "/tests/with-xvfb.sh";
    execl(script.c_str(), script.c_str(), argv[0], "--under-xvfb", static_cast<char*>(nullptr));
    std::perror("window_bench: tests/with-xvfb.sh");
    return 1;
  }
  return Measure();
}
