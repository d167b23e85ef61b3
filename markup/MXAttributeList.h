// MXAttributeList: the attributes of one tag in written order. Owns its attributes.
#pragma once

#include "markup/List.h"
#include "markup/MXAttribute.h"

class MXAttributeList : public BList {
 public:
  MXAttributeList() : BList(20) {}
  MXAttributeList(const MXAttributeList&) = delete;
  MXAttributeList& operator=(const MXAttributeList&) = delete;
  ~MXAttributeList() override;

  // Reads name="value" pairs from the front of text until it is used up: 0, or -3 on a
  // syntax error (the pairs read before it stay, the rest of the text stays unread).
  long ParseString(MXString& text);
  // Each attribute preceded by one space; empty for an empty list.
  MXString AssembleString() const;
  // The value of the first attribute of exactly this name; empty when there is none.
  MXString GetValue(MXString name) const;

  // Takes ownership; false (and the attribute deleted) when the list cannot grow.
  bool AddAttribute(MXAttribute* attribute);
  MXAttribute* AttributeAt(int32_t index) const { return static_cast<MXAttribute*>(ItemAt(index)); }
  void DeleteAll();
};
