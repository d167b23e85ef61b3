// A reference to a file system entry. On Linux a ref is the entry's path.
#pragma once

#include <string>

struct entry_ref {
  std::string path;  // absolute where it came from a panel or a BEntry

  entry_ref() = default;
  explicit entry_ref(std::string p) : path(std::move(p)) {}
  bool operator==(const entry_ref& o) const { return path == o.path; }
  bool operator!=(const entry_ref& o) const { return path != o.path; }
};
