/*
 * Rebuilds the pair as text; a value containing a double quote would not read back whole.
 */
#include "markup/MXAttribute.h"

MXString MXAttribute::AssembleString() const {
  MXString out(name_);
  out << "=\"" << value_ << "\"";
  return out;
}
