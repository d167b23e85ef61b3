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

std::string AppDirectory() {
  {
    std::lock_guard<std::mutex> hold(gLock);
    if (!gAppOverride.empty()) return Tidy(gAppOverride);
  }
  const std::string exe = ExecutablePath();
  if (exe.empty()) return ".";
  const std::string folder = std::filesystem::path(exe).lexically_normal().parent_path().string();
  return folder.empty() ? "." : folder;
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
