/*
 * Lists a folder's sounds or scales by extension, and turns a scale file plus an optional keyboard
 * mapping into a tuning table. Nothing is cached: each lookup walks the folder again, so a program
 * number follows the files present at that moment. Loading reads, parses and then builds, and the
 * first failure ends it with its message.
 */
#include "PlayingFiles.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "AtomicFile.h"

namespace {

std::vector<std::string> FilesEndingIn(const std::string& folder, const char* extension) {
  std::vector<std::string> paths;
  std::error_code ec;
  // The error code keeps a missing folder from throwing: the list is then empty.
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code typeError;
    // The match is case-sensitive, so "A.XML" is left out; an entry whose type cannot be read is
    // skipped without ending the walk.
    if (it->path().extension() == extension && it->is_regular_file(typeError)) paths.push_back(it->path().string());
  }
  // By name: the file names, compared byte for byte, so the order is the same in any
  // locale and on any file system.
  std::sort(paths.begin(), paths.end(), [](const std::string& a, const std::string& b) {
    return std::filesystem::path(a).filename().string() < std::filesystem::path(b).filename().string();
  });
  return paths;
}

bool ReadText(const std::string& path, std::string* text, std::string* error) {
  std::string why;
  if (read_regular_file(path.c_str(), kMaxTuningFileSize, text, &why) == B_OK) return true;
  *error = why;
  return false;
}

}  // namespace

std::vector<std::string> ShippedSounds(const std::string& folder) { return FilesEndingIn(folder, ".xml"); }

std::string SoundForProgram(const std::string& folder, int program) {
  if (program < 0) return std::string();
  const std::vector<std::string> sounds = ShippedSounds(folder);
  // With three sounds, program 2 gives the last and program 3 an empty path.
  return size_t(program) < sounds.size() ? sounds[size_t(program)] : std::string();
}

std::vector<std::string> ShippedTunings(const std::string& folder) { return FilesEndingIn(folder, ".scl"); }

bool LoadTuning(const std::string& scalaPath, const std::string& keymapPath, tuning_table* out, std::string* error,
                std::string* description) {
  std::string text, why;
  scala_scale scale;
  if (!ReadText(scalaPath, &text, error)) return false;
  if (!ParseScala(text, &scale, &why)) {
    *error = scalaPath + ": " + why;
    return false;
  }
  keyboard_map map;
  if (!keymapPath.empty()) {
    if (!ReadText(keymapPath, &text, error)) return false;
    if (!ParseKeyboardMap(text, &map, &why)) {
      *error = keymapPath + ": " + why;
      return false;
    }
  }
  // Built in a local, so a failed build leaves *out as it was.
  tuning_table table;
  if (!BuildTuning(scale, map, &table, &why)) {
    *error = scalaPath + (keymapPath.empty() ? "" : " with " + keymapPath) + ": " + why;
    return false;
  }
  *out = table;
  if (description) *description = scale.description;
  return true;
}
