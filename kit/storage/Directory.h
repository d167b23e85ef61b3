// BDirectory: an open folder. Its entries are listed in byte order of their names
// ("." and ".." left out), so a listing is the same on every run; the listing is
// taken when the folder is opened and again at each Rewind.
#pragma once

#include <string>
#include <vector>

#include "Node.h"

class BEntry;
class BFile;

class BDirectory : public BNode {
 public:
  BDirectory() = default;
  explicit BDirectory(const char* path);
  explicit BDirectory(const entry_ref* ref);
  explicit BDirectory(const BEntry* entry);
  ~BDirectory() override;

  status_t SetTo(const char* path);
  status_t SetTo(const entry_ref* ref);
  status_t SetTo(const BEntry* entry);
  void Unset() override;

  // B_ENTRY_NOT_FOUND after the last entry.
  status_t GetNextEntry(BEntry* entry, bool traverse = false);
  status_t GetNextRef(entry_ref* ref);
  status_t Rewind();
  int32 CountEntries() const;

  status_t GetEntry(BEntry* entry) const;  // the folder's own entry
  // path relative to this folder (or absolute); true when an entry of one of the
  // flavours in nodeFlags is there (links are not followed).
  bool Contains(const char* path, int32 nodeFlags = B_ANY_NODE) const;
  bool Contains(const BEntry* entry, int32 nodeFlags = B_ANY_NODE) const;
  status_t FindEntry(const char* path, BEntry* entry, bool traverse = false) const;

  // Creates (or, unless failIfExists, opens and empties) a file for reading and writing.
  status_t CreateFile(const char* path, BFile* file, bool failIfExists = false);
  status_t CreateDirectory(const char* path, BDirectory* dir);

 private:
  std::string Resolve(const char* path) const;

  std::vector<std::string> names_;
  size_t next_ = 0;
};

// Creates the folder and any missing parents (mkdir -p); B_OK if it exists already.
status_t create_directory(const char* path, mode_t mode);
