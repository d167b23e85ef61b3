#include "KvoApplication.h"

#include "KvoWindow.h"

BRect KvoMainWindowFrame() { return BRect(64, 100, 999, 610); }

KvoApplication::KvoApplication(Synth& synth) : BApplication(kSignature), window_(nullptr) {
  window_ = new KvoWindow(KvoMainWindowFrame(), synth);
}

void KvoApplication::MessageReceived(BMessage* message) { BApplication::MessageReceived(message); }
