/*
 * Lists sound and tuning files by folder and turns tuning files into a table. Each listing is made
 * afresh, so a program number is a position in the folder as it stands at that call, and adding or
 * removing a file can shift the numbers after it. Loading a tuning reads, parses and builds in
 * turn; the first failure ends it with a message.
 */
#include "presets/Playing.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "sys/AtomicFile.h"

namespace {

// The regular files of folder ending in extension, sorted by file name byte for byte,
// so the order is the same in any locale and on any file system.
std::vector<std::string> FilesEndingIn(const std::string& folder, const char* extension) {
  std::vector<std::string> paths;
  std::error_code ec;
  // With the error_code forms a folder that cannot be opened gives an empty list instead of an
  // exception, and an error part way keeps the paths found so far.
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    // Kept apart from ec, so an entry whose type cannot be read is skipped without ending the
    // loop.
    std::error_code typeError;
    const std::string name = it->path().filename().string();
    // Dot files are left out, and the extension must match in case: "a.XML" is not taken for
    // ".xml".
    if (name[0] != '.' && it->path().extension() == extension && it->is_regular_file(typeError))
      paths.push_back(it->path().string());
  }
  // Digits compare as characters, so "10.xml" comes before "2.xml", and capitals sort before small
  // letters.
  std::sort(paths.begin(), paths.end(), [](const std::string& a, const std::string& b) {
    return std::filesystem::path(a).filename().string() < std::filesystem::path(b).filename().string();
  });
  return paths;
}

}  // namespace

std::vector<std::string> ProgramSounds(const std::string& appDirectory) {
  return FilesEndingIn(appDirectory + "/sounds", ".xml");
}

std::string SoundForProgram(const std::string& appDirectory, int program) {
  if (program < 0) return std::string();
  const std::vector<std::string> sounds = ProgramSounds(appDirectory);
  return size_t(program) < sounds.size() ? sounds[size_t(program)] : std::string();
}

std::string ProgramSoundsFolder(const std::string& appDirectory, const std::string& userFolder) {
  // The result is the folder that holds sounds/, since ProgramSounds and SoundForProgram append
  // that part themselves.
  return !userFolder.empty() && !ProgramSounds(userFolder).empty() ? userFolder : appDirectory;
}

std::vector<std::string> ShippedTunings(const std::string& appDirectory) {
  return FilesEndingIn(appDirectory + "/tunings", ".scl");
}

namespace {
constexpr size_t kMaxTuningFileSize = 1 << 20;

bool ReadTuningFile(const std::string& path, std::string* text, std::string* error) {
  std::string reason;
  // The reader's own reason is passed on when it gives one; the general message covers an empty
  // reason.
  if (!ReadRegularFile(path, kMaxTuningFileSize, text, &reason)) {
    *error = reason.empty() ? path + ": cannot be read" : reason;
    return false;
  }
  return true;
}
}  // namespace

bool LoadTuningFiles(const std::string& scalaPath, const std::string& keymapPath, tuning_table* table,
                     std::string* error, std::string* description) {
  std::string text, reason;
  scala_scale scale;
  if (!ReadTuningFile(scalaPath, &text, error)) return false;
  if (!ParseScala(text, &scale, &reason)) {
    *error = scalaPath + ": " + reason;
    return false;
  }
  // Without a keymap path this default-constructed map goes to BuildTuning as it is.
  keyboard_map map;
  if (!keymapPath.empty()) {
    if (!ReadTuningFile(keymapPath, &text, error)) return false;
    if (!ParseKeyboardMap(text, &map, &reason)) {
      *error = keymapPath + ": " + reason;
      return false;
    }
  }
  // Built in a local, so a failure cannot leave the caller's table half changed.
  tuning_table built;
  if (!BuildTuning(scale, map, &built, &reason)) {
    *error = (keymapPath.empty() ? scalaPath : keymapPath) + ": " + reason;
    return false;
  }
  *table = built;
  // Set on success only, and may be null; error is written without a test, so it must point to a
  // string.
  if (description) *description = scale.description;
  return true;
}
