// The application directory: the folder that holds the running executable, where
// functions/, sounds/, samples/ and images/ are shipped.
#pragma once

#include "Path.h"

// Any thread. The executable's own path (through /proc/self/exe).
status_t get_app_path(BPath* path);
// Any thread. The parent of get_app_path, unless set_app_directory chose another.
status_t get_app_directory(BPath* directory);
// Window thread, before anything reads the directory: for hosts and tests whose
// executable does not sit in the application directory. Null returns to the default.
void set_app_directory(const char* directory);
