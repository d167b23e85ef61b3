// BPath: an absolute, normalised file system path. "." and ".." are resolved by text,
// without asking the file system, so a path to a missing entry is still a path.
#pragma once

#include <string>

#include "EntryRef.h"
#include "SupportDefs.h"

class BEntry;

class BPath {
 public:
  BPath() = default;
  BPath(const char* path, const char* leaf = nullptr, bool normalize = false);
  BPath(const BEntry* entry);
  BPath(const entry_ref* ref);
  BPath(const BPath& other) = default;
  BPath& operator=(const BPath& other) = default;

  // A relative path is taken relative to the current working directory. leaf, if
  // given, is appended and must itself be relative. normalize is accepted for the
  // platform's signature: paths are always normalised.
  status_t SetTo(const char* path, const char* leaf = nullptr, bool normalize = false);
  status_t SetTo(const BEntry* entry);
  status_t SetTo(const entry_ref* ref);
  void Unset();

  // Appends a relative path ("a", "a/b", "sounds/"); fails on an absolute one.
  status_t Append(const char* path, bool normalize = false);

  status_t InitCheck() const { return status_; }
  // Null while not initialised.
  const char* Path() const { return status_ == B_OK ? path_.c_str() : nullptr; }
  // The last component; "" for the root.
  const char* Leaf() const;
  // The parent folder; B_ENTRY_NOT_FOUND for the root.
  status_t GetParent(BPath* parent) const;

  bool operator==(const BPath& o) const { return status_ == o.status_ && path_ == o.path_; }
  bool operator!=(const BPath& o) const { return !(*this == o); }

  // Normalises an absolute path by text: collapses "//", drops "." and resolves "..".
  static std::string Normalize(const std::string& absolute);

 private:
  std::string path_;
  status_t status_ = B_NO_INIT;
};
