/*
 * Wraps a file descriptor in the stream interface, using the descriptor and status held by BNode.
 * Every form of opening ends in the path version, which opens, rejects folders and then records
 * the mode. The kernel's file offset is the only position kept: sequential transfers and seeks
 * move it, positioned ones do not. Failed system calls come back as negative statuses, and
 * transfers interrupted by a signal before moving data are repeated.
 */
#include "File.h"

#include <unistd.h>

#include <cerrno>

#include "Directory.h"
#include "Entry.h"
#include "Path.h"

BFile::BFile(const char* path, uint32 openMode) { SetTo(path, openMode); }
BFile::BFile(const entry_ref* ref, uint32 openMode) { SetTo(ref, openMode); }
BFile::BFile(const BEntry* entry, uint32 openMode) { SetTo(entry, openMode); }
BFile::BFile(const BDirectory* dir, const char* path, uint32 openMode) { SetTo(dir, path, openMode); }
BFile::~BFile() = default;

status_t BFile::SetTo(const char* path, uint32 openMode) {
  status_t s = Open(path, int(openMode), 0644);
  if (s == B_OK) {
    struct stat st;
    // Opening a folder read-only succeeds in the kernel, so the type is checked on the open
    // descriptor. Unset closes it before the error is stored.
    if (fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) {
      Unset();
      return status_ = B_IS_A_DIRECTORY;
    }
    // Set only after success; Open has already reset it to 0 through the virtual Unset.
    mode_ = openMode;
  }
  return s;
}

status_t BFile::SetTo(const entry_ref* ref, uint32 openMode) {
  if (!ref) {
    Unset();
    return status_ = B_BAD_VALUE;
  }
  return SetTo(ref->path.c_str(), openMode);
}

status_t BFile::SetTo(const BEntry* entry, uint32 openMode) {
  entry_ref ref;
  status_t s = entry ? entry->GetRef(&ref) : B_BAD_VALUE;
  if (s != B_OK) {
    Unset();
    return status_ = s;
  }
  return SetTo(&ref, openMode);
}

status_t BFile::SetTo(const BDirectory* dir, const char* path, uint32 openMode) {
  // A folder that failed to open is refused even when path is absolute and would not need it.
  if (!dir || !path || dir->InitCheck() != B_OK) {
    Unset();
    return status_ = B_BAD_VALUE;
  }
  if (path[0] == '/') return SetTo(path, openMode);
  // The folder's recorded path is used, not its descriptor, so a folder renamed since it was
  // opened is looked up under its old name.
  BPath full(dir->NodePath().c_str(), path);
  return SetTo(full.Path(), openMode);
}

void BFile::Unset() {
  BNode::Unset();
  mode_ = 0;
}

bool BFile::IsReadable() const {
  // The access mode is a field of values, not single bits: O_RDONLY is 0 on Linux, so it must be
  // masked and compared.
  return status_ == B_OK && (mode_ & O_ACCMODE) != O_WRONLY;
}

bool BFile::IsWritable() const {
  return status_ == B_OK && (mode_ & O_ACCMODE) != O_RDONLY;
}

ssize_t BFile::Read(void* buffer, size_t size) {
  if (status_ != B_OK) return status_;
  ssize_t n;
  // Only an interrupted call that moved nothing is retried; a short count is returned as it is,
  // and 0 means end of file.
  do n = read(fd_, buffer, size); while (n < 0 && errno == EINTR);
  return n < 0 ? status_from_errno(errno) : n;
}

ssize_t BFile::Write(const void* buffer, size_t size) {
  if (status_ != B_OK) return status_;
  ssize_t n;
  // May write less than asked, for example on a nearly full disk; WriteExactly loops over this for
  // callers that need all of it.
  do n = write(fd_, buffer, size); while (n < 0 && errno == EINTR);
  return n < 0 ? status_from_errno(errno) : n;
}

ssize_t BFile::ReadAt(off_t position, void* buffer, size_t size) {
  if (status_ != B_OK) return status_;
  ssize_t n;
  // pread takes its own position and leaves the file offset alone, so it can be mixed with
  // sequential reads.
  do n = pread(fd_, buffer, size, position); while (n < 0 && errno == EINTR);
  return n < 0 ? status_from_errno(errno) : n;
}

ssize_t BFile::WriteAt(off_t position, const void* buffer, size_t size) {
  if (status_ != B_OK) return status_;
  ssize_t n;
  do n = pwrite(fd_, buffer, size, position); while (n < 0 && errno == EINTR);
  return n < 0 ? status_from_errno(errno) : n;
}

off_t BFile::Seek(off_t position, uint32 seekMode) {
  if (status_ != B_OK) return status_;
  off_t r = lseek(fd_, position, int(seekMode));
  return r < 0 ? status_from_errno(errno) : r;
}

off_t BFile::Position() const {
  if (status_ != B_OK) return status_;
  off_t r = lseek(fd_, 0, SEEK_CUR);
  return r < 0 ? status_from_errno(errno) : r;
}

status_t BFile::SetSize(off_t size) {
  if (status_ != B_OK) return status_;
  // The offset does not follow the new size. Growing the file adds bytes that read as zero.
  return ftruncate(fd_, size) == 0 ? B_OK : status_from_errno(errno);
}

status_t BFile::GetSize(off_t* size) const {
  if (!size) return B_BAD_VALUE;
  struct stat st;
  // Asks the descriptor for the size instead of using the base class's seek to the end and back,
  // so the offset is never touched.
  if (status_t s = GetStat(&st); s != B_OK) return s;
  *size = st.st_size;
  return B_OK;
}

status_t BFile::Sync() {
  if (status_ != B_OK) return status_;
  return fsync(fd_) == 0 ? B_OK : status_from_errno(errno);
}
