// Byte streams: BDataIO (sequential), BPositionIO (random access) and BMallocIO
// (a growable buffer in memory). BFile and the translation kit's streams build on them.
// Results are byte counts, or a negative status code on failure.
#pragma once

#include <cstdio>  // SEEK_SET, SEEK_CUR, SEEK_END
#include <vector>

#include "SupportDefs.h"

class BDataIO {
 public:
  virtual ~BDataIO() = default;
  virtual ssize_t Read(void* buffer, size_t size) = 0;
  virtual ssize_t Write(const void* buffer, size_t size) = 0;
};

class BPositionIO : public BDataIO {
 public:
  // Read and Write go through ReadAt / WriteAt at the current position and advance it.
  ssize_t Read(void* buffer, size_t size) override;
  ssize_t Write(const void* buffer, size_t size) override;

  virtual ssize_t ReadAt(off_t position, void* buffer, size_t size) = 0;
  virtual ssize_t WriteAt(off_t position, const void* buffer, size_t size) = 0;
  // seekMode: SEEK_SET, SEEK_CUR or SEEK_END. Returns the new position or a status.
  virtual off_t Seek(off_t position, uint32 seekMode) = 0;
  virtual off_t Position() const = 0;
  virtual status_t SetSize(off_t size);
  virtual status_t GetSize(off_t* size) const;

  // Writes all of buffer or fails: a short write is an error (B_IO_ERROR).
  status_t WriteExactly(const void* buffer, size_t size);
};

class BMallocIO : public BPositionIO {
 public:
  BMallocIO() = default;

  ssize_t ReadAt(off_t position, void* buffer, size_t size) override;
  ssize_t WriteAt(off_t position, const void* buffer, size_t size) override;
  off_t Seek(off_t position, uint32 seekMode) override;
  off_t Position() const override { return position_; }
  status_t SetSize(off_t size) override;
  status_t GetSize(off_t* size) const override;

  const void* Buffer() const { return data_.data(); }
  size_t BufferLength() const { return data_.size(); }

 private:
  std::vector<uint8> data_;
  off_t position_ = 0;
};
