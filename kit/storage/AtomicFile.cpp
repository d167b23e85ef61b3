#include "AtomicFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "Path.h"
#include "StorageDefs.h"

status_t write_file_atomic(const char* path, const void* data, size_t size) {
  if (!path || !*path || (!data && size)) return B_BAD_VALUE;
  BPath target(path);
  if (target.InitCheck() != B_OK) return target.InitCheck();
  BPath folder;
  if (status_t s = target.GetParent(&folder); s != B_OK) return s;

  // Hidden name beside the target, made unique by mkstemp.
  std::string pattern = std::string(folder.Path()) + (std::string(folder.Path()) == "/" ? "" : "/") +
                        "." + target.Leaf() + ".XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return status_from_errno(errno);

  status_t result = B_OK;
  const char* p = static_cast<const char*>(data);
  size_t left = size;
  while (left > 0 && result == B_OK) {
    ssize_t n = write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      result = n < 0 ? status_from_errno(errno) : B_IO_ERROR;
      break;
    }
    p += n;
    left -= size_t(n);
  }
  struct stat old;
  mode_t mode = 0644;
  if (stat(target.Path(), &old) == 0) {
    mode = old.st_mode & 07777;
  } else {
    mode_t mask = umask(0);
    umask(mask);
    mode &= ~mask;
  }
  if (result == B_OK && fchmod(fd, mode) != 0) result = status_from_errno(errno);
  if (result == B_OK && fsync(fd) != 0) result = status_from_errno(errno);
  if (close(fd) != 0 && result == B_OK) result = status_from_errno(errno);
  if (result == B_OK && rename(name.data(), target.Path()) != 0) result = status_from_errno(errno);
  if (result != B_OK) unlink(name.data());
  return result;
}
