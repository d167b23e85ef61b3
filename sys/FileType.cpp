#include "sys/FileType.h"

#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

constexpr const char* kTypeAttribute = "user.mime_type";
// The freedesktop limit of a MIME type's length.
constexpr size_t kMaxTypeLength = 256;

bool ValidType(const std::string& type) {
  if (type.empty() || type.size() >= kMaxTypeLength) return false;
  const size_t slash = type.find('/');
  if (slash == std::string::npos || slash == 0 || slash + 1 == type.size() ||
      type.find('/', slash + 1) != std::string::npos)
    return false;
  for (unsigned char c : type)
    if (c <= ' ' || c >= 0x7f) return false;
  return true;
}

bool Fail(std::string* error, const std::string& path, const std::string& reason) {
  if (error) *error = path + ": " + reason;
  return false;
}

}  // namespace

bool SetFileType(const std::string& path, const std::string& mimeType, std::string* error) {
  if (!mimeType.empty() && !ValidType(mimeType)) return Fail(error, path, "not a file type: \"" + mimeType + "\"");
  // Through a descriptor, so the attribute lands on the file that was opened even if
  // the name is replaced meanwhile. Read-only is enough: the owner may set attributes.
  const int fd = path.empty() ? -1 : open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0)
    return Fail(error, path, std::string("cannot set the file type: ") + std::strerror(path.empty() ? ENOENT : errno));
  int result = 0;
  if (mimeType.empty()) {
    if (fremovexattr(fd, kTypeAttribute) != 0 && errno != ENODATA) result = errno;
  } else if (fsetxattr(fd, kTypeAttribute, mimeType.data(), mimeType.size(), 0) != 0) {
    result = errno;
  }
  close(fd);
  if (result != 0) return Fail(error, path, std::string("cannot set the file type: ") + std::strerror(result));
  return true;
}

std::string FileType(const std::string& path) {
  if (path.empty()) return std::string();
  // Another program may have written anything there; hand back only what a type can be.
  std::vector<char> value(kMaxTypeLength);
  const ssize_t n = getxattr(path.c_str(), kTypeAttribute, value.data(), value.size());
  if (n <= 0 || size_t(n) >= kMaxTypeLength) return std::string();
  return std::string(value.data(), size_t(n));
}
