// BBufferGroup: a fixed set of buffers allocated up front; requesting and
// recycling them never allocates or locks.
#pragma once

#include <atomic>
#include <memory>

#include "Buffer.h"

class BBufferGroup {
 public:
  // Allocates `count` buffers of `size` bytes, zeroed; "fully locked" memory
  // is requested with mlock and quietly left pageable where that is refused.
  BBufferGroup(size_t size, int32 count = 3, uint32 placement = B_ANY_ADDRESS, uint32 lock = B_FULL_LOCK);
  ~BBufferGroup();
  BBufferGroup(const BBufferGroup&) = delete;
  BBufferGroup& operator=(const BBufferGroup&) = delete;

  status_t InitCheck() const { return init_; }
  int32 CountBuffers() const { return count_; }
  size_t BufferSize() const { return size_; }

  // A free buffer of at least `size` bytes, waiting up to `timeout` (µs; <= 0:
  // not at all) for one to be recycled. Null when none came or `size` is too
  // large. Any thread; no allocation, no lock.
  BBuffer* RequestBuffer(size_t size, bigtime_t timeout = B_INFINITE_TIMEOUT);

  int32 CountFree() const { return free_.load(std::memory_order_relaxed); }

 private:
  friend class BBuffer;
  void Recycled();
  BBuffer* TryTake();
  status_t init_ = B_NO_INIT;
  size_t size_;
  int32 count_;
  bool locked_ = false;
  std::unique_ptr<BBuffer[]> buffers_;
  char* memory_ = nullptr;
  std::atomic<int32> free_{0};
};
