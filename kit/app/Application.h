// BApplication: the one application object and the window thread's loop. Run is the
// FLTK main loop; it also delivers every message posted to the application or to a
// window (posts from other threads wake it), deletes windows that quit, and returns
// when the application quits. Without a display the loop runs all the same and
// windows stay in memory. Construct, Run, Quit and delete on the main thread;
// PostMessage and Quit from any thread.
#pragma once

#include <atomic>
#include <string>
#include <thread>

#include "EntryRef.h"
#include "Handler.h"


struct app_info {
  int32 thread = -1;
  int32 team = -1;
  int32 port = -1;
  uint32 flags = 0;
  entry_ref ref;  // the executable
  char signature[B_MIME_TYPE_LENGTH] = {};
};

class BApplication : public BLooper {
 public:
  explicit BApplication(const char* signature);
  ~BApplication() override;

  // Main thread. Returns when the application has quit.
  virtual int32 Run();
  // Any thread: ends Run after the current round of messages.
  virtual void Quit();
  // Asks every window (QuitRequested, then Quit); true when all agreed.
  virtual bool QuitRequested();
  virtual void ReadyToRun() {}
  void MessageReceived(BMessage* message) override;
  void DispatchMessage(BMessage* message, BHandler* target) override;

  status_t GetAppInfo(app_info* info) const;
  const char* Signature() const { return signature_.c_str(); }
  bool HasDisplay() const { return display_; }
  bool IsQuitting() const { return quit_.load(); }

 private:
  void DeliverAll();

  std::string signature_;
  bool display_ = false;
  std::atomic<bool> quit_{false};
  std::thread::id mainThread_;
};

extern BApplication* be_app;
extern BMessenger be_app_messenger;
