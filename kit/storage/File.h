// BFile: a regular file opened for reading and/or writing. openMode combines one of
// B_READ_ONLY, B_WRITE_ONLY, B_READ_WRITE with B_CREATE_FILE, B_ERASE_FILE and
// B_FAIL_IF_EXISTS. A new file gets mode 0644 (less the umask).
#pragma once

#include "DataIO.h"
#include "Node.h"

class BDirectory;

class BFile : public BNode, public BPositionIO {
 public:
  BFile() = default;
  BFile(const char* path, uint32 openMode);
  BFile(const entry_ref* ref, uint32 openMode);
  BFile(const BEntry* entry, uint32 openMode);
  BFile(const BDirectory* dir, const char* path, uint32 openMode);
  ~BFile() override;

  status_t SetTo(const char* path, uint32 openMode);
  status_t SetTo(const entry_ref* ref, uint32 openMode);
  status_t SetTo(const BEntry* entry, uint32 openMode);
  status_t SetTo(const BDirectory* dir, const char* path, uint32 openMode);
  void Unset() override;

  bool IsReadable() const;
  bool IsWritable() const;

  ssize_t Read(void* buffer, size_t size) override;
  ssize_t Write(const void* buffer, size_t size) override;
  ssize_t ReadAt(off_t position, void* buffer, size_t size) override;
  ssize_t WriteAt(off_t position, const void* buffer, size_t size) override;
  off_t Seek(off_t position, uint32 seekMode) override;
  off_t Position() const override;
  status_t SetSize(off_t size) override;
  status_t GetSize(off_t* size) const override;

  // Flushes to the disk; a write error the kernel kept until now shows here.
  status_t Sync();

 private:
  uint32 mode_ = 0;
};
