// The old window code's names for the folders of sys/Folders.h, which holds the one
// state behind both.
#include "AppDirectory.h"

#include <cerrno>
#include <string>

#include "StorageDefs.h"
#include "sys/Folders.h"

status_t get_app_path(BPath* path) {
  if (!path) return B_BAD_VALUE;
  const std::string exe = ExecutablePath();
  // An empty path means the executable could not be determined; it is reported here and never put
  // into the BPath.
  if (exe.empty()) return B_ENTRY_NOT_FOUND;
  return path->SetTo(exe.c_str());
}

status_t get_app_directory(BPath* directory) {
  if (!directory) return B_BAD_VALUE;
  return directory->SetTo(AppDirectory().c_str());
}

// Null is replaced by an empty string, so SetAppDirectory never receives a null pointer.
void set_app_directory(const char* directory) { SetAppDirectory(directory ? directory : ""); }

status_t get_user_directory(BPath* directory) {
  if (!directory) return B_BAD_VALUE;
  const std::string folder = UserDirectory();
  // No folder could be derived, so the caller's BPath is left as it was.
  if (folder.empty()) return B_ENTRY_NOT_FOUND;
  return directory->SetTo(folder.c_str());
}

void set_user_directory(const char* directory) { SetUserDirectory(directory ? directory : ""); }
