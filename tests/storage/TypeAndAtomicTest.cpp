/*
 * Tests the MIME type attribute, attribute access at offsets, and write_file_atomic, which must
 * leave either the old content or the complete new one. The atomic tests read the content back and
 * also list the folder, because a leftover temporary file would show only there. They cover
 * replacement, failures at different stages, and several threads writing one path. The write that
 * fails part way runs in a forked child, which passes its result back as an exit code.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "AtomicFile.h"
#include "Node.h"
#include "NodeInfo.h"
#include "RefFilter.h"
#include "TempDir.h"

// Asks the kernel directly what is stored, independently of the classes under test. A failed read
// becomes "(none)", which differs from the "" of an empty attribute.
static std::string RawType(const std::string& path) {
  char buf[512];
  ssize_t n = getxattr(path.c_str(), "user.mime_type", buf, sizeof buf);
  return n < 0 ? std::string("(none)") : std::string(buf, size_t(n));
}

TEST(NodeInfoTest, TypeIsTheFreedesktopAttribute) {
  TempDir dir;
  dir.Write("bell", "<kvosound/>");
  BNode node((dir / "bell").c_str());
  ASSERT_EQ(node.InitCheck(), B_OK);
  BNodeInfo info(&node);
  ASSERT_EQ(info.InitCheck(), B_OK);
  char type[B_MIME_TYPE_LENGTH];
  // A file without a type gives an error of its own, not B_OK with an empty string.
  EXPECT_EQ(info.GetType(type), B_ENTRY_NOT_FOUND);

  ASSERT_EQ(info.SetType("text/qd-Kvo-sound"), B_OK);
  EXPECT_EQ(RawType(dir / "bell"), "text/qd-Kvo-sound");
  ASSERT_EQ(info.GetType(type), B_OK);
  EXPECT_STREQ(type, "text/qd-Kvo-sound");
  char filterType[B_MIME_TYPE_LENGTH];
  get_filter_type(&node, filterType);
  EXPECT_STREQ(filterType, "text/qd-Kvo-sound");

  // What another program wrote is read back the same way.
  ASSERT_EQ(setxattr((dir / "bell").c_str(), "user.mime_type", "text/plain", 10, 0), 0);
  ASSERT_EQ(info.GetType(type), B_OK);
  EXPECT_STREQ(type, "text/plain");

  // Each lacks a part, has one slash too many or contains a space; the type stored before must
  // survive them all.
  for (const char* bad : {"", "text", "/x", "text/", "a/b/c", "text/with space"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(info.SetType(bad), B_BAD_VALUE);
  }
  EXPECT_EQ(RawType(dir / "bell"), "text/plain");
  ASSERT_EQ(info.SetType(nullptr), B_OK);
  EXPECT_EQ(RawType(dir / "bell"), "(none)");
  // With no type set, the filter type is an empty string, where GetType reports an error.
  get_filter_type(&node, filterType);
  EXPECT_STREQ(filterType, "");
  // Setting and removing the type must not touch the file's data.
  EXPECT_EQ(dir.Read("bell"), "<kvosound/>");

  BNodeInfo unset;
  EXPECT_EQ(unset.SetType("text/plain"), B_NO_INIT);
  BNode missing((dir / "missing").c_str());
  EXPECT_EQ(BNodeInfo(&missing).InitCheck(), B_ENTRY_NOT_FOUND);
}

TEST(NodeInfoTest, FileSystemWithoutAttributesFailsOnlyTheType) {
  // procfs keeps no user attributes: setting the type fails, the node stays usable.
  BNode node("/proc/self/status");
  ASSERT_EQ(node.InitCheck(), B_OK);
  BNodeInfo info(&node);
  EXPECT_NE(info.SetType("text/plain"), B_OK);
  char type[B_MIME_TYPE_LENGTH];
  EXPECT_NE(info.GetType(type), B_OK);
  struct stat st;
  EXPECT_EQ(node.GetStat(&st), B_OK);
}

TEST(NodeTest, AttributesWriteAtOffsets) {
  TempDir dir;
  dir.Write("f", "");
  BNode node((dir / "f").c_str());
  ASSERT_EQ(node.WriteAttr("note", B_STRING_TYPE, 0, "hello", 5), 5);
  ASSERT_EQ(node.WriteAttr("note", B_STRING_TYPE, 3, "p!", 2), 2);
  char buf[16] = {};
  EXPECT_EQ(node.ReadAttr("note", B_STRING_TYPE, 0, buf, sizeof buf), 5);
  EXPECT_STREQ(buf, "help!");
  // Reads bytes 2 and 3 of "help!". The rest of buf still holds the earlier read, so only two
  // bytes are compared.
  EXPECT_EQ(node.ReadAttr("note", B_STRING_TYPE, 2, buf, 2), 2);
  EXPECT_EQ(std::string(buf, 2), "lp");
  EXPECT_EQ(node.RemoveAttr("note"), B_OK);
  EXPECT_EQ(node.ReadAttr("note", B_STRING_TYPE, 0, buf, sizeof buf), B_ENTRY_NOT_FOUND);
}

// directory_iterator gives no fixed order, so the names are sorted to compare with a literal list.
static std::vector<std::string> Leaves(const TempDir& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir.Path())) out.push_back(e.path().filename());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(AtomicWriteTest, ReplacesWholeFileAndKeepsItsMode) {
  TempDir dir;
  // The umask belongs to the whole process, so it is fixed for one call and then restored. With
  // 022 a file requested as 0666 becomes 0644, whatever the caller's own setting.
  mode_t mask = umask(022);
  ASSERT_EQ(write_file_atomic((dir / "doc").c_str(), "first", 5), B_OK);
  umask(mask);
  EXPECT_EQ(dir.Read("doc"), "first");
  struct stat fresh;
  ASSERT_EQ(stat((dir / "doc").c_str(), &fresh), 0);
  EXPECT_EQ(fresh.st_mode & 0777, 0644u) << "a new file is made as any other under the umask";
  // Differs from the 0644 of a new file, so the next write shows whether the old mode is carried
  // over.
  chmod((dir / "doc").c_str(), 0600);
  ASSERT_EQ(write_file_atomic((dir / "doc").c_str(), "second!", 7), B_OK);
  EXPECT_EQ(dir.Read("doc"), "second!");
  struct stat st;
  ASSERT_EQ(stat((dir / "doc").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Null data is allowed with size 0 and still creates the file.
  ASSERT_EQ(write_file_atomic((dir / "empty").c_str(), nullptr, 0), B_OK);
  EXPECT_EQ(dir.Read("empty"), "");
  EXPECT_EQ(Leaves(dir), (std::vector<std::string>{"doc", "empty"}));
}

TEST(AtomicWriteTest, FailuresKeepThePreviousFile) {
  TempDir dir;
  dir.Write("doc", "previous");
  dir.Write("plain", "x");
  // The folder is a file, or missing: nothing can be written.
  EXPECT_EQ(write_file_atomic((dir / "plain/doc").c_str(), "new", 3), B_NOT_A_DIRECTORY);
  EXPECT_EQ(write_file_atomic((dir / "none/doc").c_str(), "new", 3), B_ENTRY_NOT_FOUND);
  // The target is a folder: the rename fails after a complete write.
  std::filesystem::create_directory(dir / "folder");
  // Only failure is required here, not a particular code.
  EXPECT_NE(write_file_atomic((dir / "folder").c_str(), "new", 3), B_OK);
  EXPECT_TRUE(std::filesystem::is_directory(dir / "folder"));

  // A write that fails part way (the disk is full, here a file size limit, which
  // binds root too). In a child, so the limit cannot touch the test's own output.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Going over the limit raises SIGXFSZ, which would kill the child; when it is ignored, the
    // write returns an error instead.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim = {4096, 4096};
    setrlimit(RLIMIT_FSIZE, &lim);
    // 65536 bytes against a limit of 4096: the write can start but cannot finish.
    std::string big(64 * 1024, 'n');
    status_t s = write_file_atomic((dir / "doc").c_str(), big.data(), big.size());
    // _exit skips exit handlers and the flushing of stdio buffers copied from the parent, so test
    // output is not printed twice. Code 2 is the expected I/O error, 0 a write that wrongly
    // succeeded, 3 any other status.
    _exit(s == B_OK ? 0 : s == B_IO_ERROR ? 2 : 3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // An exit code exists only if the child ended by itself and not by a signal.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2) << "the failed write must report an I/O error";
  EXPECT_EQ(dir.Read("doc"), "previous");
  EXPECT_EQ(Leaves(dir), (std::vector<std::string>{"doc", "folder", "plain"})) << "no temporary file left";
}

TEST(AtomicWriteTest, ConcurrentWritersLeaveOneWholeContent) {
  TempDir dir;
  // Different letters and lengths, so both mixed bytes and a tail left from the longer content
  // would be noticed.
  const std::string a(100000, 'a'), b(50000, 'b');
  std::vector<std::thread> writers;
  std::atomic<int> failures{0};
  for (int t = 0; t < 4; ++t)
    writers.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        // Neighbouring threads start with different contents and each alternates: thread 0 writes
        // b, a, b and thread 1 a, b, a. The four threads make 80 writes in all.
        const std::string& s = (t + i) % 2 ? a : b;
        if (write_file_atomic((dir / "doc").c_str(), s.data(), s.size()) != B_OK) ++failures;
      }
    });
  for (auto& w : writers) w.join();
  EXPECT_EQ(failures.load(), 0);
  std::string content = dir.Read("doc");
  // Which write lands last is up to the scheduler, so either content is right.
  EXPECT_TRUE(content == a || content == b) << "a mix of " << content.size() << " bytes";
  EXPECT_EQ(Leaves(dir), std::vector<std::string>{"doc"});
}
