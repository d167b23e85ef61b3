/*
 * Implements the cuts, searches and replacements of a byte string whose live bytes start at head_
 * inside s_. Offsets passed in and returned count from head_, so code that indexes s_ directly
 * adds it, and code that replaces s_ whole resets it to 0. A front cut through MoveInto copies the
 * run out, then Remove advances head_ past it.
 */
#include "markup/String.h"

#include <algorithm>
#include <cstring>

BString& BString::operator=(const BString& o) {
  if (this != &o) {
    s_.assign(o.View());
    head_ = 0;
  }
  return *this;
}

void BString::Compact() {
  if (head_ == 0) return;
  s_.erase(0, head_);
  head_ = 0;
}

BString& BString::SetTo(const char* s) {
  s_ = s ? s : "";
  head_ = 0;
  return *this;
}

BString& BString::SetTo(const char* s, int32_t length) {
  // s may point into this string, so copy before replacing.
  std::string next(s && length > 0 ? s : "", s && length > 0 ? size_t(length) : 0);
  s_.swap(next);
  head_ = 0;
  return *this;
}

int32_t BString::FindFirst(const char* s, int32_t from) const {
  if (from < 0) from = 0;
  return Pos(View().find(s ? s : "", size_t(from)));
}

int32_t BString::FindFirst(const BString& s, int32_t from) const {
  if (from < 0) from = 0;
  return Pos(View().find(s.View(), size_t(from)));
}

BString& BString::Remove(int32_t from, int32_t length) {
  if (from < 0 || length <= 0 || from >= Length()) return *this;
  size_t n = std::min(size_t(length), size_t(Length() - from));
  if (from == 0) {
    head_ += n;
    if (head_ == s_.size()) {
      s_.clear();
      head_ = 0;
    } else if (head_ > 4096 && head_ > s_.size() / 2) {
      // Erasing moves all live bytes, so it waits until the dead ones pass both 4096 and half the
      // buffer: of 10000 stored bytes, head_ 5000 stays and 5001 compacts.
      Compact();
    }
  } else {
    s_.erase(head_ + size_t(from), n);
  }
  return *this;
}

BString& BString::Truncate(int32_t newLength) {
  if (newLength >= 0 && newLength < Length()) s_.resize(head_ + size_t(newLength));
  return *this;
}

BString& BString::CopyInto(BString& into, int32_t from, int32_t length) const {
  if (&into == this) return into;
  if (from < 0 || length < 0 || from > Length()) {
    into.SetTo("");
    return into;
  }
  // A length past the end is cut by substr, just as Remove cuts it, so MoveInto copies and removes
  // the same run.
  std::string_view part = View().substr(size_t(from), size_t(length));
  into.s_.assign(part);
  into.head_ = 0;
  return into;
}

BString& BString::MoveInto(BString& into, int32_t from, int32_t length) {
  if (&into == this) return into;
  CopyInto(into, from, length);
  Remove(from, length);
  return into;
}

BString& BString::ReplaceAll(const char* a, const char* b) {
  if (!a || !*a) return *this;
  std::string_view with = b ? b : "";
  std::string_view view = View();
  size_t la = std::strlen(a);
  std::string out;
  size_t pos = 0;
  // The search runs over the old text only, so inserted text is not matched again: "a" to "aa"
  // turns "aba" into "aabaa".
  for (size_t hit; (hit = view.find(a, pos)) != std::string_view::npos; pos = hit + la) {
    out.append(view.substr(pos, hit - pos));
    out += with;
  }
  out.append(view.substr(pos));
  s_.swap(out);
  head_ = 0;
  return *this;
}
