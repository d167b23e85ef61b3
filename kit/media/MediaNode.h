// BMediaNode: the virtual base of every media node (producers, consumers, loopers).
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "MediaDefs.h"

class BTimeSource;
class BMediaAddOn;
class BMessage;

class BMediaNode {
 public:
  enum run_mode {
    B_OFFLINE = 1,
    B_DECREASE_PRECISION,
    B_INCREASE_LATENCY,
    B_DROP_DATA,
    B_RECORDING,
  };

  virtual ~BMediaNode();

  // Any thread.
  const char* Name() const { return name_.c_str(); }
  media_node_id ID() const { return node_.node; }
  port_id ControlPort() const { return node_.port; }
  const media_node& Node() const { return node_; }
  uint32 Kinds() const { return node_.kind; }
  run_mode RunMode() const { return runMode_.load(std::memory_order_relaxed); }
  BTimeSource* TimeSource() const { return timeSource_.load(std::memory_order_acquire); }

  // Hooks. The roster calls them on the node's own thread where it has one.
  virtual BMediaAddOn* AddOn(int32* internalId) const = 0;
  virtual void SetRunMode(run_mode mode);
  virtual status_t HandleMessage(int32 message, const void* data, size_t size);
  virtual void NodeRegistered();

  // Tells the roster's error hook (standard error unless replaced).
  status_t ReportError(node_error what, const BMessage* info = nullptr);

  // Runs fn where the node's hooks run: on its event thread if it has a running
  // one (the caller waits), else right here. Non-real-time threads.
  virtual status_t CallOnNodeThread(const std::function<status_t()>& fn) { return fn(); }

 protected:
  explicit BMediaNode(const char* name);
  void AddNodeKind(uint32 kind) { node_.kind |= kind; }

 private:
  friend class BMediaRoster;
  std::string name_;
  media_node node_;                          // written by the roster at registration
  std::atomic<run_mode> runMode_{B_DROP_DATA};
  std::atomic<BTimeSource*> timeSource_{nullptr};
};
