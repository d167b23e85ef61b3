// MXDoctype: the document type declaration, with either an external identifier
// (keyword and quoted literal) or an internal subset (no keyword, literal in brackets).
#pragma once

#include "markup/MXString.h"

class MXDoctype {
 public:
  MXDoctype() = default;
  MXDoctype(MXString name, MXString keyword, MXString literal) : name_(name), keyword_(keyword), literal_(literal) {}

  MXString AssembleString() const;
  // 0; -10 when the text does not begin with "<!DOCTYPE"; -11 when neither a quoted
  // literal (after a keyword) nor '[' (without one) follows.
  long ParseString(MXString& text);

  const MXString& Name() const { return name_; }
  const MXString& Keyword() const { return keyword_; }
  const MXString& Literal() const { return literal_; }

 private:
  MXString name_;
  MXString keyword_;
  MXString literal_;
};
