// A file's type is the freedesktop user.mime_type attribute, whoever wrote it.
#include <gtest/gtest.h>
#include <sys/xattr.h>

#include <vector>

#include "tests/support/TempDir.h"
#include "sys/FileType.h"

namespace {

// Compares SetFileType and FileType with the extended attribute itself, read and written by direct
// system calls, so that a mistake shared by the two functions cannot hide. RawType gives "(none)"
// when the attribute cannot be read, which keeps a missing type apart from an empty one; FileType
// gives an empty string for both. The temporary folder must be on a file system that keeps user
// attributes, or the first set fails.
std::string RawType(const std::string& path) {
  char buf[512];
  const ssize_t n = getxattr(path.c_str(), "user.mime_type", buf, sizeof buf);
  return n < 0 ? std::string("(none)") : std::string(buf, size_t(n));
}

TEST(FileTypeTest, TypeIsTheFreedesktopAttribute) {
  TempDir dir;
  dir.Write("bell", "<kvosound/>");
  const std::string bell = dir / "bell";
  EXPECT_EQ(FileType(bell), "");

  std::string error;
  ASSERT_TRUE(SetFileType(bell, "text/qd-Kvo-sound", &error)) << error;
  EXPECT_EQ(RawType(bell), "text/qd-Kvo-sound");
  EXPECT_EQ(FileType(bell), "text/qd-Kvo-sound");

  // What another program wrote is read back the same way.
  ASSERT_EQ(setxattr(bell.c_str(), "user.mime_type", "text/plain", 10, 0), 0);
  EXPECT_EQ(FileType(bell), "text/plain");

  // Removing a type the file does not have is no error.
  ASSERT_TRUE(SetFileType(bell, ""));
  EXPECT_EQ(RawType(bell), "(none)");
  EXPECT_TRUE(SetFileType(bell, "", &error)) << error;
  EXPECT_EQ(dir.Read("bell"), "<kvosound/>") << "the content is never touched";
}

TEST(FileTypeTest, MalformedTypesAreRefusedAndLeaveTheOldOne) {
  TempDir dir;
  dir.Write("bell", "");
  const std::string bell = dir / "bell";
  ASSERT_TRUE(SetFileType(bell, "text/plain"));
  // The last entry is 5 + 251 = 256 bytes long, one more than the 255 accepted below.
  const std::vector<std::string> malformed = {
      "text", "/x", "text/", "a/b/c", "text/with space", "text/tab\t", "text/\x7f", "text/" + std::string(251, 'x')};
  for (const std::string& bad : malformed) {
    SCOPED_TRACE(bad);
    std::string error;
    EXPECT_FALSE(SetFileType(bell, bad, &error));
    EXPECT_EQ(error.rfind(bell + ": ", 0), 0u) << error;
  }
  EXPECT_TRUE(SetFileType(bell, "text/" + std::string(250, 'x'))) << "255 bytes is the longest type";
  EXPECT_EQ(FileType(bell).size(), 255u);
}

TEST(FileTypeTest, WhatNoTypeCanBeReadsAsNone) {
  TempDir dir;
  dir.Write("odd", "");
  const std::string odd = dir / "odd";
  const std::string huge(300, 'x');
  // SetFileType would refuse 300 bytes, so the value is stored directly. It has no slash and is
  // too long, and it reads as no type.
  ASSERT_EQ(setxattr(odd.c_str(), "user.mime_type", huge.data(), huge.size(), 0), 0);
  EXPECT_EQ(FileType(odd), "");
  EXPECT_EQ(FileType(dir / "missing"), "");
  EXPECT_EQ(FileType(""), "");
}

TEST(FileTypeTest, FailuresNameThePathAndTheReason) {
  TempDir dir;
  struct Case {
    std::string path;
    const char* reason;
  };
  // procfs keeps no user attributes; a missing file cannot be opened.
  for (const Case& c : {Case{"/proc/self/status", "cannot set the file type: "},
                        Case{dir / "missing", "cannot set the file type: No such file or directory"}}) {
    SCOPED_TRACE(c.path);
    std::string error;
    EXPECT_FALSE(SetFileType(c.path, "text/plain", &error));
    // Only the start of the text is compared, so the procfs case leaves the system's own reason
    // open.
    EXPECT_EQ(error.rfind(c.path + ": " + c.reason, 0), 0u) << error;
  }
  EXPECT_FALSE(SetFileType(dir / "missing", "text/plain")) << "no error text is asked for";
}

}  // namespace
