// WindowHost: a window's counterpart on the display. The FLTK host implements it; with
// no host installed (tests, tools) windows live in memory only. Window thread only.
#pragma once

#include <functional>

#include "Rect.h"

class BView;
class BWindow;

class WindowHost {
 public:
  virtual ~WindowHost() = default;
  virtual void Show() = 0;
  virtual void Hide() = 0;
  virtual void TitleChanged() = 0;
  virtual void FrameChanged() = 0;  // moved or resized by the program
  virtual void SizeLimitsChanged() = 0;
  virtual void PulseRateChanged() = 0;
  virtual void Invalidate(BRect windowRect) = 0;
  // A view entered or left the window; the host makes or drops its peer.
  virtual void ViewAttached(BView* view) = 0;
  virtual void ViewDetached(BView* view) = 0;
};

// Installed once by the application before windows are shown: makes the host of a
// window when it is first shown, and the hook that wakes the host's loop when a
// message is posted to a window from any thread.
struct WindowHostFactory {
  std::function<WindowHost*(BWindow*)> makeHost;
  std::function<void()> wake;
};
void SetWindowHostFactory(const WindowHostFactory* factory);  // nullptr: none
