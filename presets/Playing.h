// What the player's controls need from files: the shipped sounds that program changes
// select, and tunings read from Scala and keyboard-map files. Shared by the window,
// kvo --no-gui and kvo-render, so that program n and a tuning file mean the same
// everywhere. Window thread (or the one thread of an offline render): these read files.
#pragma once

#include <string>
#include <vector>

#include "engine/Tuning.h"

// The sound documents (*.xml) of sounds/ in the application folder, sorted by name
// (byte order): program n is element n. Empty when the folder cannot be read.
std::vector<std::string> ProgramSounds(const std::string& appDirectory);
// The sound program n selects, or empty when sounds/ holds fewer.
std::string SoundForProgram(const std::string& appDirectory, int program);
// The folder whose sounds/ program changes select: the user's folder when its sounds/
// holds a sound document (seeded from the shipped ones, so the numbers are the same at
// first, and the user's own sounds and edits join them), else the program's folder.
std::string ProgramSoundsFolder(const std::string& appDirectory, const std::string& userFolder);
// The Scala files (*.scl) of tunings/ in the application folder, sorted by name.
std::vector<std::string> ShippedTunings(const std::string& appDirectory);

// Reads a Scala file and, unless keymapPath is empty, a keyboard mapping (each a
// regular file of at most 1 MiB) and builds their table. False with *error naming the
// file and the line ("19-edo.scl: line 4: ...") when either is unreadable or malformed;
// *table is then untouched.
// The scale's description line goes to *description when given.
bool LoadTuningFiles(const std::string& scalaPath, const std::string& keymapPath, tuning_table* table,
                     std::string* error, std::string* description = nullptr);
