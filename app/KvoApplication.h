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

  explicit KvoApplication(Synth& synth);

  void MessageReceived(BMessage* message) override;

  KvoWindow* MainWindow() const { return window_; }

 private:
  KvoWindow* window_;
};

// The main window's frame on screen.
BRect KvoMainWindowFrame();
