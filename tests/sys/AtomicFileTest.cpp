// The one writer of documents, images and renders, and the bounded reader of what
// comes from outside.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <thread>
#include <vector>

#include "tests/support/TempDir.h"
#include "sys/AtomicFile.h"

namespace {

// Drives the atomic writer and the bounded reader against real files, with a temporary folder for
// each test. Writes are judged by the bytes read back, by what stat says of the target, and by the
// names left in the folder, sorted because a directory is listed in no fixed order; a leftover
// temporary would show up there as an extra name. The streaming tests take a writer from Begin
// through Write to Commit or Abandon, and the reading tests compare both the data and the exact
// error text.
std::vector<std::string> Leaves(const TempDir& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir.Path())) out.push_back(e.path().filename());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(AtomicWriteTest, ReplacesWholeFileAndKeepsItsMode) {
  TempDir dir;
  mode_t mask = umask(022);
  ASSERT_EQ(WriteFileAtomic(dir / "doc", "first", 5), 0);
  umask(mask);
  EXPECT_EQ(dir.Read("doc"), "first");
  struct stat fresh;
  ASSERT_EQ(stat((dir / "doc").c_str(), &fresh), 0);
  EXPECT_EQ(fresh.st_mode & 0777, 0644u) << "a new file is made as any other under the umask";
  // 0666 less the umask, whatever the umask: a group's shared folder keeps its files
  // writable for the group.
  for (const auto& [asked, made] : {std::pair<mode_t, mode_t>{002, 0664}, {077, 0600}, {0, 0666}}) {
    mask = umask(asked);
    ASSERT_EQ(WriteFileAtomic(dir / "shared", "x", 1), 0);
    umask(mask);
    struct stat st;
    ASSERT_EQ(stat((dir / "shared").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, made) << "umask " << std::oct << asked;
    std::filesystem::remove(dir / "shared");
  }
  chmod((dir / "doc").c_str(), 0600);
  ASSERT_EQ(WriteFileAtomic(dir / "doc", "second!", 7), 0);
  EXPECT_EQ(dir.Read("doc"), "second!");
  struct stat st;
  ASSERT_EQ(stat((dir / "doc").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(WriteFileAtomic(dir / "empty", nullptr, 0), 0);
  EXPECT_EQ(dir.Read("empty"), "");
  EXPECT_EQ(Leaves(dir), (std::vector<std::string>{"doc", "empty"}));
}

TEST(AtomicWriteTest, ALinkIsReplacedNotWrittenThrough) {
  TempDir dir;
  dir.Write("elsewhere", "keep me");
  ASSERT_EQ(symlink((dir / "elsewhere").c_str(), (dir / "doc").c_str()), 0);
  ASSERT_EQ(WriteFileAtomic(dir / "doc", "new", 3), 0);
  EXPECT_EQ(dir.Read("elsewhere"), "keep me");
  struct stat st;
  // lstat looks at the name itself. stat would follow a surviving link to "elsewhere" and report a
  // regular file there too.
  ASSERT_EQ(lstat((dir / "doc").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(dir.Read("doc"), "new");
}

TEST(AtomicWriteTest, ARelativePathIsWrittenBesideItsTarget) {
  TempDir dir;
  std::filesystem::create_directory(dir / "sub");
  // The current folder is shared by the whole process, so it is restored before the result is
  // asserted: a failing ASSERT returns at once and would leave later tests in a removed folder.
  const std::filesystem::path was = std::filesystem::current_path();
  std::filesystem::current_path(dir.Path());
  const int written = WriteFileAtomic("sub/../sub/doc", "x", 1);
  std::filesystem::current_path(was);
  ASSERT_EQ(written, 0);
  EXPECT_EQ(dir.Read("sub/doc"), "x");
  EXPECT_EQ(Leaves(dir), std::vector<std::string>{"sub"});
}

TEST(AtomicWriteTest, FailuresKeepThePreviousFile) {
  TempDir dir;
  dir.Write("doc", "previous");
  dir.Write("plain", "x");
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  std::filesystem::create_directory(dir / "folder");
  struct Case {
    std::string path;
    int error;
  };
  // Each path is refused with its own errno value. The checks after the loop show that the folder
  // and the FIFO are still what they were.
  for (const Case& c : {Case{"", EINVAL}, Case{dir / "plain/doc", ENOTDIR},  // the folder is a file
                        Case{dir / "none/doc", ENOENT},                      // the folder is missing
                        Case{dir / "folder", EISDIR}, Case{dir / "folder/", EISDIR},
                        Case{dir / "fifo", EPERM},  // only a regular file is replaced
                        Case{"/dev/null", EPERM}}) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(WriteFileAtomic(c.path, "new", 3), c.error);
  }
  EXPECT_EQ(WriteFileAtomic(dir / "doc", nullptr, 3), EINVAL);
  EXPECT_TRUE(std::filesystem::is_directory(dir / "folder"));
  EXPECT_TRUE(std::filesystem::is_fifo(dir / "fifo"));

  // A write that fails part way (the disk is full, here a file size limit, which
  // binds root too). In a child, so the limit cannot touch the test's own output.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // By default SIGXFSZ kills a process that writes past its file size limit. Ignored, it lets
    // the write fail with EFBIG, which the writer can then report.
    signal(SIGXFSZ, SIG_IGN);
    // The limit of 4096 bytes lies well below the 65536 bytes to be written, so the failure comes
    // after a first part could already be stored.
    struct rlimit lim = {4096, 4096};
    setrlimit(RLIMIT_FSIZE, &lim);
    std::string big(64 * 1024, 'n');
    const int e = WriteFileAtomic(dir / "doc", big.data(), big.size());
    // _exit skips destructors and exit handlers, so the child does not remove the folder the
    // parent still checks. Status 2 stands for the expected EFBIG, 0 for a write that wrongly
    // succeeded and 3 for another error.
    _exit(e == 0 ? 0 : e == EFBIG ? 2 : 3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2) << "the failed write must report the write's own error";
  EXPECT_EQ(dir.Read("doc"), "previous");
  EXPECT_EQ(Leaves(dir), (std::vector<std::string>{"doc", "fifo", "folder", "plain"})) << "no temporary file left";
}

TEST(AtomicWriteTest, ConcurrentWritersLeaveOneWholeContent) {
  TempDir dir;
  // The two contents differ in letter and in length, so a mix of them, or a short file overlaid on
  // the tail of a longer one, equals neither.
  const std::string a(100000, 'a'), b(50000, 'b');
  std::vector<std::thread> writers;
  std::atomic<int> failures{0};
  for (int t = 0; t < 4; ++t)
    writers.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        // Neighbouring threads start on different contents and every thread alternates: at i = 0
        // thread 0 writes b and thread 1 writes a, at i = 1 they swap. That makes 4 * 20 = 80
        // writes to one name.
        const std::string& s = (t + i) % 2 ? a : b;
        if (WriteFileAtomic(dir / "doc", s.data(), s.size()) != 0) ++failures;
      }
    });
  for (auto& w : writers) w.join();
  EXPECT_EQ(failures.load(), 0);
  std::string content = dir.Read("doc");
  EXPECT_TRUE(content == a || content == b) << "a mix of " << content.size() << " bytes";
  EXPECT_EQ(Leaves(dir), std::vector<std::string>{"doc"});
}

TEST(AtomicFileWriterTest, StreamsAndLeavesNothingUntilCommitted) {
  TempDir dir;
  dir.Write("take", "old");
  chmod((dir / "take").c_str(), 0640);
  {
    AtomicFileWriter file;
    // Without a successful Begin there is no descriptor, and both Write and Commit answer EBADF
    // instead of touching a file.
    EXPECT_EQ(file.Write("x", 1), EBADF) << "not begun";
    EXPECT_EQ(file.Commit(), EBADF);
    ASSERT_EQ(file.Begin(dir / "take"), 0);
    ASSERT_GE(file.FD(), 0);
    const std::string temporary = file.TemporaryPath();
    // The temporary sits in the target's own folder, under a hidden name made of the target's
    // name, the process id and a dash. rfind from position 0 is a prefix test, so what follows the
    // dash is left open. RemoveStaleTemporaries relies on the same pattern.
    EXPECT_EQ(temporary.rfind(dir / ".take.tmp" + std::to_string(getpid()) + "-", 0), 0u) << temporary;
    ASSERT_EQ(file.Write("new ", 4), 0);
    ASSERT_EQ(file.Write("text", 4), 0);
    EXPECT_EQ(dir.Read("take"), "old") << "the target changes only at the commit";
    // The caller closed the descriptor itself (a library that owns it).
    ASSERT_EQ(close(file.FD()), 0);
    ASSERT_EQ(file.Commit(false), 0);
  }
  EXPECT_EQ(dir.Read("take"), "new text");
  struct stat st;
  ASSERT_EQ(stat((dir / "take").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  {
    // Two ways of giving up are tried: one writer goes out of scope with data written, the other
    // is abandoned by hand. After Abandon the writer is as if not begun, with FD -1 and Commit
    // failing with EBADF.
    AtomicFileWriter dropped;
    ASSERT_EQ(dropped.Begin(dir / "take"), 0);
    ASSERT_EQ(dropped.Write("lost", 4), 0);
    AtomicFileWriter abandoned;
    ASSERT_EQ(abandoned.Begin(dir / "other"), 0);
    abandoned.Abandon();
    EXPECT_EQ(abandoned.FD(), -1);
    EXPECT_EQ(abandoned.Commit(), EBADF);
  }  // the destructor abandons
  EXPECT_EQ(dir.Read("take"), "new text");
  EXPECT_EQ(Leaves(dir), std::vector<std::string>{"take"});
}

// What a killed save leaves goes; what a live writer is writing stays, whatever PID its
// name carries: a live writer in another PID namespace names its temporaries with a
// number this one may not know (here a dead child's), but holds their lock.
TEST(AtomicFileWriterTest, StaleTemporariesOfWritersGoneOnlyAreRemoved) {
  TempDir dir;
  pid_t dead = fork();
  ASSERT_GE(dead, 0);
  if (dead == 0) _exit(0);
  ASSERT_EQ(waitpid(dead, nullptr, 0), dead);
  const std::string deadPid = std::to_string(dead), live = std::to_string(getppid());
  const std::string own = std::to_string(getpid());
  const std::vector<std::string> leaves = {
      ".doc.tmp" + deadPid + "-0", ".a.tmp.b.tmp" + deadPid + "-12",  // the two stale ones
      ".doc.tmp" + live + "-0",    ".doc.tmp" + own + "-3",           // a PID alive here
      "doc.tmp" + deadPid + "-0",  ".doc.tmp" + deadPid,              // not a temporary's name
      ".doc.tmp" + deadPid + "-",  ".doc.tmp" + deadPid + "-1x",
      ".tmp" + deadPid + "-1",     "doc"};
  for (const std::string& leaf : leaves) dir.Write(leaf, "");
  std::filesystem::create_directory(dir / (".dir.tmp" + deadPid + "-1"));      // only files are removed
  ASSERT_EQ(mkfifo((dir / (".fifo.tmp" + deadPid + "-1")).c_str(), 0600), 0);  // nor does a FIFO stop it
  // The other namespace's live writer: its lock on a temporary named for a PID unknown here.
  const std::string held = dir / (".held.wav.tmp" + deadPid + "-7");
  dir.Write(".held.wav.tmp" + deadPid + "-7", "being written");
  const int writer = open(held.c_str(), O_WRONLY);
  ASSERT_GE(writer, 0);
  ASSERT_TRUE(HoldNewFile(writer, held));
  // And a writer of this very process, mid-save.
  AtomicFileWriter saving;
  ASSERT_EQ(saving.Begin(dir / "saving"), 0);

  EXPECT_EQ(RemoveStaleTemporaries(dir.Path()), 2);
  EXPECT_FALSE(std::filesystem::exists(dir / (".doc.tmp" + deadPid + "-0")));
  EXPECT_FALSE(std::filesystem::exists(dir / (".a.tmp.b.tmp" + deadPid + "-12")));
  EXPECT_TRUE(std::filesystem::exists(held));
  EXPECT_EQ(Leaves(dir).size(), 12u);
  EXPECT_EQ(RemoveStaleTemporaries(dir / "missing"), 0);

  // Once their writers are gone, the kernel has dropped the locks: they go too.
  close(writer);
  ASSERT_EQ(saving.Write("x", 1), 0);
  const std::string savingTemporary = saving.TemporaryPath();
  saving.Commit();
  EXPECT_EQ(RemoveStaleTemporaries(dir.Path()), 1);
  EXPECT_FALSE(std::filesystem::exists(held));
  EXPECT_FALSE(std::filesystem::exists(savingTemporary));
  EXPECT_EQ(dir.Read("saving"), "x");
}

TEST(ReadRegularFileTest, ReadsWholeRegularFilesWithinTheBound) {
  TempDir dir;
  // The length is given because the string holds a zero byte, at which a plain C string would end
  // after "a".
  const std::string bytes("a\0b\nc", 5);
  dir.Write("ten", "0123456789");
  dir.Write("bytes", bytes);
  std::string data, error;
  ASSERT_TRUE(ReadRegularFile(dir / "bytes", kMaxInputFileSize, &data, &error)) << error;
  EXPECT_EQ(data, bytes) << "zero bytes included";
  ASSERT_TRUE(ReadRegularFile(dir / "ten", 10, &data, &error)) << "exactly the bound";
  EXPECT_EQ(data, "0123456789");
  // Both outputs are optional; with null pointers the call still tells whether the file can be
  // read.
  EXPECT_TRUE(ReadRegularFile(dir / "ten", 10, nullptr, nullptr));
}

TEST(ReadRegularFileTest, RefusalsNameThePathAndWhyWithoutBlocking) {
  TempDir dir;
  dir.Write("ten", "0123456789");
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);  // no writer: opening it must not wait
  std::filesystem::create_directory(dir / "folder");
  struct Case {
    std::string path;
    size_t bound;
    std::string error;
  };
  for (const Case& c : {
           Case{dir / "ten", 9, dir / "ten: larger than 9 bytes"},
           Case{dir / "missing", kMaxInputFileSize, dir / "missing: cannot read: No such file or directory"},
           Case{"", kMaxInputFileSize, ": cannot read: No such file or directory"},
           Case{dir / "fifo", kMaxInputFileSize, dir / "fifo: not a regular file (a FIFO)"},
           Case{dir / "folder", kMaxInputFileSize, dir / "folder: not a regular file (a folder)"},
           Case{"/dev/zero", kMaxInputFileSize, "/dev/zero: not a regular file (a character device)"},
       }) {
    SCOPED_TRACE(c.path);
    // The preset text shows that a refusal leaves the caller's data as it was, not emptied or
    // partly filled.
    std::string data = "untouched", error;
    EXPECT_FALSE(ReadRegularFile(c.path, c.bound, &data, &error));
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(data, "untouched");
    error.clear();
    // OpenRegularFile takes no bound, so the case refused for its size is left out here; the other
    // five must give the same text from both functions.
    if (c.bound == kMaxInputFileSize) {
      EXPECT_EQ(OpenRegularFile(c.path, &error), -1);
      EXPECT_EQ(error, c.error);
    }
  }
}

TEST(ReadRegularFileTest, AnOpenedFileReadsAsAnyOther) {
  TempDir dir;
  dir.Write("doc", "text");
  std::string error;
  const int fd = OpenRegularFile(dir / "doc", &error);
  ASSERT_GE(fd, 0) << error;
  // Opened without blocking for the check only: the reader gets an ordinary descriptor.
  EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
  EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << "no child process inherits it";
  char buf[8];
  // The buffer holds 8 bytes and the file 4, so a result of 4 shows that reading starts at the
  // beginning of the file.
  EXPECT_EQ(read(fd, buf, sizeof buf), 4);
  close(fd);
}

}  // namespace
