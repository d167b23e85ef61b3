// BInvoker: a message and a target; Invoke sends a copy. Window thread only.
#pragma once

#include <memory>

#include "Handler.h"
#include "Message.h"

class BInvoker {
 public:
  BInvoker() = default;
  BInvoker(BMessage* message, const BHandler* target, const BLooper* looper = nullptr);
  virtual ~BInvoker();

  // Takes ownership; nullptr: nothing is sent.
  virtual status_t SetMessage(BMessage* message);
  BMessage* Message() const { return message_.get(); }
  uint32 Command() const { return message_ ? message_->what : 0; }

  virtual status_t SetTarget(const BHandler* handler, const BLooper* looper = nullptr);
  virtual status_t SetTarget(BMessenger messenger);
  bool HasTarget() const { return hasTarget_; }
  BMessenger Messenger() const { return target_; }
  BHandler* Target(BLooper** looper = nullptr) const;

  // Sends a copy of `message` (or of the own message) to the target, or, with none,
  // to the fallback target (the window, for controls and menu items). The copy
  // carries "when" (int64, system time) and "source" (pointer to this invoker's owner).
  virtual status_t Invoke(BMessage* message = nullptr);

 protected:
  virtual BHandler* FallbackTarget() const { return nullptr; }
  virtual const void* Source() const { return this; }

 private:
  std::unique_ptr<BMessage> message_;
  BMessenger target_;
  bool hasTarget_ = false;
};
