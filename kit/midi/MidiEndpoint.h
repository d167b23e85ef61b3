// BMidiEndpoint: a MIDI producer or consumer, ours (local) or another program's (remote).
//
// Endpoints are reference counted: the creator holds the first reference, and every
// BMidiRoster lookup (NextProducer, FindProducer, ...) hands out one more that the
// caller gives back with Release(). The last Release() destroys the endpoint.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "Message.h"
#include "SupportDefs.h"

class BMidiRoster;

class BMidiEndpoint {
 public:
  BMidiEndpoint(const BMidiEndpoint&) = delete;
  BMidiEndpoint& operator=(const BMidiEndpoint&) = delete;

  // Any thread.
  const char* Name() const;  // valid until the next SetName
  std::string NameString() const;
  void SetName(const char* name);
  int32 ID() const { return id_; }
  bool IsProducer() const { return producer_; }
  bool IsConsumer() const { return !producer_; }
  bool IsRemote() const { return remote_; }
  bool IsLocal() const { return !remote_; }
  // A remote endpoint whose program went away; it only waits for its last Release.
  bool IsValid() const { return !gone_.load(std::memory_order_acquire); }

  // Any thread. Copies of the endpoint's property message.
  status_t GetProperties(BMessage* properties) const;
  status_t SetProperties(const BMessage* properties);

  // Any non-real-time thread. Publishes a local endpoint to the system (and to
  // watchers); remote endpoints cannot be registered by us.
  status_t Register();
  status_t Unregister();
  bool IsRegistered() const { return registered_.load(std::memory_order_acquire); }

  // Any thread.
  status_t Acquire();
  status_t Release();

 protected:
  BMidiEndpoint(const char* name, bool producer, bool remote);
  virtual ~BMidiEndpoint();

 private:
  friend class BMidiRoster;

  mutable std::mutex mutex_;  // guards name_ and properties_
  std::string name_;
  BMessage properties_;
  const bool producer_;
  const bool remote_;
  int32 id_ = 0;
  std::atomic<int32> refs_{1};
  std::atomic<bool> registered_{false};  // written under the roster's lock
  std::atomic<bool> gone_{false};
};
