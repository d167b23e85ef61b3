// What the program needs of the desktop around it before and while its window runs:
// an X display, the user's own folder, and the window's keyboard shortcuts.
// Main (window) thread only.
#pragma once

#include <string>

class KvoWindow;

// True when the X display that DISPLAY names answers; else false with the reason.
bool DisplayReachable(std::string* why);

// Makes the user's folder and seeds it with the shipped files (see SeedUserFolder);
// a folder that cannot be made is said on standard error and the program goes on
// (saves then report their own errors).
void PrepareUserFolder();

// The window's shortcuts, taken before any field sees the key, and only in the main
// window while no modal alert runs: Ctrl+S saves the sound, Ctrl+O loads a sound,
// Ctrl+E exports the image, Ctrl+Q quits, Escape sends all notes off, F2 shows or
// hides the computer keyboard. Each posts the command to the window's loop, so it
// runs as if its button or menu item had been used. Removed again by RemoveShortcuts (before the window goes).
void InstallShortcuts(KvoWindow* window);
void RemoveShortcuts();
