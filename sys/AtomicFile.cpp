#include "sys/AtomicFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <filesystem>

namespace {

const char* KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a plain file";
}

std::string SizeText(size_t bytes) {
  if (bytes % (size_t(1) << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  return std::to_string(bytes) + " bytes";
}

// The process id in a temporary's name ".LEAF.tmpPID-N", or 0 when name is none.
pid_t TemporaryOwner(const char* name) {
  if (name[0] != '.') return 0;
  const char* tmp = nullptr;
  for (const char* p = std::strstr(name, ".tmp"); p; p = std::strstr(p + 1, ".tmp")) tmp = p;
  if (!tmp || tmp == name) return 0;
  const char* p = tmp + 4;
  long pid = 0;
  const char* digits = p;
  while (*p >= '0' && *p <= '9' && pid < 100000000) pid = pid * 10 + (*p++ - '0');
  if (p == digits || *p != '-') return 0;
  const char* count = ++p;
  while (*p >= '0' && *p <= '9') ++p;
  if (p == count || *p != '\0') return 0;
  return pid_t(pid);
}

}  // namespace

int AtomicFileWriter::Begin(const std::string& path) {
  Abandon();
  if (path.empty()) return EINVAL;
  // The target as an absolute, lexically normal path, so that the temporary lands in
  // the target's own folder whatever the current folder does later.
  std::error_code ec;
  std::filesystem::path target = std::filesystem::absolute(path, ec);
  if (ec) return ec.value();
  target = target.lexically_normal();
  if (!target.has_filename() && target != target.root_path()) target = target.parent_path();
  struct stat st;
  if (lstat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
    return S_ISDIR(st.st_mode) ? EISDIR : EPERM;
  if (target == target.root_path()) return EISDIR;
  const std::string folder = target.parent_path().string();

  // Hidden name beside the target. Created by open with mode 0666 so the umask
  // decides, as for any new file (a shared group's 002 gives 0664) (reading the umask would mean changing it, which
  // races with other threads).
  const std::string stem = folder + (folder == "/" ? "" : "/") + "." + target.filename().string() + ".tmp";
  static std::atomic<uint32_t> counter{0};
  std::string name;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    name = stem + std::to_string(getpid()) + "-" + std::to_string(counter.fetch_add(1));
    fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return errno;
  }
  if (fd < 0) return EEXIST;
  target_ = target.string();
  temp_ = name;
  fd_ = fd;
  return 0;
}

int AtomicFileWriter::Write(const void* data, size_t size) {
  if (fd_ < 0) return EBADF;
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd_, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : EIO;
    p += n;
    size -= size_t(n);
  }
  return 0;
}

int AtomicFileWriter::Commit(bool closeFd) {
  if (temp_.empty()) return EBADF;
  int result = 0;
  if (closeFd) {
    // An existing file keeps its permissions.
    struct stat old;
    if (stat(target_.c_str(), &old) == 0 && S_ISREG(old.st_mode) && fchmod(fd_, old.st_mode & 07777) != 0)
      result = errno;
    if (result == 0 && fsync(fd_) != 0) result = errno;
    if (close(fd_) != 0 && result == 0) result = errno;
  } else {
    struct stat old;
    if (stat(target_.c_str(), &old) == 0 && S_ISREG(old.st_mode) && chmod(temp_.c_str(), old.st_mode & 07777) != 0)
      result = errno;
  }
  fd_ = -1;
  // The target may have become something else since Begin; a rename would replace it.
  struct stat now;
  if (result == 0 && lstat(target_.c_str(), &now) == 0 && !S_ISREG(now.st_mode) && !S_ISLNK(now.st_mode))
    result = EPERM;
  if (result == 0 && rename(temp_.c_str(), target_.c_str()) != 0) result = errno;
  if (result != 0) unlink(temp_.c_str());
  temp_.clear();
  return result;
}

void AtomicFileWriter::Abandon(bool closeFd) {
  if (fd_ >= 0 && closeFd) close(fd_);
  fd_ = -1;
  if (!temp_.empty()) unlink(temp_.c_str());
  temp_.clear();
}

int WriteFileAtomic(const std::string& path, const void* data, size_t size) {
  if (path.empty() || (!data && size)) return EINVAL;
  AtomicFileWriter file;
  if (int e = file.Begin(path); e != 0) return e;
  if (int e = file.Write(data, size); e != 0) return e;  // the destructor cleans up
  return file.Commit();
}

int RemoveStaleTemporaries(const std::string& folder) {
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return 0;
  const std::string prefix = folder.empty() ? std::string() : folder + "/";
  int removed = 0;
  while (const dirent* entry = readdir(dir)) {
    const pid_t pid = TemporaryOwner(entry->d_name);
    if (pid <= 0 || pid == getpid()) continue;
    if (kill(pid, 0) == 0 || errno != ESRCH) continue;  // alive (or not ours to ask)
    const std::string path = prefix + entry->d_name;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != getuid()) continue;
    if (unlink(path.c_str()) == 0) ++removed;
  }
  closedir(dir);
  return removed;
}

int OpenRegularFile(const std::string& path, std::string* error) {
  const std::string& name = path;
  // O_NONBLOCK: opening a FIFO without a writer would otherwise wait forever. The
  // type is checked on the descriptor itself, so nothing can be swapped in between.
  const int fd = name.empty() ? -1 : open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    if (error) *error = name + ": cannot read: " + std::strerror(name.empty() ? ENOENT : errno);
    return -1;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    if (error) *error = name + ": cannot read: " + std::strerror(errno);
    close(fd);
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    if (error) *error = name + ": not a regular file (" + KindOf(st.st_mode) + ")";
    close(fd);
    return -1;
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

bool ReadRegularFile(const std::string& path, size_t maxSize, std::string* data, std::string* error) {
  std::string why;
  const int fd = OpenRegularFile(path, &why);
  if (fd < 0) {
    if (error) *error = why;
    return false;
  }
  const std::string& name = path;
  struct stat st;
  if (fstat(fd, &st) == 0 && uint64_t(st.st_size) > maxSize) {
    if (error) *error = name + ": larger than " + SizeText(maxSize);
    close(fd);
    return false;
  }
  // The size may change while reading; never take more than the bound.
  std::string text;
  text.reserve(size_t(st.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      if (error) *error = name + ": cannot read: " + std::strerror(errno);
      close(fd);
      return false;
    }
    if (n == 0) break;
    if (text.size() + size_t(n) > maxSize) {
      if (error) *error = name + ": larger than " + SizeText(maxSize);
      close(fd);
      return false;
    }
    text.append(buffer, size_t(n));
  }
  close(fd);
  if (data) *data = std::move(text);
  return true;
}
