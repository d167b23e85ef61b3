// MXString: the markup library's string, a BString with the front-consuming cuts,
// trims and the two references that the parsers are built from.
#pragma once

#include "markup/String.h"

class MXString : public BString {
 public:
  MXString() = default;
  MXString(const char* s) : BString(s) {}     // NOLINT: converts like BString
  MXString(const BString& s) : BString(s) {}  // NOLINT
  // Exactly length bytes, zero bytes included (unlike BString's bounded C-string form).
  MXString(const char* s, int32_t length) { SetTo(s, length); }

  // Moves every byte in front of the first occurrence of delimiter out into the
  // result; the delimiter stays. Without an occurrence the whole string moves.
  MXString SplitOffAtFirst(const MXString& delimiter);
  // As SplitOffAtFirst, split where the earliest name-ending sequence begins.
  MXString SplitOffAtFirstNonNameChar();
  // True when the first byte that is not whitespace is '<'.
  bool BeginsWithLt() const;
  MXString& RemoveLeadingSpace();
  MXString& RemoveTrailingSpace();
  // "&lt;" to '<' first, then "&amp;" to '&', so "&amp;lt;" reads as "&lt;".
  MXString& ResolveLtAmpRef();
  // '&' to "&amp;" first, then '<' to "&lt;": the exact inverse of ResolveLtAmpRef.
  MXString& MakeLtAmpRef();

  static bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

 private:
  MXString SplitOffAt(int32_t position);
};
