/*
 * Replaces a file so that readers find either the old content or the complete new one. The data
 * goes to a temporary file in the target's folder, is flushed, and takes the target's name by
 * rename; after a failure the temporary file is removed and the target keeps its content.
 */
#include "AtomicFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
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

  // Hidden name beside the target. Created by open with mode 0644 so the umask
  // applies as for any new file (reading the umask would mean changing it, which
  // races with other threads).
  std::string stem = std::string(folder.Path()) + (std::string(folder.Path()) == "/" ? "" : "/") + "." +
                     target.Leaf() + ".tmp";
  static std::atomic<uint32> counter{0};
  std::string name;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    // For /tmp/a.txt, process 1234 and counter 0 this gives /tmp/.a.txt.tmp1234-0. The counter
    // separates threads, the process id separates programs.
    name = stem + std::to_string(getpid()) + "-" + std::to_string(counter.fetch_add(1));
    // O_EXCL refuses a name that exists, so a leftover file is never overwritten; the loop then
    // tries the next number.
    fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 && errno != EEXIST) return status_from_errno(errno);
  }
  if (fd < 0) return B_FILE_EXISTS;

  status_t result = B_OK;
  const char* p = static_cast<const char*>(data);
  size_t left = size;
  while (left > 0 && result == B_OK) {
    ssize_t n = write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that makes no progress ends as an error, since repeating it could loop forever.
      result = n < 0 ? status_from_errno(errno) : B_IO_ERROR;
      break;
    }
    p += n;
    left -= size_t(n);
  }
  // An existing file keeps its permissions.
  struct stat old;
  // The mask drops the file type bits: mode 0100600 becomes 0600.
  if (result == B_OK && stat(target.Path(), &old) == 0 && S_ISREG(old.st_mode) &&
      fchmod(fd, old.st_mode & 07777) != 0)
    result = status_from_errno(errno);
  // Flushed before the rename, so the target's name does not come to stand for data that is not
  // yet on disk.
  if (result == B_OK && fsync(fd) != 0) result = status_from_errno(errno);
  // Closes even after an earlier error, but that first error is the one reported.
  if (close(fd) != 0 && result == B_OK) result = status_from_errno(errno);
  if (result == B_OK && rename(name.c_str(), target.Path()) != 0) result = status_from_errno(errno);
  if (result != B_OK) unlink(name.c_str());
  return result;
}
