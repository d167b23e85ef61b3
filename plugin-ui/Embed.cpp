#include "plugin-ui/Embed.h"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>

void EmbedWindow(Fl_Window* window, uintptr_t parent) {
  const Window xid = fl_xid(window);
  XReparentWindow(fl_display, xid, Window(parent), 0, 0);
  XMapWindow(fl_display, xid);
  XSync(fl_display, False);
}

uintptr_t WindowId(const Fl_Window* window) { return uintptr_t(fl_xid(window)); }

bool OpenDisplay() {
  if (!fl_display) {
    // FLTK ends the process when it cannot open the display: it is tried first here,
    // so that a host without one only loses the UI.
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    fl_open_display(display);
  }
  // Fl::awake carries the compile's results to this thread only once FLTK's lock is
  // set up; this thread holds it from then on, as FLTK's main thread does.
  static const bool locked = (Fl::lock(), true);
  (void)locked;
  return true;
}
