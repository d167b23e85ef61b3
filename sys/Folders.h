// The program's folder and the user's.
//
// The application directory is where functions/, sounds/, samples/ and images/ are
// shipped: the executable's own folder in the build tree, PREFIX/share/kvo beside
// PREFIX/bin once installed. The user's folder is where the user's sounds, functions,
// samples and images are saved, apart from the program so that no build or clean of it
// can touch them.
#pragma once

#include <string>

// Any thread. The executable's own path (through /proc/self/exe); "" when unknown.
std::string ExecutablePath();

// Any thread. The folder of the program's shipped files (functions/, sounds/, samples/,
// images/, tunings/), unless SetAppDirectory chose another: FindAppDirectory of the
// running executable, found once.
std::string AppDirectory();
// Any thread. The application directory of an executable at this path: its own folder
// when that holds functions/ and sounds/ (the build tree), else <folder>/../share/kvo
// when that exists (an install into any PREFIX), else its own folder; "." for "".
// Reads the file system only.
std::string FindAppDirectory(const std::string& executable);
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
