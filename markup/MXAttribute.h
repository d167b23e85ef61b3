// MXAttribute: one name="value" pair of a tag, both exactly as written.
#pragma once

#include "markup/MXString.h"

class MXAttribute {
 public:
  MXAttribute() = default;
  MXAttribute(MXString name, MXString value) : name_(name), value_(value) {}

  // name="value" with nothing escaped.
  MXString AssembleString() const;

  const MXString& Name() const { return name_; }
  const MXString& Value() const { return value_; }

 private:
  MXString name_;
  MXString value_;
};
