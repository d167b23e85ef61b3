// BNode: an open file system node (file or folder) and its attributes. Attributes are
// extended attributes in the "user." namespace, so other programs see them too; an
// attribute "a" is the extended attribute "user.a". Where the file system refuses
// extended attributes, the attribute calls fail (B_NOT_SUPPORTED) and nothing else does.
#pragma once

#include <string>

#include "EntryRef.h"
#include "StorageDefs.h"

class BEntry;

class BNode {
 public:
  BNode() = default;
  explicit BNode(const char* path);
  explicit BNode(const entry_ref* ref);
  explicit BNode(const BEntry* entry);
  BNode(const BNode&) = delete;
  BNode& operator=(const BNode&) = delete;
  virtual ~BNode();

  // Opens the node itself (a link is followed, as opening does).
  status_t SetTo(const char* path);
  status_t SetTo(const entry_ref* ref);
  status_t SetTo(const BEntry* entry);
  virtual void Unset();
  status_t InitCheck() const { return status_; }

  status_t GetStat(struct stat* st) const;

  // Returns the bytes written or read, or a negative status. type is accepted for the
  // platform's signature; extended attributes carry no type, so readers must know it.
  ssize_t WriteAttr(const char* name, type_code type, off_t offset, const void* buffer, size_t length);
  ssize_t ReadAttr(const char* name, type_code type, off_t offset, void* buffer, size_t length) const;
  status_t RemoveAttr(const char* name);
  status_t WriteAttrString(const char* name, const std::string& value);
  status_t ReadAttrString(const char* name, std::string* value) const;

  // The path the node was opened by.
  const std::string& NodePath() const { return path_; }

 protected:
  status_t Open(const char* path, int flags, mode_t mode);

  int fd_ = -1;
  std::string path_;
  status_t status_ = B_NO_INIT;
};
