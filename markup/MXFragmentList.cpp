/*
 * Applies assembling and searching to each listed fragment in turn and joins the results, so an
 * empty list gives an empty string or list.
 */
#include "markup/MXFragmentList.h"

#include "markup/MXFragment.h"

MXString MXFragmentList::AssembleString() const {
  MXString out;
  for (int32_t i = 0; i < CountItems(); ++i) out << FragmentAt(i)->AssembleString();
  return out;
}

MXString MXFragmentList::AssembleString(MXString indent, MXString step) const {
  MXString out;
  for (int32_t i = 0; i < CountItems(); ++i) out << FragmentAt(i)->AssembleString(indent, step);
  return out;
}

MXFragmentList MXFragmentList::FindFragment(long typeMask, MXString name) const {
  MXFragmentList found;
  for (int32_t i = 0; i < CountItems(); ++i) {
    // Results are not deduplicated: a listed item that also lies below another one is reported
    // twice.
    MXFragmentList part = FragmentAt(i)->FindFragment(typeMask, name);
    for (int32_t j = 0; j < part.CountItems(); ++j) found.AddItem(part.ItemAt(j));
  }
  return found;
}
