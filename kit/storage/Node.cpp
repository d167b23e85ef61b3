/*
 * Owns the descriptor of an open node and reads and writes its extended attributes. Every way of
 * setting a node passes through Open, which releases the old node first and keeps path, descriptor
 * and status in step. Attribute calls work on the descriptor, so they stay with the same node even
 * if its path is renamed. Partial reads and writes are built from whole values, because the kernel
 * calls offer no offset.
 */
#include "Node.h"

#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "Entry.h"
#include "Path.h"

static std::string AttrName(const char* name) { return std::string("user.") + name; }

BNode::BNode(const char* path) { SetTo(path); }
BNode::BNode(const entry_ref* ref) { SetTo(ref); }
BNode::BNode(const BEntry* entry) { SetTo(entry); }
// During destruction the call reaches BNode's own Unset, which is the one that closes the
// descriptor.
BNode::~BNode() { Unset(); }

status_t BNode::Open(const char* path, int flags, mode_t mode) {
  // Virtual, so a subclass clears its own state too. The old node is given up even if the new open
  // fails.
  Unset();
  BPath p;
  if (status_t s = p.SetTo(path); s != B_OK) return status_ = s;
  // O_CLOEXEC keeps the descriptor from leaking into programs started by this process.
  int fd = open(p.Path(), flags | O_CLOEXEC, mode);
  if (fd < 0) return status_ = status_from_errno(errno);
  fd_ = fd;
  path_ = p.Path();
  return status_ = B_OK;
}

status_t BNode::SetTo(const char* path) { return Open(path, O_RDONLY, 0); }

status_t BNode::SetTo(const entry_ref* ref) {
  if (!ref) {
    Unset();
    return status_ = B_BAD_VALUE;
  }
  return SetTo(ref->path.c_str());
}

status_t BNode::SetTo(const BEntry* entry) {
  entry_ref ref;
  if (!entry) {
    // Drop the old node before storing the error, since Unset overwrites the status.
    Unset();
    return status_ = B_BAD_VALUE;
  }
  if (status_t s = entry->GetRef(&ref); s != B_OK) {
    Unset();
    return status_ = s;
  }
  return SetTo(&ref);
}

void BNode::Unset() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  path_.clear();
  status_ = B_NO_INIT;
}

status_t BNode::GetStat(struct stat* st) const {
  if (status_ != B_OK) return status_;
  if (!st) return B_BAD_VALUE;
  return fstat(fd_, st) == 0 ? B_OK : status_from_errno(errno);
}

ssize_t BNode::WriteAttr(const char* name, type_code, off_t offset, const void* buffer, size_t length) {
  if (status_ != B_OK) return status_;
  if (!name || !*name || (!buffer && length) || offset < 0) return B_BAD_VALUE;
  std::string key = AttrName(name);
  std::vector<char> value;
  // At offset 0 the new bytes replace the whole value, even a longer one; at a later offset the
  // old bytes around the written range are kept.
  if (offset > 0) {
    // Extended attributes are written whole: splice into the old value.
    ssize_t old = fgetxattr(fd_, key.c_str(), nullptr, 0);
    if (old > 0) {
      value.resize(size_t(old));
      old = fgetxattr(fd_, key.c_str(), value.data(), value.size());
      // Trim to what the second call returned, as the value may have become shorter since its size
      // was asked.
      value.resize(old > 0 ? size_t(old) : 0);
    }
  }
  // Grow only when needed, with zeros in any gap. With 10 old bytes, 3 at offset 4 leave the
  // length at 10, while 3 at offset 12 give 15, with bytes 10 and 11 zero.
  if (value.size() < size_t(offset) + length) value.resize(size_t(offset) + length);
  if (length) std::copy_n(static_cast<const char*>(buffer), length, value.begin() + offset);
  if (fsetxattr(fd_, key.c_str(), value.data(), value.size(), 0) != 0) return status_from_errno(errno);
  return ssize_t(length);
}

ssize_t BNode::ReadAttr(const char* name, type_code, off_t offset, void* buffer, size_t length) const {
  if (status_ != B_OK) return status_;
  if (!name || !*name || (!buffer && length) || offset < 0) return B_BAD_VALUE;
  std::string value;
  // The whole value is fetched even for a small range, so reading a long attribute in pieces costs
  // a full read each time and may mix two versions of it.
  if (status_t s = ReadAttrString(name, &value); s != B_OK) return s;
  // An offset at or past the end reads 0 bytes, like the end of a file; a missing attribute has
  // already returned an error.
  if (size_t(offset) >= value.size()) return 0;
  size_t n = std::min(length, value.size() - size_t(offset));
  std::copy_n(value.data() + offset, n, static_cast<char*>(buffer));
  return ssize_t(n);
}

status_t BNode::RemoveAttr(const char* name) {
  if (status_ != B_OK) return status_;
  if (!name || !*name) return B_BAD_VALUE;
  return fremovexattr(fd_, AttrName(name).c_str()) == 0 ? B_OK : status_from_errno(errno);
}

status_t BNode::WriteAttrString(const char* name, const std::string& value) {
  ssize_t n = WriteAttr(name, B_STRING_TYPE, 0, value.data(), value.size());
  return n < 0 ? status_t(n) : B_OK;
}

status_t BNode::ReadAttrString(const char* name, std::string* value) const {
  if (status_ != B_OK) return status_;
  if (!name || !*name || !value) return B_BAD_VALUE;
  std::string key = AttrName(name);
  // The value may change between asking its size and reading it: retry on ERANGE.
  for (int attempt = 0; attempt < 4; ++attempt) {
    ssize_t size = fgetxattr(fd_, key.c_str(), nullptr, 0);
    if (size < 0) return status_from_errno(errno);
    // The extra byte keeps the buffer size from being 0, which would ask for the size again
    // instead of reading. It also leaves room for a value that grew by one byte.
    std::vector<char> buf(size_t(size) + 1);
    ssize_t n = fgetxattr(fd_, key.c_str(), buf.data(), buf.size());
    if (n >= 0) {
      value->assign(buf.data(), size_t(n));
      return B_OK;
    }
    if (errno != ERANGE) return status_from_errno(errno);
  }
  // The value outgrew its buffer on all four attempts.
  return B_BUSY;
}
