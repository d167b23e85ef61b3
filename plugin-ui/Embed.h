// Puts a shown FLTK window into a window of another client (the host's parent) and
// names it by its X id. Kept apart because X11's headers define macros (None, Bool,
// Status) that clash with the sheet's and LV2's names. UI thread only.
#pragma once

#include <cstdint>

class Fl_Window;

// The window (shown already) becomes a child of parent at (0, 0), mapped.
void EmbedWindow(Fl_Window* window, uintptr_t parent);
// The X id of a shown window (0 otherwise).
uintptr_t WindowId(const Fl_Window* window);
// Opens FLTK's connection to the X display (the DISPLAY of the host's process) and sets
// up its lock, which wake-ups from other threads need. False when no display answers.
bool OpenDisplay();
