// Files in and out of the program, the one place for both directions.
//
// Out: a whole file is either the new content or the old one. The data goes to a
// temporary file in the same folder (".LEAF.tmpPID-N"), every write, the flush and the
// close are checked, and only then is it renamed over the target. On any failure the
// temporary file is removed, the previous file is untouched and an error is returned.
// Only a regular file (or a symbolic link, which is replaced, not written through) is
// ever replaced: a device, a FIFO, a socket or a folder at the target is refused.
// While a temporary is being written its writer holds a lock on it (flock), which the
// kernel drops when the writer ends however it ends: a temporary whose lock can be
// taken is one a killed writer left, whatever process or PID namespace looks at it.
//
// In: files from outside are regular files of bounded size, opened so that a FIFO or
// a device never blocks the reader, and never read past the bound.
//
// Errors are errno values: 0 is success.
#pragma once

#include <cstddef>
#include <string>

// The bound of a document, event list or MIDI file the program reads.
constexpr size_t kMaxInputFileSize = size_t(16) << 20;

// Any thread (callers writing the same path at once get one of the two contents).
// A new file gets mode 0666 less the umask; an existing file keeps its mode. The
// target's extended attributes (its file type) are not carried over: set them after.
// 0, or EINVAL for an empty path, EISDIR for a folder at path, EPERM for a device, a
// FIFO or a socket there, or the errno of the failing call (ENOENT, ENOTDIR, ENOSPC...).
int WriteFileAtomic(const std::string& path, const void* data, size_t size);

// The streaming form, for output too large to hold in memory: Begin, write to FD(),
// then Commit or Abandon. The destructor abandons an uncommitted file. One thread.
class AtomicFileWriter {
 public:
  AtomicFileWriter() = default;
  ~AtomicFileWriter() { Abandon(); }
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

  // Creates the temporary beside path. EISDIR or EPERM when path names something
  // other than a regular file or a link; the errno when the folder cannot be written.
  int Begin(const std::string& path);
  int FD() const { return fd_; }
  // The temporary's name while begun (a signal handler may unlink it).
  const char* TemporaryPath() const { return temp_.c_str(); }
  // Writes all of data to FD(), retrying short writes. EBADF when not begun.
  int Write(const void* data, size_t size);
  // Keeps an existing target's mode, syncs, closes and renames over the target. On
  // failure the temporary is gone and the target untouched. closeFd false: the caller
  // has closed FD() itself (a library that owns the descriptor).
  int Commit(bool closeFd = true);
  // Closes (unless the caller did) and removes the temporary.
  void Abandon(bool closeFd = true);

 private:
  void Release();

  std::string target_;
  std::string temp_;
  int fd_ = -1;
  int lockFd_ = -1;  // a duplicate of fd_ that holds the writer's lock until the rename
};

// Removes the temporaries AtomicFileWriter left in folder ("" is the current folder)
// when a process was killed: regular files of this user named as above whose lock no
// writer holds (and whose PID names no live process here: writers older than the lock
// held none). Returns how many. Any thread; never blocks; live writers' temporaries, in
// this process or any other, in any PID namespace, are left alone.
int RemoveStaleTemporaries(const std::string& folder);

// Any thread. Takes the writer's lock on fd, a file just created at path, and checks
// that path still names it: false when a sweep removed it before the lock was taken
// (make another). The lock lasts while fd or a duplicate of it is open. On a file
// system without locks the file stays unheld, and no sweep removes it.
bool HoldNewFile(int fd, const std::string& path);
// Any thread, never blocks. Removes folder/name (relative to the open folder dirFd)
// when it is a regular file of this user that no writer holds locked (HoldNewFile).
// True when it was removed.
bool RemoveUnheldFile(int dirFd, const char* name);

// Where output asked for at path goes, symbolic links followed. Not a link: kFile at
// path itself (what AtomicFileWriter refuses stays refused). A link to a regular file,
// or to no file yet: kFile at the link's final target, which is then replaced, never
// the link. A link to a pipe, a terminal or another character device, or to one of a
// process's descriptors (/dev/stdout, /proc/self/fd/N): kStream, fd open for writing
// (the caller closes it). error: EISDIR for a folder, EPERM for a block device or a
// socket, ELOOP, or the errno of the open. Any thread; opening a FIFO waits for its
// reader, as writing to one always does.
struct output_target {
  enum kind_t { kFile, kStream } kind = kFile;
  std::string path;
  int fd = -1;
  int error = 0;
};
output_target OpenOutput(const std::string& path);

// Reads the whole regular file at path, at most maxSize bytes. A missing file, a
// folder, a FIFO, a device or a socket, and a file larger than maxSize, are refused
// with false and *error says why, naming the path ("...: not a regular file (a
// FIFO)", "...: larger than 16 MiB"). Never blocks on a FIFO. Any thread.
bool ReadRegularFile(const std::string& path, size_t maxSize, std::string* data, std::string* error);

// Opens path for reading when it is a regular file (as above, without blocking); the
// descriptor, or -1 with *error. The caller closes it. Any thread.
int OpenRegularFile(const std::string& path, std::string* error);
