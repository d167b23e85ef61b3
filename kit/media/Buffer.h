// BBuffer: one preallocated block of a BBufferGroup with its header.
#pragma once

#include <atomic>
#include <memory>

#include "MediaDefs.h"

class BBufferGroup;
typedef int32 media_buffer_id;

class BBuffer {
 public:
  // The thread that holds the buffer (obtained from RequestBuffer or received).
  void* Data() const { return data_; }
  size_t SizeAvailable() const { return size_; }
  size_t SizeUsed() const { return header_.size_used; }
  void SetSizeUsed(size_t used) { header_.size_used = used < size_ ? used : size_; }
  media_header* Header() { return &header_; }
  media_buffer_id ID() const { return header_.buffer; }
  // Gives the buffer back to its group; any thread, wait-free.
  void Recycle();

 private:
  friend class BBufferGroup;
  BBuffer() = default;
  BBufferGroup* group_ = nullptr;
  void* data_ = nullptr;
  size_t size_ = 0;
  media_header header_;
  std::atomic<bool> inUse_{false};
};
