/*
 * Turns a tag's attribute text into heap-allocated attributes that the list owns, and writes them
 * back in the same order. Parsing clears the list first and consumes the caller's text from the
 * front, pair by pair.
 */
#include "markup/MXAttributeList.h"

MXAttributeList::~MXAttributeList() { DeleteAll(); }

void MXAttributeList::DeleteAll() {
  // The base list only forgets pointers, so the attributes must be deleted before it is emptied.
  for (int32_t i = 0; i < CountItems(); ++i) delete AttributeAt(i);
  MakeEmpty();
}

bool MXAttributeList::AddAttribute(MXAttribute* attribute) {
  if (AddItem(attribute)) return true;
  delete attribute;
  return false;
}

long MXAttributeList::ParseString(MXString& text) {
  DeleteAll();
  text.RemoveLeadingSpace();
  while (text.Length() > 0) {
    // Whitespace before '=' belongs to the name: nothing trims it.
    MXString name = text.SplitOffAtFirst("=");
    // An empty rest counts as a missing '='. For a="1" b the first pair is stored, then b fails
    // with -3.
    if (text.Length() == 0) return -3;
    text.Remove(0, 1);
    text.RemoveLeadingSpace();
    if (text.ByteAt(0) != '"') return -3;
    text.Remove(0, 1);
    MXString value = text.SplitOffAtFirst("\"");
    if (text.Length() == 0) return -3;
    text.Remove(0, 1);
    text.RemoveLeadingSpace();
    AddAttribute(new MXAttribute(name, value));
  }
  return 0;
}

MXString MXAttributeList::AssembleString() const {
  MXString out;
  for (int32_t i = 0; i < CountItems(); ++i) {
    out << " ";
    out << AttributeAt(i)->AssembleString();
  }
  return out;
}

// A missing attribute and one with an empty value give the same result.
MXString MXAttributeList::GetValue(MXString name) const {
  for (int32_t i = 0; i < CountItems(); ++i)
    if (AttributeAt(i)->Name() == name) return AttributeAt(i)->Value();
  return MXString();
}
