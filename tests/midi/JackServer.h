// Test helpers: a private JACK server on the dummy driver and child processes,
// each started and stopped by pid. The server name is unique per test process and
// exported as JACK_DEFAULT_SERVER, so every client in this process (and its
// children) joins it and nothing else on the machine is touched.
#pragma once

#include <jack/jack.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

inline bool HaveProgram(const char* name) {
  std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

// Starts argv[0] from PATH; -1 on failure.
inline pid_t Spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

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

class JackServer {
 public:
  // period: frames per JACK cycle. Empty why() when the server runs.
  explicit JackServer(int period = 64, int rate = 44100) {
    if (!HaveProgram("jackd")) {
      why_ = "jackd is not installed (package jackd2)";
      return;
    }
    name_ = "kvo-test-" + std::to_string(getpid());
    setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
    setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
    // A client timeout of seconds: a loaded test machine must not fail activations.
    pid_ = Spawn({"jackd", "-n", name_, "-t", "5000", "-d", "dummy", "-r", std::to_string(rate), "-p",
                  std::to_string(period)});
    if (pid_ < 0) {
      why_ = "jackd could not be started";
      return;
    }
    for (int i = 0; i < 100; ++i) {  // up to 5 s for a loaded machine
      jack_status_t st;
      if (jack_client_t* probe = jack_client_open("kvo-probe", JackNoStartServer, &st)) {
        jack_client_close(probe);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    why_ = "jackd did not come up";
    Stop(pid_);
  }
  ~JackServer() { Stop(pid_); }

  const std::string& why() const { return why_; }

 private:
  std::string name_;
  std::string why_;
  pid_t pid_ = -1;
};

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
