// BRefFilter: decides which entries a file panel shows. The panel calls Filter on its
// own (window) thread for every entry it lists, with the entry's node opened, its
// stat record, and its file type text read from the "user.mime_type" attribute (""
// when it has none).
#pragma once

#include "EntryRef.h"
#include "StorageDefs.h"

class BNode;

class BRefFilter {
 public:
  virtual ~BRefFilter() = default;
  // True to show the entry.
  virtual bool Filter(const entry_ref* ref, BNode* node, struct stat_record* st, const char* filetype) = 0;
};

// What a panel passes as filetype for node: its type attribute, or "" without one.
// buffer: B_MIME_TYPE_LENGTH bytes.
void get_filter_type(BNode* node, char* buffer);
