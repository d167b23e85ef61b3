/*
 * Cuts, copies and replaces byte ranges of a BString, clipping a length that runs past the end and
 * returning a reference so that calls can be chained.
 */
#include "String.h"

#include <cstring>

BString& BString::Remove(int32 from, int32 length) {
  if (from < 0 || length <= 0 || from >= Length()) return *this;
  s_.erase(size_t(from), size_t(length));
  return *this;
}

BString& BString::Truncate(int32 newLength) {
  if (newLength >= 0 && newLength < Length()) s_.resize(size_t(newLength));
  return *this;
}

BString& BString::CopyInto(BString& into, int32 from, int32 length) const {
  if (&into == this) return into;
  // from may equal Length(), which gives an empty result; beyond it substr would throw.
  if (from < 0 || length < 0 || from > Length()) {
    into.s_.clear();
    return into;
  }
  into.s_ = s_.substr(size_t(from), size_t(length));
  return into;
}

BString& BString::MoveInto(BString& into, int32 from, int32 length) {
  CopyInto(into, from, length);
  Remove(from, length);
  return into;
}

BString& BString::ReplaceAll(const char* a, const char* b) {
  if (!a || !*a) return *this;
  std::string with = b ? b : "";
  size_t la = std::strlen(a);
  std::string out;
  size_t pos = 0;
  // Replaced text is not searched again: "aa" to "b" in "aaa" gives "ba", since pos moves on to 2.
  for (size_t hit; (hit = s_.find(a, pos)) != std::string::npos; pos = hit + la) {
    out.append(s_, pos, hit - pos);
    out += with;
  }
  out.append(s_, pos, std::string::npos);
  s_.swap(out);
  return *this;
}
