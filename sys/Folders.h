// The program's folder and the user's.
//
// The application directory is the folder that holds the running executable, where
// functions/, sounds/, samples/ and images/ are shipped. The user's folder is where the
// user's sounds, functions, samples and images are saved, apart from the program so
// that no build or clean of it can touch them.
#pragma once

#include <string>

// Any thread. The executable's own path (through /proc/self/exe); "" when unknown.
std::string ExecutablePath();

// Any thread. The executable's folder, unless SetAppDirectory chose another; "." when
// the executable cannot be found.
std::string AppDirectory();
// Window thread, before anything reads the directory: for hosts and tests whose
// executable does not sit in the application directory. "" returns to the default.
void SetAppDirectory(const std::string& directory);

// Any thread. The user's own folder: $XDG_DATA_HOME/kvo when that variable holds an
// absolute path, else $HOME/.local/share/kvo, unless SetUserDirectory chose another;
// "" when neither variable gives a folder. Creates nothing.
std::string UserDirectory();
// Window thread, before anything reads the folder: for tests. "" returns to the
// default.
void SetUserDirectory(const std::string& directory);
