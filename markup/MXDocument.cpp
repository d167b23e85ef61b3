#include "MXDocument.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

MXDocument::MXDocument(const char* path) {
  FILE* file = path ? std::fopen(path, "rb") : nullptr;
  if (!file) return;
  // Counted reads: every byte of the file, zero bytes included, reaches the parser.
  MXString text;
  char buffer[1024];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.Append(buffer, int32(n));
  bool failed = std::ferror(file) != 0;
  std::fclose(file);
  // A read that fails part-way (or a directory) counts as unreadable: nothing is read
  // rather than half a document.
  if (failed) return;
  ParseString(text);
}

MXDocument::MXDocument(MXString& text) { ParseString(text); }

MXDocument::MXDocument(MXString rootName, MXString keyword, MXString literal)
    : declaration(new MXFragment(MXFragment::kProcessingInstruction, "xml", "version=\"1.0\"")),
      doctype(new MXDoctype(rootName, keyword, literal)) {}

MXDocument::~MXDocument() { Clear(); }

void MXDocument::Clear() {
  delete declaration;
  declaration = nullptr;
  delete doctype;
  doctype = nullptr;
  for (int32 i = 0; i < misc.CountItems(); ++i) delete misc.FragmentAt(i);
  misc.MakeEmpty();
  delete root;
  root = nullptr;
}

long MXDocument::ParseString(MXString& text) {
  while (text.Length() > 0) {
    MXFragment* fragment = new MXFragment(MXFragment::kUnread);
    long status = fragment->ParseString(text);
    if (status == -8) {
      delete fragment;
      MXDoctype* read = new MXDoctype;
      if (read->ParseString(text) != 0) {
        delete read;
        return -1;
      }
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
      delete fragment;
    }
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

namespace {
bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= size_t(n);
  }
  return true;
}

std::atomic<unsigned> tempCounter{0};
}  // namespace

long MXDocument::WriteFile(const char* path, MXString step) const {
  if (!path || !*path) return -1;
  MXString text = AssembleString(step);

  // A fresh temporary beside the target (same file system, so the rename is atomic);
  // O_EXCL never follows or reuses an existing file, and mode 0666 lets the umask
  // decide the permissions as a plain create would.
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = std::string(path) + ".tmp-" + std::to_string(::getpid()) + "-" +
           std::to_string(tempCounter.fetch_add(1));
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return -1;
  }
  if (fd < 0) return -1;

  // Saving over a file keeps that file's permissions.
  struct stat old;
  if (::stat(path, &old) == 0 && S_ISREG(old.st_mode)) ::fchmod(fd, old.st_mode & 07777);

  bool ok = WriteAll(fd, text.String(), size_t(text.Length()));
  ok = ::fsync(fd) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  ok = ok && ::rename(temp.c_str(), path) == 0;
  if (!ok) {
    ::unlink(temp.c_str());
    return -1;
  }
  return 0;
}
