#include "sys/AtomicFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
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
  int fd = -1, lock = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    name = stem + std::to_string(getpid()) + "-" + std::to_string(counter.fetch_add(1));
    fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return errno;
    if (fd < 0) continue;
    // The lock rides on a duplicate: a library that closes fd itself (Commit(false))
    // leaves the temporary held until it is renamed.
    lock = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (lock < 0) {
      const int e = errno;
      close(fd);
      unlink(name.c_str());
      return e;
    }
    if (!HoldNewFile(lock, name)) {  // a sweep took it first
      close(lock);
      close(fd);
      fd = lock = -1;
    }
  }
  if (fd < 0) return EEXIST;
  target_ = target.string();
  temp_ = name;
  fd_ = fd;
  lockFd_ = lock;
  return 0;
}

void AtomicFileWriter::Release() {
  if (lockFd_ >= 0) close(lockFd_);
  lockFd_ = -1;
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
  Release();
  temp_.clear();
  return result;
}

void AtomicFileWriter::Abandon(bool closeFd) {
  if (fd_ >= 0 && closeFd) close(fd_);
  fd_ = -1;
  if (!temp_.empty()) unlink(temp_.c_str());
  Release();
  temp_.clear();
}

int WriteFileAtomic(const std::string& path, const void* data, size_t size) {
  if (path.empty() || (!data && size)) return EINVAL;
  AtomicFileWriter file;
  if (int e = file.Begin(path); e != 0) return e;
  if (int e = file.Write(data, size); e != 0) return e;  // the destructor cleans up
  return file.Commit();
}

bool HoldNewFile(int fd, const std::string& path) {
  // A file system that keeps no locks (ENOLCK, EOPNOTSUPP) leaves the file unheld; the
  // sweep cannot lock it either, so it stays as before. Only a lock already taken says
  // a sweep got there first.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) return false;
  struct stat mine, there;
  return fstat(fd, &mine) == 0 && lstat(path.c_str(), &there) == 0 && mine.st_dev == there.st_dev &&
         mine.st_ino == there.st_ino;
}

bool RemoveUnheldFile(int dirFd, const char* name) {
  // O_NONBLOCK: a FIFO planted under the name must not stop the sweep.
  const int fd = openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st, there;
  bool removed = false;
  // Holding the lock while unlinking: a writer that made the file but has not locked
  // it yet finds it gone once it has, and makes another (HoldNewFile).
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
      fstatat(dirFd, name, &there, AT_SYMLINK_NOFOLLOW) == 0 && there.st_dev == st.st_dev && there.st_ino == st.st_ino)
    removed = unlinkat(dirFd, name, 0) == 0;
  close(fd);
  return removed;
}

int RemoveStaleTemporaries(const std::string& folder) {
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return 0;
  int removed = 0;
  while (const dirent* entry = readdir(dir)) {
    // Only our own temporaries' names. The PID in them proves no death (another PID
    // namespace sharing the folder numbers its processes apart); the lock does. A PID
    // alive here still keeps the file: writers older than the lock held none.
    const pid_t pid = TemporaryOwner(entry->d_name);
    if (pid <= 0 || pid == getpid() || kill(pid, 0) == 0 || errno != ESRCH) continue;
    if (RemoveUnheldFile(dirfd(dir), entry->d_name)) ++removed;
  }
  closedir(dir);
  return removed;
}

namespace {

// /proc/PID/fd/N, /proc/PID/task/TID/fd/N: a process's descriptor, not a file's name.
bool InDescriptorFolder(const std::string& link) {
  const size_t slash = link.rfind('/');
  if (slash == std::string::npos) return false;
  char* real = realpath(link.substr(0, slash).c_str(), nullptr);
  if (!real) return false;
  const std::string folder = real;
  free(real);
  if (folder.rfind("/proc/", 0) != 0 || folder.size() < 9 || folder.compare(folder.size() - 3, 3, "/fd") != 0)
    return false;
  return true;
}

// This process's descriptor N when link is /proc/<our pid>/fd/N (or our thread's), else -1.
int OwnDescriptor(const std::string& link) {
  const size_t slash = link.rfind('/');
  char* real = realpath(link.substr(0, slash).c_str(), nullptr);
  if (!real) return -1;
  const std::string folder = real;
  free(real);
  const std::string own = "/proc/" + std::to_string(getpid()) + "/";
  if (folder.rfind(own, 0) != 0) return -1;
  const std::string tail = folder.substr(own.size());
  if (tail != "fd" && !(tail.rfind("task/", 0) == 0 && tail.size() > 8 && tail.compare(tail.size() - 3, 3, "/fd") == 0))
    return -1;
  const char* digits = link.c_str() + slash + 1;
  char* end = nullptr;
  const long n = std::strtol(digits, &end, 10);
  return end != digits && *end == '\0' && n >= 0 && n < 1 << 20 ? int(n) : -1;
}

}  // namespace

output_target OpenOutput(const std::string& path) {
  output_target out;
  out.path = path;
  struct stat st;
  if (path.empty() || lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return out;

  // Follow the chain hop by hop, watching for a process's descriptor on the way.
  std::string at = path;
  bool descriptor = false;
  int hops = 0;
  for (; hops < 40 && lstat(at.c_str(), &st) == 0 && S_ISLNK(st.st_mode); ++hops) {
    if (InDescriptorFolder(at)) {
      descriptor = true;
      break;
    }
    std::string next(size_t(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    const ssize_t n = readlink(at.c_str(), next.data(), next.size());
    if (n < 0 || size_t(n) >= next.size()) {
      out.error = n < 0 ? errno : ENAMETOOLONG;
      return out;
    }
    next.resize(size_t(n));
    if (next.empty() || next[0] != '/') {
      const size_t slash = at.rfind('/');
      next = (slash == std::string::npos ? std::string() : at.substr(0, slash + 1)) + next;
    }
    at = next;
  }
  if (hops == 40) {
    out.error = ELOOP;
    return out;
  }

  if (!descriptor) {
    if (lstat(at.c_str(), &st) != 0) {
      out.path = at;  // no file there yet: it is made where the link points
      return out;
    }
    if (S_ISREG(st.st_mode)) {
      out.path = at;
      return out;
    }
    if (S_ISDIR(st.st_mode) || S_ISBLK(st.st_mode) || S_ISSOCK(st.st_mode)) {
      out.error = S_ISDIR(st.st_mode) ? EISDIR : EPERM;
      return out;
    }
  }
  // A stream: a pipe, a terminal, another character device, or a descriptor. Our own
  // descriptor is written as it is (its offset and append mode kept, as -o - does).
  out.kind = output_target::kStream;
  const int own = descriptor ? OwnDescriptor(at) : -1;
  out.fd = own >= 0 ? fcntl(own, F_DUPFD_CLOEXEC, 0) : -1;
  if (out.fd < 0) {
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      out.error = EISDIR;
      return out;
    }
    out.fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  }
  if (out.fd < 0) out.error = errno;
  return out;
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
