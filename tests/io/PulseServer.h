// A pulseaudio of our own for the tests, on a null sink, started and stopped by pid
// in a private runtime folder, so that nothing else on the machine answers or is
// touched (like the JACK tests' servers).
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "tests/support/JackServer.h"  // Spawn, Stop, WaitUntil, HaveProgram

// rate: the null sink's.
class PulseServer {
 public:
  explicit PulseServer(int rate = 48000) {
    if (!HaveProgram("pulseaudio") || !HaveProgram("pactl")) {
      why_ = "pulseaudio is not installed (package pulseaudio)";
      return;
    }
    char dir[] = "/tmp/kvo-pulse-test.XXXXXX";
    if (!mkdtemp(dir)) {
      why_ = "no private runtime folder";
      return;
    }
    dir_ = dir;
    setenv("XDG_RUNTIME_DIR", dir, 1);
    setenv("PULSE_RUNTIME_PATH", dir, 1);
    setenv("HOME", dir, 1);
    const std::string socket = dir_ + "/native";
    setenv("PULSE_SERVER", ("unix:" + socket).c_str(), 1);
    pid_ = Spawn({"pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "-n", "--use-pid-file=no",
                  "--load=module-null-sink rate=" + std::to_string(rate),
                  "--load=module-native-protocol-unix socket=" + socket + " auth-anonymous=1"},
                 true);
    if (pid_ < 0 || !WaitUntil([] { return std::system("pactl info >/dev/null 2>&1") == 0; }, 10.0))
      why_ = "pulseaudio did not start here";
  }
  ~PulseServer() {
    ::Stop(pid_);
    unsetenv("PULSE_SERVER");
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }
  bool Ready() const { return why_.empty(); }
  const std::string& why() const { return why_; }

 private:
  std::string dir_, why_;
  pid_t pid_ = -1;
};
