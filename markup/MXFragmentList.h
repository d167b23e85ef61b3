// MXFragmentList: fragments in document order. The list itself owns nothing: a
// fragment deletes the children in its child list, a document its misc fragments,
// and the lists that searches return only refer into their tree.
#pragma once

#include "markup/List.h"
#include "markup/MXString.h"

class MXFragment;

class MXFragmentList : public BList {
 public:
  MXFragmentList() : BList(20) {}

  MXFragment* FragmentAt(int32_t index) const { return static_cast<MXFragment*>(ItemAt(index)); }

  // The compact forms of all items, concatenated.
  MXString AssembleString() const;
  // The indented forms of all items, concatenated.
  MXString AssembleString(MXString indent, MXString step) const;
  // The FindFragment results of all items, in item order.
  MXFragmentList FindFragment(long typeMask, MXString name) const;
};
