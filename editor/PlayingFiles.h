// The files a player's choices read: the shipped sound a program number selects, and
// the tuning files (a Scala scale, a keyboard mapping) behind a tuning. Any thread
// (they only read files), but each call reads the disk: the window thread, or the main
// thread before the devices start.
#pragma once

#include <string>
#include <vector>

#include "engine/Tuning.h"

// The .xml files of folder (the program's sounds/) sorted by name, as paths.
std::vector<std::string> ShippedSounds(const std::string& folder);
// The sound program n selects: the n-th of ShippedSounds(folder), counting from 0;
// empty when there are not that many.
std::string SoundForProgram(const std::string& folder, int program);

// The .scl files of folder (the program's tunings/) sorted by name, as paths; none
// when there is no such folder.
std::vector<std::string> ShippedTunings(const std::string& folder);

// The largest tuning file read.
constexpr size_t kMaxTuningFileSize = 1 << 20;

// Reads the Scala scale at scalaPath and the keyboard mapping at keymapPath (empty:
// the default mapping, note 60 at 261.63 Hz on degree 0) through the bounded reader and
// builds their table. False when a file cannot be read or is malformed, with *error
// naming the file and, for a malformed one, the line ("a.scl: line 4: ..."). The
// scale's description line goes to *description when given.
bool LoadTuning(const std::string& scalaPath, const std::string& keymapPath, tuning_table* out, std::string* error,
                std::string* description = nullptr);
