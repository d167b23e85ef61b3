// BString: a byte string (no encoding beyond single bytes). Every operation works on
// the byte count, so zero bytes inside the string are kept like any other byte.
#pragma once

#include <cstring>
#include <string>
#include <string_view>

#include <cstdint>

class BString {
 public:
  BString() = default;
  BString(const char* s) : s_(s ? s : "") {}  // NOLINT: converts like the platform's
  BString(const char* s, int32_t maxLength) : s_(s ? std::string(s, strnlen(s, size_t(maxLength))) : "") {}
  BString(const std::string& s) : s_(s) {}  // NOLINT
  BString(const BString& o) : s_(o.View()) {}
  BString& operator=(const BString& o);
  BString& operator=(const char* s) { return SetTo(s); }
  virtual ~BString() = default;

  const char* String() const { return s_.c_str() + head_; }
  int32_t Length() const { return int32_t(s_.size() - head_); }
  // A copy of the bytes as a standard string.
  std::string Std() const { return std::string(View()); }
  std::string_view View() const { return std::string_view(s_).substr(head_); }
  char ByteAt(int32_t i) const { return (i < 0 || i >= Length()) ? 0 : s_[head_ + size_t(i)]; }

  BString& SetTo(const char* s);
  BString& SetTo(const char* s, int32_t length);
  BString& Append(const char* s) {
    if (s) s_ += s;
    return *this;
  }
  BString& Append(const BString& s) {
    s_ += s.View();
    return *this;
  }
  BString& Append(const char* s, int32_t length) {
    if (s && length > 0) s_.append(s, size_t(length));
    return *this;
  }
  BString& operator+=(const char* s) { return Append(s); }
  BString& operator+=(const BString& s) { return Append(s); }
  BString& operator+=(char c) {
    s_ += c;
    return *this;
  }
  BString& operator<<(const char* s) { return Append(s); }
  BString& operator<<(const BString& s) { return Append(s); }
  BString& operator<<(int32_t v) {
    s_ += std::to_string(v);
    return *this;
  }

  bool operator==(const char* s) const { return View() == std::string_view(s ? s : ""); }
  bool operator!=(const char* s) const { return !(*this == s); }
  bool operator==(const BString& o) const { return View() == o.View(); }
  bool operator!=(const BString& o) const { return !(*this == o); }
  bool operator<(const BString& o) const { return View() < o.View(); }

  // Offsets of a substring; negative when absent.
  int32_t FindFirst(const char* s) const { return Pos(View().find(s ? s : "")); }
  int32_t FindFirst(const BString& s) const { return Pos(View().find(s.View())); }
  int32_t FindFirst(const char* s, int32_t from) const;
  int32_t FindFirst(const BString& s, int32_t from) const;
  int32_t FindLast(const char* s) const { return Pos(View().rfind(s ? s : "")); }
  int32_t FindLast(const BString& s) const { return Pos(View().rfind(s.View())); }

  BString& Remove(int32_t from, int32_t length);
  BString& Truncate(int32_t newLength);
  BString& CopyInto(BString& into, int32_t from, int32_t length) const;
  BString& MoveInto(BString& into, int32_t from, int32_t length);
  BString& ReplaceAll(const char* replaceThis, const char* withThis);

 protected:
  static int32_t Pos(size_t p) { return p == std::string::npos ? -1 : int32_t(p); }

 private:
  void Compact();

  // Parsers consume strings from the front; removing a front run only moves head_,
  // and the dead bytes are dropped once they outweigh the live ones, so consuming a
  // long text piece by piece stays linear.
  std::string s_;
  size_t head_ = 0;
};
