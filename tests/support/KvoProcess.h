// Running the kvo program from a test: start it with arguments and environment,
// find its windows on the display, close them the way a window manager does, and
// wait for the process to end. Shared by the window and end-to-end tests.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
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

namespace kvotest {

inline std::string Shell(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[512];
    while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    pclose(p);
  }
  return out;
}

// A new empty folder under the system's temporary folder, named leaf-XXXXXX; "" when
// none could be made.
inline std::string FreshFolder(const char* leaf) {
  std::string pattern = (std::filesystem::temp_directory_path() / (std::string(leaf) + "-XXXXXX")).string();
  return mkdtemp(pattern.data()) ? pattern : std::string();
}

inline double SecondsSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// A child process, with its standard error in a file; killed if still running at the end.
// A variable extraEnv names replaces the inherited one of that name (a user's own
// JACK_DEFAULT_SERVER or DISPLAY never shadows the test's). Unless extraEnv names them,
// the child gets a private XDG_DATA_HOME and XDG_CONFIG_HOME (temporary folders removed
// with the Child), so no test's kvo seeds, saves or reads the real user's files or
// settings, nor those of another test's kvo; a user's FLTK_SCALING_FACTOR is left out.
class Child {
 public:
  Child(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv, const std::string& errFile)
      : errFile_(errFile) {
    auto nameOf = [](const std::string& e) { return e.substr(0, e.find('=')); };
    std::vector<std::string> given;
    for (const auto& e : extraEnv) given.push_back(nameOf(e));
    auto isGiven = [&given](const std::string& name) {
      for (const std::string& g : given)
        if (g == name) return true;
      return false;
    };
    std::vector<std::string> env;
    // The inherited folders never reach the child: it gets the caller's or its own.
    for (char** e = environ; *e; ++e) {
      const std::string name = nameOf(*e);
      // Nor the desktop's scale: a test's window is measured at 1 unless it asks.
      if (name != "XDG_DATA_HOME" && name != "XDG_CONFIG_HOME" && name != "FLTK_SCALING_FACTOR" && !isGiven(name))
        env.push_back(*e);
    }
    if (!isGiven("XDG_DATA_HOME")) {
      dataHome_ = FreshFolder("kvo-test-data");
      env.push_back("XDG_DATA_HOME=" + dataHome_);
    }
    if (!isGiven("XDG_CONFIG_HOME")) {
      configHome_ = FreshFolder("kvo-test-config");
      env.push_back("XDG_CONFIG_HOME=" + configHome_);
    }
    for (const auto& e : extraEnv) env.push_back(e);
    std::vector<char*> argv, envp;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Child() {
    Stop();
    if (!dataHome_.empty()) Shell("rm -rf '" + dataHome_ + "'");
    if (!configHome_.empty()) Shell("rm -rf '" + configHome_ + "'");
  }
  // The private XDG_DATA_HOME and XDG_CONFIG_HOME, empty when the caller gave one.
  const std::string& DataHome() const { return dataHome_; }
  const std::string& ConfigHome() const { return configHome_; }
  // Asks the process to end (SIGTERM) and waits up to `seconds` before killing it, so
  // a server can unregister itself (a killed JACK server leaves its entry behind).
  void Stop(double seconds = 5) {
    if (pid_ <= 0 || exited_) return;
    kill(pid_, SIGTERM);
    int status;
    if (!WaitExit(seconds, &status)) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      exited_ = true;
    }
  }
  pid_t Pid() const { return pid_; }
  // True once the process ended within the time; *status gets its exit status.
  bool WaitExit(double seconds, int* status) {
    const auto t0 = std::chrono::steady_clock::now();
    while (SecondsSince(t0) < seconds) {
      int st = 0;
      if (waitpid(pid_, &st, WNOHANG) == pid_) {
        exited_ = true;
        *status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  bool Running() {
    int st = 0;
    return !exited_ && waitpid(pid_, &st, WNOHANG) == 0;
  }
  std::string Stderr() const {
    std::ifstream in(errFile_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

 private:
  pid_t pid_ = -1;
  bool exited_ = false;
  std::string errFile_;
  std::string dataHome_;
  std::string configHome_;
};

// The first visible top-level window with exactly this title, 0 if none.
inline unsigned long FindWindow(const std::string& title) {
  const std::string out = Shell("xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null");
  return out.empty() ? 0 : std::strtoul(out.c_str(), nullptr, 10);
}

// The title pattern of kvo's main window: "Kvo", or the sound's name and a star for
// unsaved changes before " - Kvo" ("*default - Kvo").
constexpr const char* kMainWindowTitles = "^(Kvo|.* - Kvo)$";

// The first visible main window of kvo, 0 if none.
inline unsigned long FindMainWindow() {
  const std::string out =
      Shell(std::string("xdotool search --onlyvisible --name '") + kMainWindowTitles + "' 2>/dev/null");
  return out.empty() ? 0 : std::strtoul(out.c_str(), nullptr, 10);
}

// What a window manager's close button does: a WM_DELETE_WINDOW message.
inline bool CloseWindow(unsigned long window) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  XEvent e;
  std::memset(&e, 0, sizeof e);
  e.xclient.type = ClientMessage;
  e.xclient.window = window;
  e.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  const Status ok = XSendEvent(display, window, False, NoEventMask, &e);
  XFlush(display);
  XCloseDisplay(display);
  return ok != 0;
}

// Waits for the main window, closing start-up alerts ("Error") on the way; the
// number of alerts closed goes to *alerts.
inline unsigned long WaitForMainWindow(double seconds, Child& child, int* alerts) {
  const auto t0 = std::chrono::steady_clock::now();
  while (SecondsSince(t0) < seconds && child.Running()) {
    if (unsigned long w = FindMainWindow()) return w;
    if (unsigned long a = FindWindow("Error")) {
      CloseWindow(a);
      ++*alerts;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return 0;
}

}  // namespace kvotest
