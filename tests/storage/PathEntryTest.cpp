/*
 * Pins down how BPath normalises path text and how BEntry and entry_ref name things on disk. The
 * BPath tests work on text alone, so paths such as /a/b/c need not exist. The BEntry tests share a
 * fixture that builds a new folder of files and links for each test, which is why one of them may
 * delete a file. Entries and refs are mostly checked by turning them back into paths.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "Entry.h"
#include "Path.h"
#include "TempDir.h"

TEST(PathTest, NormalisesAndSplits) {
  struct Case {
    const char* path;
    // Joined below path; null when the path is given whole.
    const char* leaf;
    const char* full;
    // Empty for the root, which has no last component.
    const char* leafName;
    const char* parent;  // null: the root has none
  };
  // The ".." parts are resolved after joining: "/a" with "../x" becomes "/a/../x" and then "/x".
  // At the root there is nothing left to drop, so "/.." stays "/".
  const Case cases[] = {
      {"/a/b/c", nullptr, "/a/b/c", "c", "/a/b"},
      {"/a/b/", nullptr, "/a/b", "b", "/a"},
      {"/a//b/./c/..", nullptr, "/a/b", "b", "/a"},
      {"/a/b", "c/d", "/a/b/c/d", "d", "/a/b/c"},
      {"/a", "../x", "/x", "x", "/"},
      {"/..", nullptr, "/", "", nullptr},
      {"/", nullptr, "/", "", nullptr},
      {"/x", nullptr, "/x", "x", "/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " + " + (c.leaf ? c.leaf : "(none)"));
    BPath p(c.path, c.leaf);
    ASSERT_EQ(p.InitCheck(), B_OK);
    EXPECT_STREQ(p.Path(), c.full);
    EXPECT_STREQ(p.Leaf(), c.leafName);
    // New for each case, so that after a failed GetParent it can be seen to be still unset.
    BPath parent;
    if (c.parent) {
      ASSERT_EQ(p.GetParent(&parent), B_OK);
      EXPECT_STREQ(parent.Path(), c.parent);
    } else {
      EXPECT_EQ(p.GetParent(&parent), B_ENTRY_NOT_FOUND);
      EXPECT_NE(parent.InitCheck(), B_OK);
    }
  }
}

TEST(PathTest, RelativePathsAppendAndErrors) {
  std::string cwd = std::filesystem::current_path().string();
  BPath rel("sub/file");
  EXPECT_EQ(std::string(rel.Path()), cwd + "/sub/file");

  BPath app("/opt/kvo/kvo");
  BPath folder;
  ASSERT_EQ(app.GetParent(&folder), B_OK);
  // The trailing slash is dropped, so the next Append gives "sounds/bell" with a single separator.
  EXPECT_EQ(folder.Append("sounds/"), B_OK);
  EXPECT_EQ(folder.Append("bell"), B_OK);
  EXPECT_STREQ(folder.Path(), "/opt/kvo/sounds/bell");
  // Only relative parts can be appended; a refused one leaves the path as it was.
  EXPECT_EQ(folder.Append("/etc"), B_BAD_VALUE);
  EXPECT_STREQ(folder.Path(), "/opt/kvo/sounds/bell");

  // A path that was never set reports B_NO_INIT, one set from unusable text B_BAD_VALUE.
  BPath none;
  EXPECT_EQ(none.InitCheck(), B_NO_INIT);
  EXPECT_EQ(none.Path(), nullptr);
  EXPECT_EQ(none.Append("x"), B_NO_INIT);
  EXPECT_EQ(BPath("").InitCheck(), B_BAD_VALUE);
  EXPECT_EQ(BPath("/a", "/b").InitCheck(), B_BAD_VALUE);
  // Longer than any fixed buffer: paths are strings.
  std::string deep = "/" + std::string(5000, 'a') + "/b";
  EXPECT_EQ(std::string(BPath(deep.c_str()).Path()), deep);
}

class EntryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp also keeps the test body from running, so no test works on a
    // half-built folder.
    ASSERT_FALSE(dir.Path().empty());
    dir.Write("file", "data");
    std::filesystem::create_directory(dir / "folder");
    std::filesystem::create_symlink("file", dir / "link");          // relative target
    std::filesystem::create_symlink(dir / "link", dir / "link2");   // a chain
    // A symlink can be created without its target: this one points at a name that is never made,
    // the next one at itself.
    std::filesystem::create_symlink("missing", dir / "dangling");
    std::filesystem::create_symlink("loop", dir / "loop");
  }
  TempDir dir;
};

TEST_F(EntryTest, LinksFollowedOnlyWhenAsked) {
  struct Case {
    const char* leaf;
    // Whether BEntry follows a link at the end of the path when it is constructed.
    bool traverse;
    const char* standsFor;  // leaf the entry ends up naming
    // These describe the entry itself, not what it points to: an untraversed dangling link exists.
    bool exists, isFile, isDir, isLink;
  };
  // Traversing "link2" goes through "link" to "file", so the whole chain is followed. Traversing
  // "dangling" ends at "missing", an entry that is valid to name but does not exist.
  const Case cases[] = {
      {"file", false, "file", true, true, false, false},
      {"folder", false, "folder", true, false, true, false},
      {"link", false, "link", true, false, false, true},
      {"link", true, "file", true, true, false, false},
      {"link2", true, "file", true, true, false, false},
      {"dangling", false, "dangling", true, false, false, true},
      {"dangling", true, "missing", false, false, false, false},
      {"absent", false, "absent", false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.leaf) + (c.traverse ? " traversed" : ""));
    BEntry e((dir / c.leaf).c_str(), c.traverse);
    // Holds for "absent" too: the last component may be missing as long as its folder is there.
    ASSERT_EQ(e.InitCheck(), B_OK);
    BPath p;
    ASSERT_EQ(e.GetPath(&p), B_OK);
    EXPECT_EQ(std::string(p.Path()), dir / c.standsFor);
    EXPECT_EQ(e.Exists(), c.exists);
    EXPECT_EQ(e.IsFile(), c.isFile);
    EXPECT_EQ(e.IsDirectory(), c.isDir);
    EXPECT_EQ(e.IsSymLink(), c.isLink);
  }
  // The loop fails only when it has to be followed; as a plain link it is an ordinary entry.
  EXPECT_EQ(BEntry((dir / "loop").c_str(), true).InitCheck(), B_LINK_LIMIT);
  EXPECT_EQ(BEntry((dir / "loop").c_str(), false).InitCheck(), B_OK);
}

TEST_F(EntryTest, RefsParentsAndMissingFolders) {
  entry_ref ref;
  // The detour through "folder/.." must be gone from the ref, so that it equals the direct path.
  ASSERT_EQ(get_ref_for_path((dir / "folder/../file").c_str(), &ref), B_OK);
  EXPECT_EQ(ref.path, dir / "file");
  BEntry fromRef(&ref);
  EXPECT_TRUE(fromRef.IsFile());
  // NAME_MAX leaves out the terminating null, hence the extra byte.
  char name[NAME_MAX + 1];
  ASSERT_EQ(fromRef.GetName(name), B_OK);
  EXPECT_STREQ(name, "file");

  BEntry parent;
  ASSERT_EQ(fromRef.GetParent(&parent), B_OK);
  EXPECT_TRUE(parent.IsDirectory());
  BPath pp(&parent);
  EXPECT_EQ(std::string(pp.Path()), dir.Path());
  BEntry root("/"), none;
  EXPECT_EQ(root.GetParent(&none), B_ENTRY_NOT_FOUND);

  // The folder of the entry must exist, and be a folder.
  EXPECT_EQ(BEntry((dir / "nofolder/x").c_str()).InitCheck(), B_ENTRY_NOT_FOUND);
  EXPECT_EQ(BEntry((dir / "file/x").c_str()).InitCheck(), B_ENTRY_NOT_FOUND);
  EXPECT_EQ(get_ref_for_path((dir / "nofolder/x").c_str(), &ref), B_ENTRY_NOT_FOUND);

  // The object outlives the file it names and can still be asked whether that exists.
  BEntry removable((dir / "file").c_str());
  ASSERT_EQ(removable.Remove(), B_OK);
  EXPECT_FALSE(removable.Exists());
}
