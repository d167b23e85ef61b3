// MXFragment: one node of a markup tree (element, empty element, processing
// instruction, comment, text or CDATA section) with its attributes and children.
//
// Trees can be arbitrarily deep (a tree built by Add, or a hostile file), so parsing,
// assembling, searching and destruction walk the tree with explicit stacks and never
// recurse. The parser also refuses to nest elements deeper than kMaxDepth levels.
//
// No locking: a tree is built, read and written by one thread at a time (in the program,
// the window thread).
#pragma once

#include "markup/MXAttributeList.h"
#include "markup/MXFragmentList.h"
#include "markup/MXString.h"

class MXFragment {
 public:
  // Type codes: single bits, so searches can take a mask of several kinds.
  static constexpr long kUnread = -1;
  static constexpr long kElement = 1;
  static constexpr long kEmptyElement = 2;
  static constexpr long kProcessingInstruction = 4;
  static constexpr long kComment = 8;
  static constexpr long kText = 16;
  static constexpr long kCData = 32;

  // The deepest element nesting the parser builds. An element that would open below
  // it is treated like any other fault inside its parent: the parent ends there.
  static constexpr int32_t kMaxDepth = 10000;

  explicit MXFragment(long type);
  MXFragment(long type, MXString name);
  // Attributes parsed from attributeText (the status is not kept).
  MXFragment(long type, MXString name, MXString attributeText);
  // An element holding one text child.
  MXFragment(MXString name, MXString attributeText, MXString text);
  MXFragment(MXString name, MXString text);
  // Reads one fragment from the front of source; the status is not returned.
  explicit MXFragment(MXString& source);
  MXFragment(const MXFragment&) = delete;
  MXFragment& operator=(const MXFragment&) = delete;
  ~MXFragment();

  // Reads one fragment (an element with all its children) from the front of text.
  // 0, or -2 (an end tag is next), -4, -5, -6 (unclosed processing instruction,
  // comment, CDATA), -7 (tag without '>'), -8 ("<!" of another kind), -9 (nothing left).
  long ParseString(MXString& text);
  // One line, no line end.
  MXString AssembleString() const;
  // Complete lines: indent before this fragment, indent plus step per child level.
  MXString AssembleString(MXString indent, MXString step) const;
  // This fragment and all below it whose type shares a bit with typeMask and whose
  // name field is exactly name, in document order. The list owns nothing.
  MXFragmentList FindFragment(long typeMask, MXString name) const;
  // Appends a text child / takes ownership of child: 0, or -1 when the list cannot
  // grow (or child is null); on -1 the caller keeps child.
  long Add(MXString text);
  long Add(MXFragment* child);
  // The texts of all text fragments below an element, concatenated; a text's own
  // text; empty for the other kinds.
  MXString GetContainedText() const;

  long Type() const { return type_; }
  const MXString& Name() const { return name_; }
  const MXAttributeList& Attributes() const { return attributes_; }
  MXAttributeList& Attributes() { return attributes_; }
  const MXFragmentList& Children() const { return children_; }
  // An element ParseString read to the end of the text without finding its end tag's
  // '>' (the text was cut short inside it). Such an element is still complete, as the
  // reader always made it; a document reader may refuse it.
  bool Unclosed() const { return unclosed_; }

 private:
  // Reads everything but an element's children. Sets *openElement when a start tag
  // was read and the children are still to come.
  long ParseHead(MXString& text, bool* openElement);
  void DeleteChildren();
  static void EndElement(MXFragment* element, MXString& text);
  void AppendCompact(MXString& out) const;
  void AppendOwnCompact(MXString& out) const;  // not descending into children

  MXAttributeList attributes_;
  MXFragmentList children_;
  MXString name_;
  long type_;
  bool unclosed_ = false;
};
