// The application object: makes the one main window, editing synth; whoever made the
// application shows it. Main thread.
#pragma once

#include "Application.h"
#include "Rect.h"

class KvoWindow;
class Synth;

class KvoApplication : public BApplication {
 public:
  static constexpr const char* kSignature = "application/x-vnd.qd-Kvo";

  // soundPath: the sound the window starts with (null: the default sound).
  explicit KvoApplication(Synth& synth, const char* soundPath = nullptr);

  void MessageReceived(BMessage* message) override;

  KvoWindow* MainWindow() const { return window_; }

 private:
  KvoWindow* window_;
};

// The main window's frame on screen.
BRect KvoMainWindowFrame();
