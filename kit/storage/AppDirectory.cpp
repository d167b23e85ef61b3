#include "AppDirectory.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "StorageDefs.h"

static std::mutex gLock;
static std::string gOverride;
static std::string gUserOverride;

status_t get_app_path(BPath* path) {
  if (!path) return B_BAD_VALUE;
  std::vector<char> buf(256);
  for (;;) {
    ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return status_from_errno(errno);
    if (size_t(n) < buf.size()) return path->SetTo(std::string(buf.data(), size_t(n)).c_str());
    buf.resize(buf.size() * 2);
  }
}

status_t get_app_directory(BPath* directory) {
  if (!directory) return B_BAD_VALUE;
  {
    std::lock_guard<std::mutex> hold(gLock);
    if (!gOverride.empty()) return directory->SetTo(gOverride.c_str());
  }
  BPath exe;
  if (status_t s = get_app_path(&exe); s != B_OK) return s;
  return exe.GetParent(directory);
}

void set_app_directory(const char* directory) {
  std::lock_guard<std::mutex> hold(gLock);
  gOverride = directory ? directory : "";
}

status_t get_user_directory(BPath* directory) {
  if (!directory) return B_BAD_VALUE;
  {
    std::lock_guard<std::mutex> hold(gLock);
    if (!gUserOverride.empty()) return directory->SetTo(gUserOverride.c_str());
  }
  // A relative XDG_DATA_HOME is invalid and ignored, as the base directory rules say.
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data && data[0] == '/') return directory->SetTo((std::string(data) + "/kvo").c_str());
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return directory->SetTo((std::string(home) + "/.local/share/kvo").c_str());
  return B_ENTRY_NOT_FOUND;
}

void set_user_directory(const char* directory) {
  std::lock_guard<std::mutex> hold(gLock);
  gUserOverride = directory ? directory : "";
}
