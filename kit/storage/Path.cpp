/*
 * Turns text, an entry or an entry_ref into one absolute path string, kept together with a status.
 * The text form of SetTo does the main work: it resets the object, prefixes the working directory
 * to a relative path, adds the leaf and passes the result to Normalize. The stored path is
 * therefore "/" or has no trailing slash, which lets Leaf and GetParent simply cut at the last
 * slash.
 */
#include "Path.h"

#include <unistd.h>

#include <cerrno>
#include <vector>

#include "Entry.h"

BPath::BPath(const char* path, const char* leaf, bool normalize) { SetTo(path, leaf, normalize); }
BPath::BPath(const BEntry* entry) { SetTo(entry); }
BPath::BPath(const entry_ref* ref) { SetTo(ref); }

std::string BPath::Normalize(const std::string& absolute) {
  std::vector<std::string> parts;
  size_t i = 0;
  while (i < absolute.size()) {
    size_t j = absolute.find('/', i);
    if (j == std::string::npos) j = absolute.size();
    std::string part = absolute.substr(i, j - i);
    // "/a/./b//../c" keeps a, skips ".", keeps b, skips the empty part, drops b at ".." and ends
    // as "/a/c".
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();  // "/.." is "/"
    } else if (!part.empty() && part != ".") {
      parts.push_back(std::move(part));
    }
    i = j + 1;
  }
  std::string out;
  for (const std::string& p : parts) out += "/" + p;
  return out.empty() ? "/" : out;
}

static bool CurrentDirectory(std::string* out) {
  std::vector<char> buf(256);
  for (;;) {
    if (getcwd(buf.data(), buf.size())) {
      *out = buf.data();
      return true;
    }
    // ERANGE means the buffer was too short, so it doubles and retries; other errors end the
    // search.
    if (errno != ERANGE) return false;
    buf.resize(buf.size() * 2);
  }
}

status_t BPath::SetTo(const char* path, const char* leaf, bool) {
  Unset();
  if (!path || !*path) return status_ = B_BAD_VALUE;
  std::string full = path;
  if (full[0] != '/') {
    std::string cwd;
    if (!CurrentDirectory(&cwd)) return status_ = B_ERROR;
    full = cwd + "/" + full;
  }
  if (leaf && *leaf) {
    if (leaf[0] == '/') return status_ = B_BAD_VALUE;
    full += "/";
    full += leaf;
  }
  path_ = Normalize(full);
  return status_ = B_OK;
}

status_t BPath::SetTo(const BEntry* entry) {
  Unset();
  if (!entry) return status_ = B_BAD_VALUE;
  return status_ = entry->GetPath(this);
}

status_t BPath::SetTo(const entry_ref* ref) {
  if (!ref) {
    Unset();
    return status_ = B_BAD_VALUE;
  }
  return SetTo(ref->path.c_str());
}

void BPath::Unset() {
  path_.clear();
  status_ = B_NO_INIT;
}

status_t BPath::Append(const char* path, bool) {
  // A failed Append leaves both path_ and status_ as they were.
  if (status_ != B_OK) return status_;
  if (!path) return B_BAD_VALUE;
  if (path[0] == '/') return B_BAD_VALUE;
  if (!*path) return B_OK;
  path_ = Normalize(path_ + "/" + path);
  return B_OK;
}

const char* BPath::Leaf() const {
  if (status_ != B_OK) return nullptr;
  return path_.c_str() + path_.rfind('/') + 1;
}

status_t BPath::GetParent(BPath* parent) const {
  if (!parent) return B_BAD_VALUE;
  if (status_ != B_OK) {
    parent->Unset();
    return status_;
  }
  if (path_ == "/") {
    parent->Unset();
    return B_ENTRY_NOT_FOUND;
  }
  size_t slash = path_.rfind('/');
  // For "/a" the cut would leave an empty string, which SetTo rejects, so the root is passed
  // explicitly.
  return parent->SetTo(slash == 0 ? "/" : path_.substr(0, slash).c_str());
}
