/*
 * Sends stamped copies of a stored message to a target held as a messenger, or to a fallback
 * handler when no target is set. hasTarget_ decides between the two in both Target and Invoke.
 */
#include "Invoker.h"

#include "OS.h"

BInvoker::BInvoker(BMessage* message, const BHandler* target, const BLooper* looper)
    : message_(message) {
  SetTarget(target, looper);
}

BInvoker::~BInvoker() = default;

status_t BInvoker::SetMessage(BMessage* message) {
  // Deletes the previous message, so pointers obtained from Message() go stale.
  message_.reset(message);
  return B_OK;
}

status_t BInvoker::SetTarget(const BHandler* handler, const BLooper* looper) {
  if (!handler && !looper) {
    target_ = BMessenger();
    hasTarget_ = false;
    return B_OK;
  }
  target_ = BMessenger(handler, looper);
  hasTarget_ = true;
  return B_OK;
}

status_t BInvoker::SetTarget(BMessenger messenger) {
  target_ = messenger;
  // A messenger with token 0 counts as no target, which brings the fallback into use.
  hasTarget_ = messenger.Token() != 0;
  return B_OK;
}

BHandler* BInvoker::Target(BLooper** looper) const {
  BHandler* h = hasTarget_ ? BHandler::ForToken(target_.Token()) : FallbackTarget();
  if (looper) *looper = h ? h->Looper() : nullptr;
  return h;
}

status_t BInvoker::Invoke(BMessage* message) {
  const BMessage* m = message ? message : message_.get();
  if (!m) return B_BAD_VALUE;
  BMessage copy(*m);
  // Clears stamps left from an earlier sending, so that the copy carries only the new time and
  // source.
  copy.RemoveName("when");
  copy.RemoveName("source");
  copy.AddInt64("when", system_time());
  copy.AddPointer("source", Source());
  // A failure to reach a set target is returned as it is; the fallback is not tried.
  if (hasTarget_) return target_.SendMessage(&copy);
  BHandler* fallback = FallbackTarget();
  if (!fallback) return B_BAD_PORT_ID;
  return BMessenger(fallback).SendMessage(&copy);
}
