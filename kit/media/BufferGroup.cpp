/*
 * Carves one aligned block into equal buffers and lends them out by flipping an atomic flag in
 * each. RequestBuffer claims a buffer through TryTake, and BBuffer::Recycle clears the flag and
 * has the group count it free again. The group owns the memory, so it must outlive its buffers'
 * use.
 */
#include "BufferGroup.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <thread>

#include "OS.h"

void BBuffer::Recycle() {
  // The exchange lets only the call that clears the flag reach the group, so recycling twice does
  // not count a buffer twice.
  if (group_ && inUse_.exchange(false, std::memory_order_acq_rel)) group_->Recycled();
}

BBufferGroup::BBufferGroup(size_t size, int32 count, uint32, uint32 lock) : size_(size), count_(count) {
  if (size == 0 || count <= 0) {
    init_ = B_BAD_VALUE;
    count_ = 0;
    return;
  }
  // One block, each buffer aligned to 64 bytes.
  size_t stride = (size + 63) & ~size_t(63);
  // The stride rounds size up to a multiple of 64, for example 100 to 128, which keeps each buffer
  // aligned and the total a valid aligned_alloc size.
  memory_ = static_cast<char*>(std::aligned_alloc(64, stride * size_t(count)));
  if (!memory_) {
    init_ = B_NO_MEMORY;
    count_ = 0;
    return;
  }
  std::memset(memory_, 0, stride * size_t(count));
  if (lock == B_FULL_LOCK) locked_ = mlock(memory_, stride * size_t(count)) == 0;
  buffers_.reset(new BBuffer[size_t(count)]);
  for (int32 i = 0; i < count; i++) {
    BBuffer& b = buffers_[size_t(i)];
    b.group_ = this;
    b.data_ = memory_ + stride * size_t(i);
    b.size_ = size;
    b.header_.buffer = i + 1;
  }
  free_.store(count);
  init_ = B_OK;
}

BBufferGroup::~BBufferGroup() {
  if (memory_) {
    if (locked_) munlock(memory_, ((size_ + 63) & ~size_t(63)) * size_t(count_));
    std::free(memory_);
  }
}

BBuffer* BBufferGroup::TryTake() {
  for (int32 i = 0; i < count_; i++) {
    BBuffer& b = buffers_[size_t(i)];
    bool expected = false;
    // The plain load skips busy buffers cheaply; the compare-exchange decides between threads that
    // want the same one.
    if (!b.inUse_.load(std::memory_order_relaxed) &&
        b.inUse_.compare_exchange_strong(expected, true, std::memory_order_acq_rel)) {
      free_.fetch_sub(1, std::memory_order_relaxed);
      b.header_ = media_header();
      b.header_.buffer = i + 1;
      return &b;
    }
  }
  return nullptr;
}

void BBufferGroup::Recycled() { free_.fetch_add(1, std::memory_order_release); }

BBuffer* BBufferGroup::RequestBuffer(size_t size, bigtime_t timeout) {
  if (init_ != B_OK || size > size_) return nullptr;
  if (BBuffer* b = TryTake()) return b;
  if (timeout <= 0) return nullptr;
  // Bounded wait for a recycle: short sleeps, never a lock.
  bigtime_t end = timeout == B_INFINITE_TIMEOUT ? B_INFINITE_TIMEOUT : system_time() + timeout;
  // Recycling wakes nobody, so a waiter polls.
  while (system_time() < end) {
    std::this_thread::sleep_for(std::chrono::microseconds(50));
    if (BBuffer* b = TryTake()) return b;
  }
  return nullptr;
}
