/*
 * Writes and reads a document type declaration, with the keyword deciding its form in both
 * directions: without one the literal stands in brackets, with one in quotes. Reading consumes the
 * text as it goes, so a -11 leaves it partly used up.
 */
#include "markup/MXDoctype.h"

MXString MXDoctype::AssembleString() const {
  MXString out("<!DOCTYPE ");
  out << name_ << " ";
  if (keyword_.Length() == 0)
    out << "[" << literal_ << "]";
  else
    out << keyword_ << " \"" << literal_ << "\"";
  out << ">";
  return out;
}

long MXDoctype::ParseString(MXString& text) {
  text.RemoveLeadingSpace();
  if (text.FindFirst("<!DOCTYPE") != 0) return -10;
  // The keyword and the byte after it, normally a space.
  text.Remove(0, 10);
  text.RemoveLeadingSpace();
  name_ = text.SplitOffAtFirstNonNameChar();
  text.RemoveLeadingSpace();
  keyword_ = text.SplitOffAtFirstNonNameChar();
  text.RemoveLeadingSpace();
  if (keyword_.Length() == 0) {
    if (text.ByteAt(0) != '[') return -11;
    text.Remove(0, 1);
    literal_ = text.SplitOffAtFirst("]");
    text.Remove(0, 1);
    text.SplitOffAtFirst(">");
    text.Remove(0, 1);
    return 0;
  }
  if (text.ByteAt(0) != '"') return -11;
  text.Remove(0, 1);
  // Reading to '>' rather than to the next quote keeps two quoted strings together: "a" "b" is
  // stored as a" "b, and writing adds the outer quotes again.
  literal_ = text.SplitOffAtFirst(">");
  text.Remove(0, 1);
  literal_.RemoveTrailingSpace();
  if (literal_.Length() > 0) literal_.Truncate(literal_.Length() - 1);  // the closing quote
  return 0;
}
