// Kernel kit: child processes without a shell.
//
// Window thread (or any non-real-time thread): blocks until the child ends.
#pragma once

#include <string>
#include <vector>

#include "SupportDefs.h"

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
