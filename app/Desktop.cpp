#include "Desktop.h"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>

#include "KvoView.h"
#include "KvoWindow.h"
#include "UserFiles.h"
#include "fltk/FltkWindowHost.h"

namespace {

// Main thread only. The main window's own FLTK window (its close callback carries it
// as user data), and messengers to the window and the editor, which go nowhere once
// those are gone.
void* gFlWindow = nullptr;
BMessenger gWindow;
BMessenger gEditor;

bool IsMainWindow(Fl_Window* w) { return gFlWindow && w && w->user_data() == gFlWindow; }

// The command a key stands for in the main window; 0 for none.
uint32 ShortcutCode(int key, int state) {
  const bool ctrl = (state & FL_CTRL) != 0 && (state & (FL_ALT | FL_META)) == 0;
  if (key == FL_Escape && !(state & (FL_CTRL | FL_ALT | FL_META | FL_SHIFT))) return kPanicCode;
  if (key == FL_F + 2 && !(state & (FL_CTRL | FL_ALT | FL_META))) return kKeyboardCode;
  if (!ctrl) return 0;
  switch (key) {
    case 's': return FourCC("SNDS");
    case 'o': return FourCC("SNDL");
    case 'e': return kExportImageCode;
    case 'q': return B_QUIT_REQUESTED;
    default: return 0;
  }
}

int Dispatch(int event, Fl_Window* window) {
  if ((event == FL_KEYBOARD || event == FL_SHORTCUT) && !Fl::modal() && !Fl::grab() && IsMainWindow(window)) {
    if (const uint32 code = ShortcutCode(Fl::event_key(), Fl::event_state())) {
      // Posted, not run here: the window's loop runs it, with the window locked as
      // for any other command, and no FLTK event is being handled in between.
      (code == B_QUIT_REQUESTED ? gWindow : gEditor).SendMessage(code);
      return 1;
    }
  }
  return Fl::handle_(event, window);
}

}  // namespace

bool DisplayReachable(std::string* why) {
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) {
    *why = "no X display (DISPLAY is not set)";
    return false;
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    *why = std::string("cannot open the X display \"") + name + "\"";
    return false;
  }
  XCloseDisplay(display);
  return true;
}

void PrepareUserFolder() {
  std::string error;
  if (SeedUserFolder(ProgramFolder(), UserFolder(), &error) < 0) std::fprintf(stderr, "kvo: %s\n", error.c_str());
}

void InstallShortcuts(KvoWindow* window) {
  auto* host = window ? dynamic_cast<FltkWindowHost*>(window->Host()) : nullptr;
  if (!host) return;  // no window on screen, no keys
  gFlWindow = static_cast<void*>(host->FlWindow());
  gWindow = BMessenger(window);
  gEditor = BMessenger(window->EditorView());
  Fl::event_dispatch(Dispatch);
}

void RemoveShortcuts() {
  Fl::event_dispatch(nullptr);
  gFlWindow = nullptr;
  gWindow = BMessenger();
  gEditor = BMessenger();
}
