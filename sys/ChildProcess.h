// Child processes without a shell.
//
// Window thread (or any non-real-time thread): blocks until the child ends.
#pragma once

#include <string>
#include <vector>

#include "sys/Status.h"

// Runs args[0], found on PATH, with args as its argument vector (each element
// one argument, never split or interpreted by a shell), inherits the standard
// streams and the environment, and waits for it to end.
//
// Returns B_OK when the program ran and exited with status 0; B_ERROR when it
// ran but exited with another status or was killed (then *exitStatus, if
// given, is the exit status or 128 plus the signal number); a negative status
// when it could not be started (B_ENTRY_NOT_FOUND when no such program is on
// PATH, B_PERMISSION_DENIED, B_BAD_VALUE for an empty argument list, B_ERROR).
status_t run_program(const std::vector<std::string>& args, int* exitStatus = nullptr);

// Bounds on a child and everything it starts. Zero means no bound.
struct ChildLimits {
  double seconds = 0;       // wall-clock time until the whole process group is killed
  uint64 addressSpace = 0;  // RLIMIT_AS in bytes, inherited by the child's own children
  // A descriptor that becomes readable when the caller no longer wants the result (an
  // eventfd or the read end of a pipe; -1 for none): the whole process group is killed
  // at once and B_INTERRUPTED returned. It is only polled, never read.
  int cancelFd = -1;
};

// What run_limited_program saw besides the status.
struct ChildReport {
  int exitStatus = -1;  // as for run_program
  std::string output;   // the child's standard output, when captured
};

// run_program with limits. The child runs in a process group of its own so
// that a time limit kills the programs it started as well (gcc's cc1, as, ld).
// Its standard error is passed through to ours, and also read, to tell a
// failure for lack of memory from any other; its standard output is captured
// into report->output when captureOutput is set, else passed through.
//
// Returns what run_program returns, and also B_TIMED_OUT when the time limit
// killed it, B_INTERRUPTED when limits.cancelFd did, and B_NO_MEMORY when an address-space limit was set and the
// child failed for lack of memory (it said so, or a program under it died of
// a signal while short of memory).
status_t run_limited_program(const std::vector<std::string>& args, const ChildLimits& limits,
                             ChildReport* report = nullptr, bool captureOutput = false);

// The full path under which args[0] would be run: the name itself when it
// holds a slash, else the first executable match on PATH; empty when none.
std::string find_program(const std::string& name);
