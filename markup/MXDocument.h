// MXDocument: a whole markup file: declaration, doctype, other top-level fragments and
// the root element. Owns all of them. One thread at a time (the window thread in the
// program); WriteFile may run on any thread.
#pragma once

#include <string>

#include "markup/MXDoctype.h"
#include "markup/MXFragment.h"
#include "markup/MXFragmentList.h"
#include "markup/MXString.h"

class MXDocument {
 public:
  MXDocument() = default;
  // Reads and parses the whole file (ReadFile). A file that cannot be opened or read,
  // or is refused, leaves the document empty; the parse status is not reported
  // (callers look at root).
  explicit MXDocument(const char* path);
  explicit MXDocument(MXString& text);
  // A new document: declaration <?xml version="1.0"?>, the doctype from the three
  // strings, no root yet (the caller sets it).
  MXDocument(MXString rootName, MXString keyword, MXString literal);
  MXDocument(const MXDocument&) = delete;
  MXDocument& operator=(const MXDocument&) = delete;
  ~MXDocument();

  // Reads and parses the file at path: a regular file of at most kMaxInputFileSize
  // bytes (16 MiB). False with *error (when given, naming the path and the reason) when
  // it is missing, unreadable, not a regular file or larger, or when the file ends
  // before its root element is closed (a cut file); then the document stays empty.
  // True once read, whatever else the parse status (look at root). ParseString itself
  // still accepts a cut text, as it always has.
  bool ReadFile(const char* path, std::string* error = nullptr);

  // 0; -1 when a document type declaration cannot be read; otherwise the first
  // non-zero status of a top-level fragment (what was read before it stays).
  long ParseString(MXString& text);
  // Declaration, doctype, misc (one per line), an empty line, then the root indented
  // by step per level. Parts that are absent are left out.
  MXString AssembleString(MXString step) const;
  // Writes the text with WriteFileAtomic (a temporary beside path, renamed over it),
  // so the previous file survives any failure: 0 when written, -1 on any failure
  // (a target that is not a regular file included), with errno set to the reason.
  long WriteFile(const char* path, MXString step) const;

  MXFragment* declaration = nullptr;
  MXDoctype* doctype = nullptr;
  MXFragmentList misc;
  MXFragment* root = nullptr;

 private:
  void Clear();
};
