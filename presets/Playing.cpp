#include "Playing.h"

#include <dirent.h>

#include <algorithm>

#include "AtomicFile.h"

std::vector<std::string> ProgramSounds(const std::string& appDirectory) {
  std::vector<std::string> names;
  const std::string folder = appDirectory + "/sounds";
  DIR* dir = opendir(folder.c_str());
  if (!dir) return names;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".xml") == 0 && name[0] != '.') names.push_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  for (std::string& name : names) name = folder + "/" + name;
  return names;
}

namespace {
constexpr size_t kMaxTuningFileSize = 1 << 20;

bool ReadTuningFile(const std::string& path, std::string* text, std::string* error) {
  std::string reason;
  if (read_regular_file(path.c_str(), kMaxTuningFileSize, text, &reason) != B_OK) {
    *error = reason.empty() ? path + ": cannot be read" : reason;
    return false;
  }
  return true;
}
}  // namespace

bool LoadTuningFiles(const std::string& scalaPath, const std::string& keymapPath, tuning_table* table,
                     std::string* error) {
  std::string text, reason;
  scala_scale scale;
  if (!ReadTuningFile(scalaPath, &text, error)) return false;
  if (!ParseScala(text, &scale, &reason)) {
    *error = scalaPath + ": " + reason;
    return false;
  }
  keyboard_map map;
  if (!keymapPath.empty()) {
    if (!ReadTuningFile(keymapPath, &text, error)) return false;
    if (!ParseKeyboardMap(text, &map, &reason)) {
      *error = keymapPath + ": " + reason;
      return false;
    }
  }
  tuning_table built;
  if (!BuildTuning(scale, map, &built, &reason)) {
    *error = (keymapPath.empty() ? scalaPath : keymapPath) + ": " + reason;
    return false;
  }
  *table = built;
  return true;
}
