/*
 * Turns paths into checked places in the file system and answers questions about them. Setting an
 * entry normalises the path, optionally follows links at its leaf, and requires the containing
 * folder to exist; only then is the path stored. No descriptor is held, so each query looks at the
 * path afresh and can give a different answer as the disk changes. The errno translation at the
 * top also serves the other storage classes.
 */
#include "Entry.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include "Path.h"

status_t status_from_errno(int err) {
  switch (err) {
    case 0: return B_OK;
    case ENOENT: return B_ENTRY_NOT_FOUND;
    case EEXIST: return B_FILE_EXISTS;
    case EACCES:
    case EPERM:
    case EROFS: return B_PERMISSION_DENIED;
    case ENOTDIR: return B_NOT_A_DIRECTORY;
    case EISDIR: return B_IS_A_DIRECTORY;
    case ELOOP: return B_LINK_LIMIT;
    case ENOMEM: return B_NO_MEMORY;
    case EINVAL: return B_BAD_VALUE;
    case ENOTSUP: return B_NOT_SUPPORTED;
    // ENODATA is how a missing extended attribute is reported; BNodeInfo::SetType relies on this
    // mapping when it removes a type that is not there.
    case ENODATA: return B_ENTRY_NOT_FOUND;
    case ENAMETOOLONG: return B_BAD_VALUE;
    case EBUSY: return B_BUSY;
    case EINTR: return B_INTERRUPTED;
    default: return B_IO_ERROR;  // ENOSPC, EFBIG, EIO, EDQUOT and the rest
  }
}

static bool ReadLink(const std::string& path, std::string* target) {
  std::vector<char> buf(256);
  for (;;) {
    ssize_t n = readlink(path.c_str(), buf.data(), buf.size());
    if (n < 0) return false;
    // readlink cuts a long target without an error and adds no terminator. A completely full
    // buffer may therefore be a cut one, so the size doubles, 256 to 512 and so on, until there is
    // room to spare.
    if (size_t(n) < buf.size()) {
      target->assign(buf.data(), size_t(n));
      return true;
    }
    buf.resize(buf.size() * 2);
  }
}

BEntry::BEntry(const char* path, bool traverse) { SetTo(path, traverse); }
BEntry::BEntry(const entry_ref* ref, bool traverse) { SetTo(ref, traverse); }

status_t BEntry::SetTo(const char* path, bool traverse) {
  Unset();
  BPath p;
  if (status_t s = p.SetTo(path); s != B_OK) return status_ = s;
  std::string current = p.Path();
  if (traverse) {
    // Follow the chain of links at the leaf; links inside the folder part are the
    // kernel's business when the entry is used.
    for (int hops = 0;; ++hops) {
      struct stat st;
      // A missing target ends the walk without an error, so a dangling link yields the place it
      // points to, which can then be created.
      if (lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
      // The test comes after a link has been found: 40 links can be followed, and a 41st fails.
      // This is what stops links that form a loop.
      if (hops >= 40) return status_ = B_LINK_LIMIT;
      std::string target;
      if (!ReadLink(current, &target)) return status_ = status_from_errno(errno);
      if (target.empty()) break;
      // A relative target counts from the link's own folder: link "/a/b" with target "c" gives
      // "/a/c".
      if (target[0] != '/') target = current.substr(0, current.rfind('/') + 1) + target;
      current = BPath::Normalize(target);
    }
  }
  // The folder must exist for the entry to be a place.
  std::string dir = current == "/" ? "/" : current.substr(0, std::max<size_t>(1, current.rfind('/')));
  struct stat st;
  // The folder is the path up to its last slash. For "/a" that slash is at 0, and the minimum
  // length of 1 keeps "/" rather than an empty string.
  if (stat(dir.c_str(), &st) != 0) return status_ = status_from_errno(errno);
  if (!S_ISDIR(st.st_mode)) return status_ = B_ENTRY_NOT_FOUND;
  path_ = current;
  return status_ = B_OK;
}

status_t BEntry::SetTo(const entry_ref* ref, bool traverse) {
  if (!ref) {
    Unset();
    return status_ = B_BAD_VALUE;
  }
  return SetTo(ref->path.c_str(), traverse);
}

void BEntry::Unset() {
  path_.clear();
  status_ = B_NO_INIT;
}

bool BEntry::Exists() const {
  struct stat st;
  // lstat looks at the link itself, so a dangling link exists.
  return status_ == B_OK && lstat(path_.c_str(), &st) == 0;
}

status_t BEntry::GetStat(struct stat* st) const {
  if (status_ != B_OK) return status_;
  if (!st) return B_BAD_VALUE;
  return lstat(path_.c_str(), st) == 0 ? B_OK : status_from_errno(errno);
}

bool BEntry::IsFile() const {
  struct stat st;
  return GetStat(&st) == B_OK && S_ISREG(st.st_mode);
}

bool BEntry::IsDirectory() const {
  struct stat st;
  return GetStat(&st) == B_OK && S_ISDIR(st.st_mode);
}

bool BEntry::IsSymLink() const {
  struct stat st;
  return GetStat(&st) == B_OK && S_ISLNK(st.st_mode);
}

status_t BEntry::GetPath(BPath* path) const {
  if (!path) return B_BAD_VALUE;
  if (status_ != B_OK) {
    path->Unset();
    return status_;
  }
  return path->SetTo(path_.c_str());
}

status_t BEntry::GetRef(entry_ref* ref) const {
  if (!ref) return B_BAD_VALUE;
  if (status_ != B_OK) return status_;
  ref->path = path_;
  return B_OK;
}

status_t BEntry::GetParent(BEntry* parent) const {
  if (!parent) return B_BAD_VALUE;
  if (status_ != B_OK) return status_;
  // The root is its own top and has no parent to return.
  if (path_ == "/") return B_ENTRY_NOT_FOUND;
  size_t slash = path_.rfind('/');
  // The substring is a temporary, but it lives until the whole call has finished, so its c_str
  // stays valid inside SetTo.
  return parent->SetTo(slash == 0 ? "/" : path_.substr(0, slash).c_str());
}

status_t BEntry::GetName(char* buffer) const {
  if (!buffer) return B_BAD_VALUE;
  if (status_ != B_OK) return status_;
  std::string leaf = path_.substr(path_.rfind('/') + 1);
  // A name of exactly NAME_MAX bytes still fits, as the caller's buffer has one more for the
  // terminator copied below. The root gives an empty name.
  if (leaf.size() > NAME_MAX) return B_BAD_VALUE;
  std::memcpy(buffer, leaf.c_str(), leaf.size() + 1);
  return B_OK;
}

status_t BEntry::Remove() {
  if (status_ != B_OK) return status_;
  struct stat st;
  if (lstat(path_.c_str(), &st) != 0) return status_from_errno(errno);
  // rmdir refuses a folder that still has entries, so nothing is removed recursively; unlink on a
  // link removes the link and leaves its target.
  int r = S_ISDIR(st.st_mode) ? rmdir(path_.c_str()) : unlink(path_.c_str());
  return r == 0 ? B_OK : status_from_errno(errno);
}

status_t get_ref_for_path(const char* path, entry_ref* ref) {
  if (!ref) return B_BAD_VALUE;
  // A failed construction needs no check here, since GetRef returns the entry's stored status.
  BEntry entry(path);
  return entry.GetRef(ref);
}
