#include "sys/Folders.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <vector>

namespace {

// Guards the two overrides; held only while a string is copied.
std::mutex gLock;
std::string gAppOverride;
std::string gUserOverride;

// A folder as one absolute, lexically normal path without a trailing slash, as the
// old folder texts were, so that callers can append "/kind" to it.
std::string Tidy(const std::string& folder) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(folder, ec);
  if (ec) p = folder;
  p = p.lexically_normal();
  if (!p.has_filename() && p != p.root_path()) p = p.parent_path();
  return p.string();
}

}  // namespace

std::string ExecutablePath() {
  std::vector<char> buf(256);
  for (;;) {
    const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return std::string();
    if (size_t(n) < buf.size()) return std::string(buf.data(), size_t(n));
    buf.resize(buf.size() * 2);
  }
}

namespace {

// A folder the program's files were shipped in: the compiler's folder and the sounds.
bool HoldsShippedFiles(const std::filesystem::path& folder) {
  std::error_code ec;
  return std::filesystem::is_directory(folder / "functions", ec) &&
         std::filesystem::is_directory(folder / "sounds", ec);
}

}  // namespace

std::string FindAppDirectory(const std::string& executable) {
  namespace fs = std::filesystem;
  if (executable.empty()) return ".";
  const fs::path folder = fs::path(executable).lexically_normal().parent_path();
  if (folder.empty()) return ".";
  // The build tree (build/kvo beside build/sounds), or a folder the user unpacked.
  if (HoldsShippedFiles(folder)) return folder.string();
  // An install: PREFIX/bin/kvo with PREFIX/share/kvo, wherever PREFIX (and DESTDIR)
  // put it, since nothing of the install's place is built into the program.
  const fs::path shared = (folder.parent_path() / "share" / "kvo").lexically_normal();
  std::error_code ec;
  if (fs::is_directory(shared, ec)) return shared.string();
  return folder.string();
}

std::string AppDirectory() {
  {
    std::lock_guard<std::mutex> hold(gLock);
    if (!gAppOverride.empty()) return Tidy(gAppOverride);
  }
  // Decided once: the executable does not move while it runs, and every part of the
  // program must agree on one folder.
  static const std::string found = FindAppDirectory(ExecutablePath());
  return found;
}

void SetAppDirectory(const std::string& directory) {
  std::lock_guard<std::mutex> hold(gLock);
  gAppOverride = directory;
}

std::string UserDirectory() {
  {
    std::lock_guard<std::mutex> hold(gLock);
    if (!gUserOverride.empty()) return Tidy(gUserOverride);
  }
  // A relative XDG_DATA_HOME is invalid and ignored, as the base directory rules say.
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data && data[0] == '/') return Tidy(std::string(data) + "/kvo");
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return Tidy(std::string(home) + "/.local/share/kvo");
  return std::string();
}

void SetUserDirectory(const std::string& directory) {
  std::lock_guard<std::mutex> hold(gLock);
  gUserOverride = directory;
}
