// BEntry: a named place in the file system, which may or may not hold a node.
// An entry whose folder exists is valid even when nothing is there yet (it can be
// created); an entry whose folder is missing fails with B_ENTRY_NOT_FOUND.
#pragma once

#include <string>

#include "EntryRef.h"
#include "StorageDefs.h"

class BPath;

class BEntry {
 public:
  BEntry() = default;
  // traverse: when the entry is a symbolic link, stand for the link's final target
  // instead of the link itself.
  explicit BEntry(const char* path, bool traverse = false);
  explicit BEntry(const entry_ref* ref, bool traverse = false);
  virtual ~BEntry() = default;

  status_t SetTo(const char* path, bool traverse = false);
  status_t SetTo(const entry_ref* ref, bool traverse = false);
  void Unset();
  status_t InitCheck() const { return status_; }

  bool Exists() const;
  bool IsFile() const;       // a regular file (the link itself when not traversed)
  bool IsDirectory() const;
  bool IsSymLink() const;
  status_t GetStat(struct stat* st) const;

  status_t GetPath(BPath* path) const;
  status_t GetRef(entry_ref* ref) const;
  status_t GetParent(BEntry* parent) const;
  status_t GetName(char* buffer) const;  // buffer of at least NAME_MAX + 1 bytes

  status_t Remove();

  bool operator==(const BEntry& o) const { return status_ == o.status_ && path_ == o.path_; }
  bool operator!=(const BEntry& o) const { return !(*this == o); }

 private:
  std::string path_;  // absolute and normalised
  status_t status_ = B_NO_INIT;
};

// The ref of the entry at path (the entry need not exist; its folder must).
status_t get_ref_for_path(const char* path, entry_ref* ref);
