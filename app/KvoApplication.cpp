#include "KvoApplication.h"

#include "KvoWindow.h"

// Tall enough for the tuning menu under the voices and channel menus.
BRect KvoMainWindowFrame() { return BRect(64, 100, 999, 634); }

KvoApplication::KvoApplication(Synth& synth, const char* soundPath) : BApplication(kSignature), window_(nullptr) {
  window_ = new KvoWindow(KvoMainWindowFrame(), synth, soundPath);
}

void KvoApplication::MessageReceived(BMessage* message) { BApplication::MessageReceived(message); }
