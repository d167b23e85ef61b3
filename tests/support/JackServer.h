// A private JACK server on the dummy driver for tests and benchmarks, and the child
// processes around it, each started and stopped by pid. Every server gets a name of
// its own (process id, a counter and the clock) exported as JACK_DEFAULT_SERVER, so
// every client of this process (and of its children) joins it and nothing else on the
// machine is touched. libjack leaves its clients' semaphores behind in /dev/shm when a
// server ends; they are removed with the server, since a later server that happened
// to get the same name (a recycled pid) could not open a client over them.
#pragma once

#include <fcntl.h>
#include <jack/jack.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

inline bool HaveProgram(const char* name) {
  std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

// Starts args[0] from PATH; -1 on failure. quiet: its output goes to /dev/null.
inline pid_t Spawn(const std::vector<std::string>& args, bool quiet = false) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (quiet) {
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  }
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

// Asks the process to end, and makes sure it does; clears pid.
inline void Stop(pid_t& pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  for (int i = 0; i < 200; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) {
      pid = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  pid = -1;
}

// Polls cond every 10 ms for up to seconds; true once it holds.
template <class F>
bool WaitUntil(F cond, double seconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return cond();
}

class JackServer {
 public:
  // period: frames per JACK cycle; playback: the dummy driver's playback ports. Ready()
  // (an empty why()) once a client can open.
  explicit JackServer(int period = 64, int rate = 44100, int playback = 2)
      : period_(period), rate_(rate), playback_(playback) {
    if (!Available()) {
      why_ = "jackd is not installed (package jackd2)";
      return;
    }
    // Short: libjack builds shared-memory names from it.
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    char tag[16];
    std::snprintf(tag, sizeof tag, "%x", unsigned(now / 1000) & 0xffffu);
    name_ = "kt" + std::to_string(getpid()) + "_" + std::to_string(counter_++) + tag;
    setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
    setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
    Launch();
  }
  // Ends the server and starts it again under the same name, as a user restarting
  // JACK does; Ready() as after the constructor.
  void Restart() {
    Stop();
    why_.clear();
    Launch();
  }
  ~JackServer() { Stop(); }
  JackServer(const JackServer&) = delete;
  JackServer& operator=(const JackServer&) = delete;

  static bool Available() { return HaveProgram("jackd"); }
  bool Ready() const { return why_.empty(); }
  const std::string& why() const { return why_; }
  const std::string& Name() const { return name_; }
  void Stop() {
    if (pid_ <= 0) return;
    ::Stop(pid_);
    std::error_code ec;
    const std::string mark = "_" + name_ + "_";
    for (const auto& e : std::filesystem::directory_iterator("/dev/shm", ec)) {
      const std::string leaf = e.path().filename().string();
      if (leaf.rfind("jack_sem.", 0) == 0 && leaf.find(mark) != std::string::npos)
        std::filesystem::remove(e.path(), ec);
    }
  }

 private:
  void Launch() {
    // A client timeout of seconds, not the default half second: a loaded test machine
    // must not fail activations.
    pid_ = Spawn({"jackd", "-n", name_, "-t", "5000", "-d", "dummy", "-r", std::to_string(rate_), "-p",
                  std::to_string(period_), "-P", std::to_string(playback_)},
                 true);
    if (pid_ < 0) {
      why_ = "jackd could not be started";
      return;
    }
    // libjack's complaints while the server is not yet up are expected.
    jack_set_error_function(+[](const char*) {});
    jack_set_info_function(+[](const char*) {});
    for (int i = 0; i < 100; ++i) {  // up to 5 s for a loaded machine
      jack_status_t st;
      if (jack_client_t* probe = jack_client_open("kvo-probe", JackNoStartServer, &st)) {
        jack_client_close(probe);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    why_ = "jackd did not come up";
    Stop();
  }

  static inline int counter_ = 0;
  int period_, rate_, playback_;
  std::string name_;
  std::string why_;
  pid_t pid_ = -1;
};
