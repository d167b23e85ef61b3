// A private JACK server on the dummy driver for tests: a unique server name
// (JACK_DEFAULT_SERVER) so parallel tests and a user's own server never meet,
// started and stopped by pid.
#pragma once

#include <jack/jack.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

extern char** environ;

class JackServer {
 public:
  // Sets JACK_DEFAULT_SERVER for this process, so every client opened later
  // (ours included) talks to this server.
  explicit JackServer(int period = 64, int rate = 44100) {
    name_ = "kvotest" + std::to_string(getpid()) + "_" + std::to_string(counter_++);
    setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
    setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
    std::string p = std::to_string(period), r = std::to_string(rate);
    // A client timeout of seconds, not the default half second: a loaded test machine
    // must not fail activations.
    const char* argv[] = {"jackd", "-n", name_.c_str(), "-t", "5000", "-d", "dummy", "-r", r.c_str(), "-p", p.c_str(), nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawnp(&pid_, "jackd", &fa, nullptr, const_cast<char**>(argv), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    if (pid_ <= 0) return;
    // Ready once a probe client can open (a few tenths of a second at most);
    // libjack's complaints while it is not yet up are expected.
    jack_set_error_function(+[](const char*) {});
    jack_set_info_function(+[](const char*) {});
    for (int i = 0; i < 100 && !ready_; i++) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      jack_client_t* c = jack_client_open("kvoprobe", JackNoStartServer, nullptr);
      if (c) {
        ready_ = true;
        jack_client_close(c);
      }
    }
  }
  ~JackServer() { Stop(); }

  static bool Available() {
    for (const char* dir : {"/usr/bin/", "/usr/local/bin/", "/bin/"})
      if (access((std::string(dir) + "jackd").c_str(), X_OK) == 0) return true;
    return false;
  }
  bool Ready() const { return ready_; }
  void Stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int st;
      waitpid(pid_, &st, 0);
      pid_ = -1;
    }
  }
  const std::string& Name() const { return name_; }

 private:
  static inline int counter_ = 0;
  std::string name_;
  pid_t pid_ = -1;
  bool ready_ = false;
};
