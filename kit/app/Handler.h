// BHandler: something that receives messages; BLooper: a queue of messages for its handlers.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Message.h"

class BLooper;

class BHandler {
 public:
  explicit BHandler(const char* name = nullptr);
  virtual ~BHandler();

  virtual void MessageReceived(BMessage* message);

  const char* Name() const { return name_.c_str(); }
  void SetName(const char* name) { name_ = name ? name : ""; }
  BLooper* Looper() const { return looper_.load(std::memory_order_acquire); }

  // Identity that outlives the handler: messengers hold tokens, never pointers.
  uint64 Token() const { return token_; }
  static BHandler* ForToken(uint64 token);  // under the registry lock; see BMessenger

 private:
  friend class BLooper;
  std::string name_;
  std::atomic<BLooper*> looper_{nullptr};
  uint64 token_;
};

// A looper holds a thread-safe queue. Messages are dispatched either by its own
// thread (Run) or by whoever drains it (DispatchPending), e.g. the window host's
// main loop, which a wake hook tells about new messages.
class BLooper : public BHandler {
 public:
  explicit BLooper(const char* name = nullptr);
  ~BLooper() override;

  // Any thread. The message is copied; target null means the looper itself.
  status_t PostMessage(uint32 what, BHandler* target = nullptr);
  status_t PostMessage(const BMessage* message, BHandler* target = nullptr);
  status_t PostMessageToToken(const BMessage& message, uint64 targetToken);

  // A handler belongs to at most one looper; adding it here takes it from another.
  void AddHandler(BHandler* handler);
  bool RemoveHandler(BHandler* handler);

  // The thread that dispatches: drains the queue, one message at a time, locked.
  int32 DispatchPending();
  virtual void DispatchMessage(BMessage* message, BHandler* target);

  // Own thread: Run starts it (returns at once); Quit stops and joins it.
  void Run();
  void Quit();
  bool IsRunning() const { return thread_.joinable(); }

  // Re-entrant for the thread that holds it.
  bool Lock();
  void Unlock();
  bool IsLocked() const;  // by the calling thread

  // Called (from the posting thread) after each post; the host wakes its loop.
  void SetWakeHook(std::function<void()> hook);

  int32 CountQueued() const;

 private:
  friend class BHandler;
  void DetachLocked(BHandler* handler);  // with the handler registry locked

  struct Item {
    BMessage message;
    uint64 target;  // 0: the looper itself
  };
  void Loop();

  mutable std::mutex queueMutex_;
  std::condition_variable queueCv_;
  std::deque<Item> queue_;
  std::function<void()> wakeHook_;
  std::vector<BHandler*> handlers_;  // guarded by the handler registry's lock
  bool quitting_ = false;
  std::thread thread_;

  std::recursive_mutex lock_;
  std::atomic<std::thread::id> owner_{};
  int lockDepth_ = 0;
};

// Names a handler (and through it its looper); safe to keep after the handler is gone.
class BMessenger {
 public:
  BMessenger() = default;
  explicit BMessenger(const BHandler* handler, const BLooper* looper = nullptr,
                      status_t* result = nullptr);

  bool IsValid() const;
  // Any thread. Fails with B_BAD_HANDLER when the handler is gone or in no looper.
  status_t SendMessage(uint32 what) const;
  status_t SendMessage(const BMessage* message) const;
  uint64 Token() const { return token_; }

 private:
  uint64 token_ = 0;
};
