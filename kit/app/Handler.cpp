#include "Handler.h"

#include <algorithm>
#include <unordered_map>

namespace {
// Live handlers by token, so a messenger never touches a destroyed handler.
std::mutex gRegistryMutex;
std::unordered_map<uint64, BHandler*>& Registry() {
  static std::unordered_map<uint64, BHandler*> r;
  return r;
}
std::atomic<uint64> gNextToken{1};
}  // namespace

BHandler::BHandler(const char* name) : name_(name ? name : ""), token_(gNextToken++) {
  std::lock_guard<std::mutex> g(gRegistryMutex);
  Registry()[token_] = this;
}

BHandler::~BHandler() {
  std::lock_guard<std::mutex> g(gRegistryMutex);
  BLooper* l = Looper();
  if (l && l != static_cast<void*>(this)) l->DetachLocked(this);
  Registry().erase(token_);
}

void BHandler::MessageReceived(BMessage*) {}

BHandler* BHandler::ForToken(uint64 token) {
  auto& r = Registry();
  auto it = r.find(token);
  return it == r.end() ? nullptr : it->second;
}

BLooper::BLooper(const char* name) : BHandler(name) { looper_.store(this); }

BLooper::~BLooper() {
  Quit();
  // Unregister before the queue goes: a messenger that still names this looper, or a
  // handler of it, then fails instead of posting into freed memory.
  std::lock_guard<std::mutex> g(gRegistryMutex);
  Registry().erase(Token());
  for (BHandler* h : handlers_) h->looper_.store(nullptr, std::memory_order_release);
  handlers_.clear();
  looper_.store(nullptr);
}

void BLooper::DetachLocked(BHandler* handler) {
  auto it = std::find(handlers_.begin(), handlers_.end(), handler);
  if (it != handlers_.end()) handlers_.erase(it);
  handler->looper_.store(nullptr, std::memory_order_release);
}

status_t BLooper::PostMessage(uint32 what, BHandler* target) {
  BMessage m(what);
  return PostMessage(&m, target);
}

status_t BLooper::PostMessage(const BMessage* message, BHandler* target) {
  if (!message) return B_BAD_VALUE;
  return PostMessageToToken(*message, target && target != this ? target->Token() : 0);
}

status_t BLooper::PostMessageToToken(const BMessage& message, uint64 targetToken) {
  std::function<void()> hook;
  {
    std::lock_guard<std::mutex> g(queueMutex_);
    queue_.push_back({message, targetToken});
    hook = wakeHook_;
    // Signalled under the lock: once the message is handled the looper may be deleted,
    // and its condition variable with it.
    queueCv_.notify_one();
  }
  if (hook) hook();
  return B_OK;
}

void BLooper::AddHandler(BHandler* handler) {
  if (!handler || handler == this) return;
  std::lock_guard<std::mutex> g(gRegistryMutex);
  BLooper* old = handler->Looper();
  if (old == this) return;
  if (old) old->DetachLocked(handler);
  handlers_.push_back(handler);
  handler->looper_.store(this, std::memory_order_release);
}

bool BLooper::RemoveHandler(BHandler* handler) {
  if (!handler || handler == this) return false;
  std::lock_guard<std::mutex> g(gRegistryMutex);
  if (handler->Looper() != this) return false;
  DetachLocked(handler);
  return true;
}

int32 BLooper::DispatchPending() {
  int32 n = 0;
  for (;;) {
    Item item;
    {
      std::lock_guard<std::mutex> g(queueMutex_);
      if (queue_.empty()) break;
      item = std::move(queue_.front());
      queue_.pop_front();
    }
    Lock();
    BHandler* target = this;
    if (item.target) {
      std::lock_guard<std::mutex> g(gRegistryMutex);
      target = BHandler::ForToken(item.target);
    }
    // A handler removed or destroyed since the post gets nothing.
    if (target && (target == this || target->Looper() == this)) DispatchMessage(&item.message, target);
    Unlock();
    ++n;
  }
  return n;
}

void BLooper::DispatchMessage(BMessage* message, BHandler* target) { target->MessageReceived(message); }

void BLooper::Run() {
  if (thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> g(queueMutex_);
    quitting_ = false;
  }
  thread_ = std::thread([this] { Loop(); });
}

void BLooper::Loop() {
  for (;;) {
    {
      std::unique_lock<std::mutex> g(queueMutex_);
      queueCv_.wait(g, [this] { return quitting_ || !queue_.empty(); });
      if (quitting_) return;
    }
    DispatchPending();
  }
}

void BLooper::Quit() {
  {
    std::lock_guard<std::mutex> g(queueMutex_);
    quitting_ = true;
  }
  queueCv_.notify_all();
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

bool BLooper::Lock() {
  lock_.lock();
  owner_.store(std::this_thread::get_id());
  ++lockDepth_;
  return true;
}

void BLooper::Unlock() {
  if (--lockDepth_ == 0) owner_.store(std::thread::id());
  lock_.unlock();
}

bool BLooper::IsLocked() const { return owner_.load() == std::this_thread::get_id(); }

void BLooper::SetWakeHook(std::function<void()> hook) {
  std::lock_guard<std::mutex> g(queueMutex_);
  wakeHook_ = std::move(hook);
}

int32 BLooper::CountQueued() const {
  std::lock_guard<std::mutex> g(queueMutex_);
  return int32(queue_.size());
}

BMessenger::BMessenger(const BHandler* handler, const BLooper* looper, status_t* result) {
  const BHandler* h = handler ? handler : looper;
  token_ = h ? h->Token() : 0;
  if (result) *result = h ? B_OK : B_BAD_VALUE;
}

bool BMessenger::IsValid() const {
  std::lock_guard<std::mutex> g(gRegistryMutex);
  return token_ && BHandler::ForToken(token_);
}

status_t BMessenger::SendMessage(uint32 what) const {
  BMessage m(what);
  return SendMessage(&m);
}

status_t BMessenger::SendMessage(const BMessage* message) const {
  if (!message) return B_BAD_VALUE;
  // The post happens under the registry lock: a looper unregisters itself (and its
  // handlers) under that lock before its queue is destroyed, so the looper found here
  // stays alive until the message is in its queue.
  std::lock_guard<std::mutex> g(gRegistryMutex);
  BHandler* h = BHandler::ForToken(token_);
  if (!h) return B_BAD_HANDLER;
  BLooper* looper = h->Looper();
  if (!looper) return B_BAD_HANDLER;
  return looper->PostMessageToToken(*message, h == looper ? 0 : token_);
}
