#include "KvoApplication.h"

#include "KvoWindow.h"

BRect KvoMainWindowFrame() { return BRect(64, 100, 999, 610); }

KvoApplication::KvoApplication() : BApplication(kSignature), window_(nullptr) {
  window_ = new KvoWindow(KvoMainWindowFrame());
  window_->Show();
}

void KvoApplication::MessageReceived(BMessage* message) { BApplication::MessageReceived(message); }
