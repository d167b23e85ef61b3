#include "markup/MXDocument.h"

#include <cerrno>
#include <string>

#include "sys/AtomicFile.h"

MXDocument::MXDocument(const char* path) { ReadFile(path); }

bool MXDocument::ReadFile(const char* path, std::string* error) {
  // Every byte of the file, zero bytes included, reaches the parser. A read that fails
  // part-way counts as unreadable: nothing is read rather than half a document.
  std::string bytes;
  if (!ReadRegularFile(path ? path : "", kMaxInputFileSize, &bytes, error)) return false;
  MXString text(bytes.data(), int32_t(bytes.size()));
  bytes = std::string();
  ParseString(text);
  // A file that ends inside its root element was cut short (a crash while it was
  // copied, a full disk, a broken download): what came before the cut would load as if
  // it were the whole document, so it is refused instead.
  if (root && root->Unclosed()) {
    if (error)
      *error = std::string(path) + ": the file is cut short: it ends before its root element " + root->Name().String() +
               " is closed";
    Clear();
    return false;
  }
  return true;
}

MXDocument::MXDocument(MXString& text) { ParseString(text); }

MXDocument::MXDocument(MXString rootName, MXString keyword, MXString literal)
    : declaration(new MXFragment(MXFragment::kProcessingInstruction, "xml", "version=\"1.0\"")),
      doctype(new MXDoctype(rootName, keyword, literal)) {}

MXDocument::~MXDocument() { Clear(); }

// The pointers are reset after deletion, and the misc fragments are deleted one by one because
// their list does not own them.
void MXDocument::Clear() {
  delete declaration;
  declaration = nullptr;
  delete doctype;
  doctype = nullptr;
  for (int32_t i = 0; i < misc.CountItems(); ++i) delete misc.FragmentAt(i);
  misc.MakeEmpty();
  delete root;
  root = nullptr;
}

// Nothing is cleared first: a new root, doctype or declaration replaces the one held, while misc
// fragments add up.
long MXDocument::ParseString(MXString& text) {
  while (text.Length() > 0) {
    MXFragment* fragment = new MXFragment(MXFragment::kUnread);
    long status = fragment->ParseString(text);
    // Status -8 means a "<!" that opens neither a comment nor CDATA. The fragment leaves that
    // markup unread, so the doctype can parse the same text.
    if (status == -8) {
      delete fragment;
      MXDoctype* read = new MXDoctype;
      if (read->ParseString(text) != 0) {
        delete read;
        return -1;
      }
      // The old doctype goes only after the new one has parsed, so a failure keeps it.
      delete doctype;
      doctype = read;
    } else if (status != 0) {
      delete fragment;
      return status;
    } else if (fragment->Type() == MXFragment::kElement) {
      delete root;
      root = fragment;
    } else if (fragment->Type() == MXFragment::kProcessingInstruction && fragment->Name() == "xml") {
      delete declaration;
      declaration = fragment;
    } else if (!misc.AddItem(fragment)) {
      // A fragment the list could not take has no other owner, and parsing goes on without it.
      delete fragment;
    }
    // Without this, a newline at the end of the file would be read as an empty text and return -9.
    text.RemoveLeadingSpace();
  }
  return 0;
}

MXString MXDocument::AssembleString(MXString step) const {
  MXString out;
  if (declaration) out << declaration->AssembleString() << "\n";
  if (doctype) out << doctype->AssembleString() << "\n";
  out << misc.AssembleString("", "");
  out << "\n";
  if (root) out << root->AssembleString("", step);
  return out;
}

long MXDocument::WriteFile(const char* path, MXString step) const {
  // Refused before any text is assembled, with errno set as for other failures.
  if (!path || !*path) {
    errno = EINVAL;
    return -1;
  }
  const MXString text = AssembleString(step);
  // errno carries the reason to callers that name it in their alert.
  if (const int error = WriteFileAtomic(path, text.String(), size_t(text.Length())); error != 0) {
    errno = error;
    return -1;
  }
  return 0;
}
