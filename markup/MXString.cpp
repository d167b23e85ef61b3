#include "markup/MXString.h"

MXString MXString::SplitOffAt(int32_t position) {
  MXString front;
  MoveInto(front, 0, position);
  return front;
}

MXString MXString::SplitOffAtFirst(const MXString& delimiter) {
  int32_t at = FindFirst(delimiter);
  return SplitOffAt(at < 0 ? Length() : at);
}

MXString MXString::SplitOffAtFirstNonNameChar() {
  // The earliest start of any of the twelve name-ending sequences: space, tab, line
  // feed, carriage return, '/', '?', '"', '$', '#', "%%", ';', '['. One forward scan
  // finds the same split point as searching each sequence on its own, without
  // rescanning the whole rest of a long document for every name.
  std::string_view v = View();
  size_t at = 0;
  for (; at < v.size(); ++at) {
    char c = v[at];
    if (IsSpace(c) || c == '/' || c == '?' || c == '"' || c == '$' || c == '#' || c == ';' || c == '[') break;
    if (c == '%' && at + 1 < v.size() && v[at + 1] == '%') break;
  }
  return SplitOffAt(int32_t(at));
}

bool MXString::BeginsWithLt() const {
  for (char c : View())
    if (!IsSpace(c)) return c == '<';
  return false;
}

MXString& MXString::RemoveLeadingSpace() {
  std::string_view v = View();
  size_t n = 0;
  while (n < v.size() && IsSpace(v[n])) ++n;
  Remove(0, int32_t(n));
  return *this;
}

MXString& MXString::RemoveTrailingSpace() {
  std::string_view v = View();
  size_t n = v.size();
  while (n > 0 && IsSpace(v[n - 1])) --n;
  Truncate(int32_t(n));
  return *this;
}

MXString& MXString::ResolveLtAmpRef() {
  ReplaceAll("&lt;", "<");
  ReplaceAll("&amp;", "&");
  return *this;
}

MXString& MXString::MakeLtAmpRef() {
  ReplaceAll("&", "&amp;");
  ReplaceAll("<", "&lt;");
  return *this;
}
