#include "markup/MXFragment.h"

#include <utility>
#include <vector>

namespace {
constexpr const char* kDefaultText = "!!!!DEFAULT IN MXFragment::AssembleString()!!!!";

// The layout rule of the indented form: an element goes over several lines when it
// has two or more children or exactly one element child.
bool WritesBlock(const MXFragment* f) {
  if (f->Type() != MXFragment::kElement) return false;
  int32_t n = f->Children().CountItems();
  return n >= 2 || (n == 1 && f->Children().FragmentAt(0)->Type() == MXFragment::kElement);
}
}  // namespace

MXFragment::MXFragment(long type) : type_(type) {}

MXFragment::MXFragment(long type, MXString name) : name_(name), type_(type) {}

MXFragment::MXFragment(long type, MXString name, MXString attributeText) : name_(name), type_(type) {
  attributes_.ParseString(attributeText);
}

MXFragment::MXFragment(MXString name, MXString attributeText, MXString text) : name_(name), type_(kElement) {
  attributes_.ParseString(attributeText);
  Add(text);
}

MXFragment::MXFragment(MXString name, MXString text) : name_(name), type_(kElement) { Add(text); }

MXFragment::MXFragment(MXString& source) : type_(kUnread) { ParseString(source); }

MXFragment::~MXFragment() { DeleteChildren(); }

void MXFragment::DeleteChildren() {
  // Unlink descendants into a flat work list so a deep tree is freed without recursion.
  std::vector<MXFragment*> pending;
  for (int32_t i = 0; i < children_.CountItems(); ++i) pending.push_back(children_.FragmentAt(i));
  children_.MakeEmpty();
  while (!pending.empty()) {
    MXFragment* f = pending.back();
    pending.pop_back();
    for (int32_t i = 0; i < f->children_.CountItems(); ++i) pending.push_back(f->children_.FragmentAt(i));
    f->children_.MakeEmpty();
    delete f;
  }
}

long MXFragment::Add(MXString text) {
  MXFragment* child = new MXFragment(kText, text);
  if (Add(child) == 0) return 0;
  delete child;
  return -1;
}

long MXFragment::Add(MXFragment* child) {
  if (!child || child == this) return -1;
  return children_.AddItem(child) ? 0 : -1;
}

long MXFragment::ParseHead(MXString& text, bool* openElement) {
  *openElement = false;
  type_ = kUnread;
  unclosed_ = false;
  name_.SetTo("");
  attributes_.DeleteAll();
  DeleteChildren();
  bool lt = text.BeginsWithLt();
  text.RemoveLeadingSpace();

  if (!lt) {
    // A text runs to the next '<' and is trimmed on both sides.
    name_ = text.SplitOffAtFirst("<");
    name_.ResolveLtAmpRef();
    name_.RemoveTrailingSpace();
    if (name_.Length() == 0) return -9;
    type_ = kText;
    return 0;
  }

  char next = text.ByteAt(1);
  if (next == '!') {
    if (text.FindFirst("<!--") == 0) {
      text.Remove(0, 4);
      name_ = text.SplitOffAtFirst("-->");
      if (text.Length() == 0) return -5;
      text.Remove(0, 3);
      type_ = kComment;
      return 0;
    }
    if (text.FindFirst("<![CDATA[") == 0) {
      text.Remove(0, 9);
      name_ = text.SplitOffAtFirst("]]>");
      if (text.Length() == 0) return -6;
      text.Remove(0, 3);
      type_ = kCData;
      return 0;
    }
    return -8;
  }
  if (next == '/') return -2;
  if (next == '?') {
    text.Remove(0, 2);
    name_ = text.SplitOffAtFirstNonNameChar();
    MXString body = text.SplitOffAtFirst("?>");
    attributes_.ParseString(body);
    if (text.Length() == 0) return -4;
    text.Remove(0, 2);
    type_ = kProcessingInstruction;
    return 0;
  }

  // A start tag or an empty-element tag; a '>' inside a value ends it early.
  MXString tag = text.SplitOffAtFirst(">");
  if (text.Length() == 0) return -7;
  text.Remove(0, 1);
  tag.Remove(0, 1);
  name_ = tag.SplitOffAtFirstNonNameChar();
  bool empty = tag.Length() > 0 && tag.ByteAt(tag.Length() - 1) == '/';
  if (empty) tag.Truncate(tag.Length() - 1);
  attributes_.ParseString(tag);
  if (empty) {
    type_ = kEmptyElement;
    return 0;
  }
  *openElement = true;
  return 0;
}

void MXFragment::EndElement(MXFragment* element, MXString& text) {
  // Consumes the end tag (or whatever ended the child list) up to its '>'; the end
  // tag's name is not compared with the element's. No '>' left: the text ended inside.
  text.SplitOffAtFirst(">");
  if (text.ByteAt(0) == '>') {
    text.Remove(0, 1);
  } else {
    element->unclosed_ = true;
  }
  element->type_ = kElement;
}

long MXFragment::ParseString(MXString& text) {
  bool open = false;
  long status = ParseHead(text, &open);
  if (!open) return status;

  // The open elements, outermost first. A child element is appended as soon as its
  // start tag is read: an element always completes with status 0, so this builds the
  // same tree as reading each child fully before appending it.
  std::vector<MXFragment*> stack{this};
  while (!stack.empty()) {
    MXFragment* top = stack.back();
    MXFragment* child = new MXFragment(kUnread);
    bool childOpen = false;
    long childStatus = child->ParseHead(text, &childOpen);
    bool tooDeep = childOpen && int32_t(stack.size()) >= kMaxDepth;
    if (childStatus != 0 || tooDeep || top->Add(child) != 0) {
      delete child;
      EndElement(top, text);
      stack.pop_back();
      continue;
    }
    if (childOpen) stack.push_back(child);
  }
  return 0;
}

void MXFragment::AppendOwnCompact(MXString& out) const {
  switch (type_) {
    case kElement:
      out << "<" << name_ << attributes_.AssembleString() << ">";
      break;
    case kEmptyElement:
      out << "<" << name_ << attributes_.AssembleString() << "/>";
      break;
    case kProcessingInstruction:
      out << "<?" << name_ << attributes_.AssembleString() << "?>";
      break;
    case kComment:
      out << "<!--" << name_ << "-->";
      break;
    case kText: {
      MXString escaped(name_);
      out << escaped.MakeLtAmpRef();
      break;
    }
    case kCData:
      out << "<![CDATA[" << name_ << "]]>";
      break;
    default:
      out << kDefaultText;
      break;
  }
}

void MXFragment::AppendCompact(MXString& out) const {
  AppendOwnCompact(out);
  if (type_ != kElement) return;
  // (element, index of its next child to write)
  std::vector<std::pair<const MXFragment*, int32_t>> stack{{this, 0}};
  while (!stack.empty()) {
    auto& [f, next] = stack.back();
    if (next < f->children_.CountItems()) {
      const MXFragment* child = f->children_.FragmentAt(next++);
      child->AppendOwnCompact(out);
      if (child->type_ == kElement) stack.emplace_back(child, 0);
    } else {
      out << "</" << f->name_ << ">";
      stack.pop_back();
    }
  }
}

MXString MXFragment::AssembleString() const {
  MXString out;
  AppendCompact(out);
  return out;
}

MXString MXFragment::AssembleString(MXString indent, MXString step) const {
  MXString out;
  if (!WritesBlock(this)) {
    out << indent;
    AppendCompact(out);
    out << "\n";
    return out;
  }
  // The indent of depth d is the first indent + d * step bytes of pad, grown on demand,
  // so a deep tree costs one indent string rather than one per level.
  MXString pad(indent);
  auto appendIndent = [&](size_t depth) {
    size_t want = size_t(indent.Length()) + depth * size_t(step.Length());
    while (size_t(pad.Length()) < want) pad << step;
    out.Append(pad.String(), int32_t(want));
  };
  std::vector<std::pair<const MXFragment*, int32_t>> stack{{this, 0}};
  out << indent;
  AppendOwnCompact(out);
  out << "\n";
  while (!stack.empty()) {
    auto& [f, next] = stack.back();
    size_t depth = stack.size() - 1;
    if (next < f->children_.CountItems()) {
      const MXFragment* child = f->children_.FragmentAt(next++);
      appendIndent(depth + 1);
      if (WritesBlock(child)) {
        child->AppendOwnCompact(out);
        out << "\n";
        stack.emplace_back(child, 0);
      } else {
        child->AppendCompact(out);
        out << "\n";
      }
    } else {
      appendIndent(depth);
      out << "</" << f->name_ << ">\n";
      stack.pop_back();
    }
  }
  return out;
}

MXFragmentList MXFragment::FindFragment(long typeMask, MXString name) const {
  MXFragmentList found;
  // Pre-order: a fragment before its descendants, children in list order.
  std::vector<const MXFragment*> pending{this};
  while (!pending.empty()) {
    const MXFragment* f = pending.back();
    pending.pop_back();
    if ((f->type_ & typeMask) != 0 && f->name_ == name) found.AddItem(const_cast<MXFragment*>(f));
    for (int32_t i = f->children_.CountItems(); i-- > 0;) pending.push_back(f->children_.FragmentAt(i));
  }
  return found;
}

MXString MXFragment::GetContainedText() const {
  MXString out;
  std::vector<const MXFragment*> pending{this};
  while (!pending.empty()) {
    const MXFragment* f = pending.back();
    pending.pop_back();
    if (f->type_ == kText) {
      out << f->name_;
    } else if (f->type_ == kElement) {
      for (int32_t i = f->children_.CountItems(); i-- > 0;) pending.push_back(f->children_.FragmentAt(i));
    }
  }
  return out;
}
