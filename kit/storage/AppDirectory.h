// The application directory: the folder that holds the running executable, where
// functions/, sounds/, samples/ and images/ are shipped; and the user's own folder,
// where the user's sounds, functions, samples and images are saved, apart from the
// program so that no build or clean of it can touch them.
#pragma once

#include "Path.h"

// Any thread. The executable's own path (through /proc/self/exe).
status_t get_app_path(BPath* path);
// Any thread. The parent of get_app_path, unless set_app_directory chose another.
status_t get_app_directory(BPath* directory);
// Window thread, before anything reads the directory: for hosts and tests whose
// executable does not sit in the application directory. Null returns to the default.
void set_app_directory(const char* directory);

// Any thread. The user's own folder: $XDG_DATA_HOME/kvo when that variable holds an
// absolute path, else $HOME/.local/share/kvo, unless set_user_directory chose another.
// B_ENTRY_NOT_FOUND when neither variable gives a folder. Creates nothing.
status_t get_user_directory(BPath* directory);
// Window thread, before anything reads the folder: for tests. Null returns to the
// default.
void set_user_directory(const char* directory);
