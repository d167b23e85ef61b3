#include "sys/ChildProcess.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

extern char** environ;

namespace {

status_t StatusOfErrno(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return B_ENTRY_NOT_FOUND;
    case EACCES:
    case EPERM:
      return B_PERMISSION_DENIED;
    case ENOMEM:
    case E2BIG:
      return B_NO_MEMORY;
    default:
      return B_ERROR;
  }
}

// The places execvp would try, in its order, computed before fork because
// the child may only make async-signal-safe calls.
std::vector<std::string> Candidates(const std::string& name) {
  if (name.find('/') != std::string::npos) return {name};
  const char* path = getenv("PATH");
  std::string list = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  std::vector<std::string> result;
  size_t begin = 0;
  for (;;) {
    size_t end = list.find(':', begin);
    std::string dir = list.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
    if (dir.empty()) dir.push_back('.');
    result.push_back(dir + "/" + name);
    if (end == std::string::npos) break;
    begin = end + 1;
  }
  return result;
}

double Now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

void WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    size -= size_t(n);
  }
}

// What a compiler or linker prints when it cannot get memory, or when one of
// its passes was killed by a signal (under an address-space limit that is a
// failed allocation nobody checked).
bool SaysOutOfMemory(const std::string& text) {
  static const char* const kSigns[] = {
      "out of memory", "memory exhausted",      "Cannot allocate memory",
      "bad_alloc",     "failed to map segment", "signal terminated program",
  };
  for (const char* sign : kSigns) {
    if (text.find(sign) != std::string::npos) return true;
  }
  return false;
}

int PidfdOpen(pid_t pid) {
#ifdef SYS_pidfd_open
  return int(syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  errno = ENOSYS;
  return -1;
#endif
}

}  // namespace

std::string find_program(const std::string& name) {
  if (name.empty()) return {};
  for (const std::string& candidate : Candidates(name)) {
    struct stat st;
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
      return candidate;
  }
  return {};
}

status_t run_program(const std::vector<std::string>& args, int* exitStatus) {
  ChildReport report;
  status_t status = run_limited_program(args, ChildLimits{}, &report, false);
  if (exitStatus != nullptr) *exitStatus = report.exitStatus;
  return status;
}

status_t run_limited_program(const std::vector<std::string>& args, const ChildLimits& limits, ChildReport* report,
                             bool captureOutput) {
  ChildReport local;
  if (report == nullptr) report = &local;
  report->exitStatus = -1;
  report->output.clear();
  if (args.empty() || args[0].empty()) return B_BAD_VALUE;

  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> candidates = Candidates(args[0]);

  // execPipe reports a failed exec (its errno) and closes unread on success;
  // errPipe and outPipe carry the child's streams.
  int execPipe[2], errPipe[2], outPipe[2] = {-1, -1};
  if (pipe2(execPipe, O_CLOEXEC) != 0) return B_ERROR;
  if (pipe2(errPipe, O_CLOEXEC) != 0) {
    close(execPipe[0]);
    close(execPipe[1]);
    return B_ERROR;
  }
  if (captureOutput && pipe2(outPipe, O_CLOEXEC) != 0) {
    for (int fd : {execPipe[0], execPipe[1], errPipe[0], errPipe[1]}) close(fd);
    return B_ERROR;
  }

  rlimit memory{rlim_t(limits.addressSpace), rlim_t(limits.addressSpace)};
  // A CPU limit a little beyond the wall-clock one, in case this process
  // dies before it can kill the group.
  rlim_t cpuSeconds = rlim_t(limits.seconds) + 2;
  rlimit cpu{cpuSeconds, cpuSeconds};

  pid_t pid = fork();
  if (pid < 0) {
    int error = errno;
    for (int fd : {execPipe[0], execPipe[1], errPipe[0], errPipe[1], outPipe[0], outPipe[1]})
      if (fd >= 0) close(fd);
    return StatusOfErrno(error);
  }
  if (pid == 0) {
    // The child: async-signal-safe calls only.
    setpgid(0, 0);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    dup2(errPipe[1], STDERR_FILENO);
    if (outPipe[1] >= 0) dup2(outPipe[1], STDOUT_FILENO);
    // The limits go on last, just before the exec: until then this is a copy of the
    // parent's whole address space, and a sanitizer's runtime in it may still map
    // memory (a thread-sanitized test's child once failed to, under the limit).
    if (limits.addressSpace > 0) setrlimit(RLIMIT_AS, &memory);
    if (limits.seconds > 0) setrlimit(RLIMIT_CPU, &cpu);
    int error = ENOENT;
    for (const std::string& candidate : candidates) {
      execve(candidate.c_str(), argv.data(), environ);
      // As execvp: a directory we may not search does not end the search.
      if (errno != ENOENT && errno != ENOTDIR) error = errno;
      if (errno == EACCES) continue;
      if (errno != ENOENT && errno != ENOTDIR) break;
    }
    ssize_t ignored = write(execPipe[1], &error, sizeof error);
    (void)ignored;
    _exit(127);
  }
  // Set the group here too, so a kill at the limit cannot miss it whichever
  // side runs first.
  setpgid(pid, pid);
  close(execPipe[1]);
  close(errPipe[1]);
  if (outPipe[1] >= 0) close(outPipe[1]);

  int execError = 0;
  ssize_t got;
  do {
    got = read(execPipe[0], &execError, sizeof execError);
  } while (got < 0 && errno == EINTR);
  close(execPipe[0]);
  if (got == ssize_t(sizeof execError)) {
    close(errPipe[0]);
    if (outPipe[0] >= 0) close(outPipe[0]);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return StatusOfErrno(execError);
  }

  int pidfd = PidfdOpen(pid);
  double deadline = limits.seconds > 0 ? Now() + limits.seconds : 0;
  bool timedOut = false;
  bool canceled = false;
  bool exited = false;
  int status = 0;
  std::string errors;  // the first part of standard error, to look for memory faults
  constexpr size_t kKeptErrors = 1 << 16;
  int streams[2] = {errPipe[0], outPipe[0]};

  auto drain = [&](int index, bool wait) {
    char buffer[4096];
    int fd = streams[index];
    if (fd < 0) return;
    if (!wait) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) return;
    if (n <= 0) {
      close(fd);
      streams[index] = -1;
      return;
    }
    if (index == 0) {
      WriteAll(STDERR_FILENO, buffer, size_t(n));
      if (errors.size() < kKeptErrors) errors.append(buffer, std::min(size_t(n), kKeptErrors - errors.size()));
    } else {
      report->output.append(buffer, size_t(n));
    }
  };

  while (!exited) {
    pollfd fds[4];
    int count = 0;
    int which[4];
    for (int i = 0; i < 2; i++) {
      if (streams[i] >= 0) {
        fds[count] = {streams[i], POLLIN, 0};
        which[count++] = i;
      }
    }
    int pidIndex = -1;
    if (pidfd >= 0) {
      pidIndex = count;
      fds[count++] = {pidfd, POLLIN, 0};
    }
    int cancelIndex = -1;
    if (limits.cancelFd >= 0) {
      cancelIndex = count;
      fds[count++] = {limits.cancelFd, POLLIN, 0};
    }
    // Without a pidfd (old kernels) or with both streams closed early, look
    // at the child every few milliseconds.
    int timeout = (pidfd >= 0) ? -1 : 5;
    if (deadline > 0) {
      int left = int(std::max(0.0, deadline - Now()) * 1000) + 1;
      timeout = timeout < 0 ? left : std::min(timeout, left);
    }
    int ready = poll(fds, nfds_t(count), timeout);
    if (ready < 0 && errno != EINTR) break;
    for (int i = 0; i < count && ready > 0; i++) {
      if (i == pidIndex || i == cancelIndex || fds[i].revents == 0) continue;
      drain(which[i], true);
    }
    const bool cancel = cancelIndex >= 0 && ready > 0 && fds[cancelIndex].revents != 0;
    pid_t waited = waitpid(pid, &status, WNOHANG);
    if (waited == pid) {
      exited = true;
    } else if (waited < 0 && errno != EINTR) {
      break;
    } else if (cancel || (deadline > 0 && Now() >= deadline)) {
      kill(-pid, SIGKILL);
      kill(pid, SIGKILL);
      (cancel ? canceled : timedOut) = true;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      exited = true;
    }
  }
  if (timedOut || canceled) kill(-pid, SIGKILL);  // whatever the leader left behind
  // What is already written; a grandchild that still holds a stream must not
  // keep us waiting.
  for (int i = 0; i < 2; i++) {
    while (streams[i] >= 0) drain(i, false);
  }
  if (pidfd >= 0) close(pidfd);
  if (!exited) return B_ERROR;

  int code = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
  report->exitStatus = code;
  if (timedOut) return B_TIMED_OUT;
  if (canceled) return B_INTERRUPTED;
  if (code == 0) return B_OK;
  if (limits.addressSpace > 0 && (SaysOutOfMemory(errors) || (WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV)))
    return B_NO_MEMORY;
  return B_ERROR;
}
