/*
 * Stores and fetches a node's MIME type as a string attribute. It works through the caller's node,
 * which must stay alive and open while this object is used. Types are checked for form when
 * written, but only for length when read.
 */
#include "NodeInfo.h"

#include <cstring>
#include <string>

BNodeInfo::BNodeInfo(BNode* node) { SetTo(node); }

status_t BNodeInfo::SetTo(BNode* node) {
  node_ = nullptr;
  if (!node) return status_ = B_BAD_VALUE;
  if (node->InitCheck() != B_OK) return status_ = node->InitCheck();
  node_ = node;
  return status_ = B_OK;
}

static bool ValidType(const char* type) {
  size_t n = std::strlen(type);
  if (n == 0 || n >= B_MIME_TYPE_LENGTH) return false;
  const char* slash = std::strchr(type, '/');
  // Exactly one slash with text on both sides: "text/plain" passes, while "text/", "/plain" and
  // "a/b/c" fail.
  if (!slash || slash == type || slash[1] == '\0' || std::strchr(slash + 1, '/')) return false;
  for (const char* p = type; *p; ++p)
    if (uchar(*p) <= ' ' || uchar(*p) >= 0x7f) return false;
  return true;
}

status_t BNodeInfo::SetType(const char* type) {
  if (status_ != B_OK) return status_;
  if (!type) {
    status_t s = node_->RemoveAttr(kMimeTypeAttribute);
    // Removing a type that is not set counts as success, so clearing twice is harmless.
    return s == B_ENTRY_NOT_FOUND ? B_OK : s;
  }
  if (!ValidType(type)) return B_BAD_VALUE;
  return node_->WriteAttrString(kMimeTypeAttribute, type);
}

status_t BNodeInfo::GetType(char* type) const {
  if (status_ != B_OK) return status_;
  if (!type) return B_BAD_VALUE;
  std::string value;
  if (status_t s = node_->ReadAttrString(kMimeTypeAttribute, &value); s != B_OK) return s;
  // Another program may have written anything; hand back only what fits.
  if (value.size() >= B_MIME_TYPE_LENGTH) return B_BAD_VALUE;
  // The length check above leaves room for the terminator, which the + 1 copies.
  std::memcpy(type, value.c_str(), value.size() + 1);
  return B_OK;
}
