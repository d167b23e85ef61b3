// kvo under a session manager (NSM_URL set): the program announces itself, takes the
// JACK client name and the song's files from the session it is given, and then plays
// until the manager ends it with SIGTERM, which saves nothing, stops the devices and
// exits 0. A manager that cannot be reached, refuses or does not answer is said on
// standard error and the program runs as it would without one.
#pragma once

#include <string>

#include "app/Session.h"

// Without a window. The sound on the command line (may be none) is what a fresh
// session starts with; the default sound otherwise. Main thread, before any other
// thread starts.
int RunHeadlessInSession(const session_options& options, const std::string& url, const std::string& executable);

// With the window, which the manager may hide and show again (hidden, the program plays
// on). Closing the window only hides it: the manager's session decides when the program
// ends. Main thread, before any other thread starts.
int RunWindowInSession(const session_options& options, const std::string& url, const std::string& executable);
