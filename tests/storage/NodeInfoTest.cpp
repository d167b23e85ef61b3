/*
 * Checks that BNodeInfo keeps a file's MIME type in the extended attribute user.mime_type, and
 * that BNode attributes can be written and read at offsets. The type test works in both
 * directions: it sets through BNodeInfo and looks with getxattr, then sets with setxattr and reads
 * through BNodeInfo. A BNodeInfo is built on the address of a BNode, so the node is declared first
 * and outlives it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>

#include "Node.h"
#include "NodeInfo.h"
#include "RefFilter.h"
#include "TempDir.h"

// Goes round BNodeInfo, so a mistake shared by SetType and GetType cannot cancel itself out. Any
// getxattr error gives "(none)", while an attribute that exists but is empty gives "".
static std::string RawType(const std::string& path) {
  char buf[512];
  ssize_t n = getxattr(path.c_str(), "user.mime_type", buf, sizeof buf);
  // getxattr adds no terminating null, so the returned length sets the end of the string.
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
  // The 10 bytes stored above carry no null, so GetType must terminate the string itself.
  ASSERT_EQ(info.GetType(type), B_OK);
  EXPECT_STREQ(type, "text/plain");

  for (const char* bad : {"", "text", "/x", "text/", "a/b/c", "text/with space"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(info.SetType(bad), B_BAD_VALUE);
  }
  // None of the refused types may disturb the one already stored.
  EXPECT_EQ(RawType(dir / "bell"), "text/plain");
  // Null removes the attribute, whereas the empty string was refused above.
  ASSERT_EQ(info.SetType(nullptr), B_OK);
  EXPECT_EQ(RawType(dir / "bell"), "(none)");
  get_filter_type(&node, filterType);
  EXPECT_STREQ(filterType, "");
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
  // Overwrites bytes 3 and 4 only: "hel" stays and "p!" follows, so the length is still 5.
  ASSERT_EQ(node.WriteAttr("note", B_STRING_TYPE, 3, "p!", 2), 2);
  char buf[16] = {};
  EXPECT_EQ(node.ReadAttr("note", B_STRING_TYPE, 0, buf, sizeof buf), 5);
  EXPECT_STREQ(buf, "help!");
  EXPECT_EQ(node.ReadAttr("note", B_STRING_TYPE, 2, buf, 2), 2);
  EXPECT_EQ(std::string(buf, 2), "lp");
  EXPECT_EQ(node.RemoveAttr("note"), B_OK);
  EXPECT_EQ(node.ReadAttr("note", B_STRING_TYPE, 0, buf, sizeof buf), B_ENTRY_NOT_FOUND);
}
