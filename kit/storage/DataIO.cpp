/*
 * Implements the shared stream logic on top of positioned access, plus a stream kept in a byte
 * vector. The sequential calls ask for the current position, do the positioned transfer, then seek
 * past the bytes moved, so a subclass supplies only the positioned primitives. The memory stream
 * keeps its position apart from its data, so resizing never moves the position.
 */
#include "DataIO.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

ssize_t BPositionIO::Read(void* buffer, size_t size) {
  off_t pos = Position();
  ssize_t n = ReadAt(pos, buffer, size);
  // Advance by the bytes moved, not the bytes asked for; at the end or on an error the position
  // stays put.
  if (n > 0) Seek(pos + n, SEEK_SET);
  return n;
}

ssize_t BPositionIO::Write(const void* buffer, size_t size) {
  off_t pos = Position();
  ssize_t n = WriteAt(pos, buffer, size);
  if (n > 0) Seek(pos + n, SEEK_SET);
  return n;
}

status_t BPositionIO::SetSize(off_t) { return B_NOT_SUPPORTED; }

status_t BPositionIO::GetSize(off_t* size) const {
  if (!size) return B_BAD_VALUE;
  // Measure by seeking to the end and back; needs a non-const seek.
  auto* self = const_cast<BPositionIO*>(this);
  off_t pos = self->Position();
  off_t end = self->Seek(0, SEEK_END);
  // Restore the position before looking at end, so a failed measurement is not returned with the
  // stream moved.
  self->Seek(pos, SEEK_SET);
  if (end < 0) return status_t(end);
  *size = end;
  return B_OK;
}

status_t BPositionIO::WriteExactly(const void* buffer, size_t size) {
  const uint8* p = static_cast<const uint8*>(buffer);
  while (size > 0) {
    ssize_t n = Write(p, size);
    if (n < 0) return status_t(n);
    // Zero progress must end the loop, or it would spin forever.
    if (n == 0) return B_IO_ERROR;
    p += n;
    size -= size_t(n);
  }
  return B_OK;
}

ssize_t BMallocIO::ReadAt(off_t position, void* buffer, size_t size) {
  if (!buffer || position < 0) return B_BAD_VALUE;
  // A position at or past the end is end of data, not an error; this also keeps the subtraction
  // below from wrapping.
  if (size_t(position) >= data_.size()) return 0;
  size_t n = std::min(size, data_.size() - size_t(position));
  std::memcpy(buffer, data_.data() + position, n);
  return ssize_t(n);
}

ssize_t BMallocIO::WriteAt(off_t position, const void* buffer, size_t size) {
  if (!buffer || position < 0) return B_BAD_VALUE;
  size_t end = size_t(position) + size;
  try {
    // Writing past the end fills the gap with zeros: 2 bytes at position 6 of a 4-byte buffer give
    // 8 bytes, with 4 and 5 zero.
    if (end > data_.size()) data_.resize(end);
  } catch (const std::bad_alloc&) {
    return B_NO_MEMORY;
  }
  std::memcpy(data_.data() + position, buffer, size);
  return ssize_t(size);
}

off_t BMallocIO::Seek(off_t position, uint32 seekMode) {
  off_t base = seekMode == SEEK_CUR ? position_ : seekMode == SEEK_END ? off_t(data_.size()) : 0;
  // Only a negative result is refused; a position past the end is allowed, and a later write there
  // grows the buffer.
  if (base + position < 0) return B_BAD_VALUE;
  position_ = base + position;
  return position_;
}

status_t BMallocIO::SetSize(off_t size) {
  if (size < 0) return B_BAD_VALUE;
  try {
    data_.resize(size_t(size));
  } catch (const std::bad_alloc&) {
    return B_NO_MEMORY;
  }
  return B_OK;
}

status_t BMallocIO::GetSize(off_t* size) const {
  if (!size) return B_BAD_VALUE;
  *size = off_t(data_.size());
  return B_OK;
}
