// Choosing the system MIDI service: the table of backends this build has, in
// order of preference, and the selection that the application's main calls.
#pragma once

#include <string>
#include <vector>

#include "SupportDefs.h"

// Names this build offers, in the order "auto" tries them; "none" (in-process
// endpoints only) is always last.
std::vector<std::string> ListMidiBackends();

// Window thread, at start-up. choice: "jack", "alsa", "none", "auto", or null to
// read KVO_MIDI (unset means "auto"). Installs the backend in the roster. A backend
// that cannot open, or an unknown name, is reported on stderr and leaves in-process
// endpoints only; the status says what failed. "auto" reports its pick on stderr.
status_t SelectMidiBackend(const char* choice);

// Window thread, at shutdown: removes the backend (ports, threads, callbacks).
void CloseMidiBackend();
