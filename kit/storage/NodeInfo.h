// BNodeInfo: the file type of a node, kept as the "user.mime_type" extended attribute
// (the freedesktop convention, so file managers see the same type).
#pragma once

#include "Node.h"

class BNodeInfo {
 public:
  BNodeInfo() = default;
  explicit BNodeInfo(BNode* node);
  virtual ~BNodeInfo() = default;

  status_t SetTo(BNode* node);
  status_t InitCheck() const { return status_; }

  // type: a MIME type ("text/qd-Kvo-sound"), shorter than B_MIME_TYPE_LENGTH; null
  // removes the type. Fails (B_NOT_SUPPORTED) where the file system keeps no
  // extended attributes; the file itself is untouched then.
  status_t SetType(const char* type);
  // type: a buffer of B_MIME_TYPE_LENGTH bytes. B_ENTRY_NOT_FOUND when the node has no type.
  status_t GetType(char* type) const;

 protected:
  BNode* node_ = nullptr;
  status_t status_ = B_NO_INIT;
};

// The attribute the type lives in, without the "user." prefix that BNode adds.
constexpr const char* kMimeTypeAttribute = "mime_type";
