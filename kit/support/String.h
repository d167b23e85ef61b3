// BString: a byte string (no encoding beyond single bytes).
#pragma once

#include <cstring>
#include <string>

#include "SupportDefs.h"

// Wraps a std::string so that null C strings read as empty text and lengths and offsets are int32.
// Setters and appends edit s_ in place and return *this, so they chain; searches go through Pos,
// which turns the library's not-found value into -1. Text may hold zero bytes, so Length() can
// exceed what strlen sees in String().
class BString {
 public:
  BString() = default;
  BString(const char* s) : s_(s ? s : "") {}  // NOLINT: converts like the platform's
  // strnlen stops at the first zero byte or after maxLength bytes, so s need not be terminated:
  // ("abcdef", 3) gives "abc".
  BString(const char* s, int32 maxLength) : s_(s ? std::string(s, strnlen(s, size_t(maxLength))) : "") {}
  BString(const std::string& s) : s_(s) {}  // NOLINT
  BString(const BString&) = default;
  BString& operator=(const BString&) = default;
  BString& operator=(const char* s) { s_ = s ? s : ""; return *this; }
  virtual ~BString() = default;

  // The pointer is good only until the string is next changed or destroyed.
  const char* String() const { return s_.c_str(); }
  int32 Length() const { return int32(s_.size()); }
  const std::string& Std() const { return s_; }
  // An index outside 0..Length()-1 yields 0 instead of a read past the text.
  char ByteAt(int32 i) const { return (i < 0 || i >= Length()) ? 0 : s_[size_t(i)]; }

  BString& SetTo(const char* s) { s_ = s ? s : ""; return *this; }
  // Takes exactly length bytes, zero bytes included, so s must have that many readable.
  BString& SetTo(const char* s, int32 length) { s_.assign(s ? s : "", s ? size_t(length) : 0); return *this; }
  BString& Append(const char* s) { if (s) s_ += s; return *this; }
  BString& Append(const BString& s) { s_ += s.s_; return *this; }
  BString& Append(const char* s, int32 length) { if (s && length > 0) s_.append(s, size_t(length)); return *this; }
  BString& operator+=(const char* s) { return Append(s); }
  BString& operator+=(const BString& s) { return Append(s); }
  BString& operator+=(char c) { s_ += c; return *this; }
  BString& operator<<(const char* s) { return Append(s); }
  BString& operator<<(const BString& s) { return Append(s); }
  BString& operator<<(int32 v) { s_ += std::to_string(v); return *this; }

  bool operator==(const char* s) const { return s_ == (s ? s : ""); }
  bool operator!=(const char* s) const { return !(*this == s); }
  bool operator==(const BString& o) const { return s_ == o.s_; }
  bool operator!=(const BString& o) const { return s_ != o.s_; }
  bool operator<(const BString& o) const { return s_ < o.s_; }

  // Offsets of a substring; negative when absent.
  int32 FindFirst(const char* s) const { return Pos(s_.find(s ? s : "")); }
  int32 FindFirst(const BString& s) const { return Pos(s_.find(s.s_)); }
  // A from past the end finds nothing, and neither does a negative one, which turns into a huge
  // size_t.
  int32 FindFirst(const char* s, int32 from) const { return Pos(s_.find(s ? s : "", size_t(from))); }
  int32 FindLast(const char* s) const { return Pos(s_.rfind(s ? s : "")); }
  int32 FindLast(const BString& s) const { return Pos(s_.rfind(s.s_)); }

  BString& Remove(int32 from, int32 length);
  BString& Truncate(int32 newLength);
  BString& CopyInto(BString& into, int32 from, int32 length) const;
  BString& MoveInto(BString& into, int32 from, int32 length);
  BString& ReplaceAll(const char* replaceThis, const char* withThis);

 protected:
  static int32 Pos(size_t p) { return p == std::string::npos ? -1 : int32(p); }
  std::string s_;
};
