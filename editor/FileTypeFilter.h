// FileTypeFilter: a file panel filter that shows only entries of one file type. Every
// other entry, folders included, is hidden. Called on the panel's (window) thread.
#pragma once

#include "RefFilter.h"
#include "String.h"

class FileTypeFilter : public BRefFilter {
 public:
  explicit FileTypeFilter(const char* type);

  // True exactly when filetype equals the type given at construction, byte for byte.
  bool Filter(const entry_ref* ref, BNode* node, struct stat_record* st, const char* filetype) override;

  const char* Type() const { return type_.String(); }

 private:
  BString type_;
};
