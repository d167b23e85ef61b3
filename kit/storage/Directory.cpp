/*
 * Opens folders, lists them and resolves names inside them. Opening takes a sorted snapshot of the
 * names, and the iteration calls walk that snapshot with a shared index until it is taken again.
 * Lookups, counting and creation go to the file system each time, so they can see changes the
 * snapshot lacks. Names are turned into full paths from the path the folder was opened by, not
 * from its descriptor.
 */
#include "Directory.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "Entry.h"
#include "File.h"
#include "Path.h"

BDirectory::BDirectory(const char* path) { SetTo(path); }
BDirectory::BDirectory(const entry_ref* ref) { SetTo(ref); }
BDirectory::BDirectory(const BEntry* entry) { SetTo(entry); }
BDirectory::~BDirectory() = default;

status_t BDirectory::SetTo(const char* path) {
  // O_DIRECTORY makes the open itself fail on anything but a folder. Open also calls the virtual
  // Unset, which drops the names of the previous folder.
  if (status_t s = Open(path, O_RDONLY | O_DIRECTORY, 0); s != B_OK) return s;
  return Rewind();
}

status_t BDirectory::SetTo(const entry_ref* ref) {
  if (!ref) {
    Unset();
    return status_ = B_BAD_VALUE;
  }
  return SetTo(ref->path.c_str());
}

status_t BDirectory::SetTo(const BEntry* entry) {
  entry_ref ref;
  status_t s = entry ? entry->GetRef(&ref) : B_BAD_VALUE;
  // Unset resets the status to B_NO_INIT, so the error has to be stored after it.
  if (s != B_OK) {
    Unset();
    return status_ = s;
  }
  return SetTo(&ref);
}

void BDirectory::Unset() {
  BNode::Unset();
  names_.clear();
  next_ = 0;
}

status_t BDirectory::Rewind() {
  if (status_ != B_OK) return status_;
  names_.clear();
  next_ = 0;
  // A second descriptor, so the listing does not move the node's own offset.
  DIR* dir = opendir(path_.c_str());
  if (!dir) return status_from_errno(errno);
  while (struct dirent* e = readdir(dir)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") names_.push_back(std::move(name));
  }
  closedir(dir);
  // readdir promises no order; sorting is what makes the listing repeatable.
  std::sort(names_.begin(), names_.end());
  return B_OK;
}

status_t BDirectory::GetNextEntry(BEntry* entry, bool traverse) {
  if (!entry) return B_BAD_VALUE;
  if (status_ != B_OK) return status_;
  if (next_ >= names_.size()) return B_ENTRY_NOT_FOUND;
  // The index moves on before the entry is set, so an entry that fails is skipped by the next call
  // instead of being returned again.
  return entry->SetTo(Resolve(names_[next_++].c_str()).c_str(), traverse);
}

status_t BDirectory::GetNextRef(entry_ref* ref) {
  if (!ref) return B_BAD_VALUE;
  if (status_ != B_OK) return status_;
  if (next_ >= names_.size()) return B_ENTRY_NOT_FOUND;
  // Only the path is built here, so a name deleted since the snapshot still yields a ref.
  ref->path = Resolve(names_[next_++].c_str());
  return B_OK;
}

// Counts with its own pass over the folder, so it neither uses nor disturbs the iteration, and may
// differ from the number of names in the snapshot.
int32 BDirectory::CountEntries() const {
  if (status_ != B_OK) return status_;
  DIR* dir = opendir(path_.c_str());
  if (!dir) return status_from_errno(errno);
  int32 n = 0;
  while (struct dirent* e = readdir(dir)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") ++n;
  }
  closedir(dir);
  return n;
}

std::string BDirectory::Resolve(const char* path) const {
  // An absolute path ignores this folder; a relative one is joined to it, so "c" in "/a/b" becomes
  // "/a/b/c".
  if (path[0] == '/') return BPath::Normalize(path);
  return BPath::Normalize(path_ + "/" + path);
}

status_t BDirectory::GetEntry(BEntry* entry) const {
  if (!entry) return B_BAD_VALUE;
  if (status_ != B_OK) return status_;
  return entry->SetTo(path_.c_str());
}

bool BDirectory::Contains(const char* path, int32 nodeFlags) const {
  if (status_ != B_OK || !path || !*path) return false;
  struct stat st;
  if (lstat(Resolve(path).c_str(), &st) != 0) return false;
  // Whatever is neither a folder nor a link counts as a file here, including devices, sockets and
  // pipes.
  uint32 flavour = S_ISDIR(st.st_mode) ? B_DIRECTORY_NODE : S_ISLNK(st.st_mode) ? B_SYMLINK_NODE : B_FILE_NODE;
  return (uint32(nodeFlags) & flavour) != 0;
}

bool BDirectory::Contains(const BEntry* entry, int32 nodeFlags) const {
  BPath p;
  if (!entry || entry->GetPath(&p) != B_OK || status_ != B_OK) return false;
  // Anywhere below this folder, not only directly in it.
  std::string prefix = path_ == "/" ? "/" : path_ + "/";
  // The slash at the end of the prefix stops a sibling from matching: "/a/bc" does not begin with
  // "/a/b/". The folder itself does not match either.
  if (std::string(p.Path()).compare(0, prefix.size(), prefix) != 0) return false;
  return Contains(p.Path(), nodeFlags);
}

status_t BDirectory::FindEntry(const char* path, BEntry* entry, bool traverse) const {
  if (!path || !entry) return B_BAD_VALUE;
  if (status_ != B_OK) return status_;
  if (status_t s = entry->SetTo(Resolve(path).c_str(), traverse); s != B_OK) return s;
  // SetTo succeeds when only the parent folder exists, so presence needs its own test; the entry
  // is cleared so that the caller is not left with a valid but absent place.
  if (!entry->Exists()) {
    entry->Unset();
    return B_ENTRY_NOT_FOUND;
  }
  return B_OK;
}

status_t BDirectory::CreateFile(const char* path, BFile* file, bool failIfExists) {
  if (!path || !*path) return B_BAD_VALUE;
  if (status_ != B_OK) return status_;
  uint32 mode = B_READ_WRITE | B_CREATE_FILE | (failIfExists ? B_FAIL_IF_EXISTS : B_ERASE_FILE);
  BFile local;
  // Without a caller's file the local one does the creating and closes its descriptor on return.
  BFile* target = file ? file : &local;
  return target->SetTo(Resolve(path).c_str(), mode);
}

status_t BDirectory::CreateDirectory(const char* path, BDirectory* dir) {
  if (!path || !*path) return B_BAD_VALUE;
  if (status_ != B_OK) return status_;
  std::string full = Resolve(path);
  // Makes one level only: a missing parent is an error, and so is an existing entry, unlike
  // create_directory.
  if (mkdir(full.c_str(), 0755) != 0) return status_from_errno(errno);
  return dir ? dir->SetTo(full.c_str()) : B_OK;
}

status_t create_directory(const char* path, mode_t mode) {
  BPath p;
  if (status_t s = p.SetTo(path); s != B_OK) return s;
  std::string full = p.Path();
  size_t pos = 0;
  // Each round makes a longer prefix: for "/a/b" first "/a", then, when find returns npos, the
  // whole path. Starting the search at pos + 1 skips the leading slash.
  while (pos != std::string::npos) {
    pos = full.find('/', pos + 1);
    std::string part = full.substr(0, pos);
    // EEXIST is accepted for the parents' sake, but it is also reported when a file has the name,
    // hence the type check after the loop. That check uses stat, so a link to a folder passes.
    if (mkdir(part.c_str(), mode) != 0 && errno != EEXIST) return status_from_errno(errno);
  }
  struct stat st;
  if (stat(full.c_str(), &st) != 0) return status_from_errno(errno);
  return S_ISDIR(st.st_mode) ? B_OK : B_NOT_A_DIRECTORY;
}
