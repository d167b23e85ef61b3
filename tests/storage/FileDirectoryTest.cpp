/*
 * Exercises BFile and BDirectory on real files in a temporary directory: open modes, reading,
 * writing and seeking, then listing, lookup and creation. Contents are checked through TempDir or
 * std::filesystem rather than the class under test, so a wrong result cannot hide behind a
 * matching mistake in reading it back. Several steps build on the state left by earlier ones, so
 * their order matters.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "Directory.h"
#include "Entry.h"
#include "File.h"
#include "Path.h"
#include "TempDir.h"

TEST(FileTest, OpenModes) {
  TempDir dir;
  dir.Write("old", "previous");
  struct Case {
    const char* leaf;
    uint32 mode;
    status_t status;
    const char* contentAfter;  // null: the file must not exist afterwards
  };
  // The cases share one directory and run in order. The one that erases "old" must follow those
  // that expect its content to be "previous".
  const Case cases[] = {
      {"new1", B_WRITE_ONLY, B_ENTRY_NOT_FOUND, nullptr},
      {"new2", B_WRITE_ONLY | B_CREATE_FILE, B_OK, ""},
      {"old", B_READ_WRITE | B_CREATE_FILE | B_FAIL_IF_EXISTS, B_FILE_EXISTS, "previous"},
      {"old", B_READ_ONLY, B_OK, "previous"},
      {"old", B_WRITE_ONLY | B_ERASE_FILE, B_OK, ""},
      {"", B_READ_ONLY, B_IS_A_DIRECTORY, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.leaf);
    BFile f((dir / c.leaf).c_str(), c.mode);
    EXPECT_EQ(f.InitCheck(), c.status);
    // The empty leaf names the directory itself, which has no content to read and does exist, so
    // neither check below applies.
    if (*c.leaf == '\0') continue;
    if (c.contentAfter) {
      EXPECT_EQ(dir.Read(c.leaf), c.contentAfter);
    } else {
      EXPECT_FALSE(std::filesystem::exists(dir / c.leaf));
    }
  }
}

TEST(FileTest, ReadWriteSeekAndAccess) {
  TempDir dir;
  BFile f((dir / "f").c_str(), B_READ_WRITE | B_CREATE_FILE);
  ASSERT_EQ(f.InitCheck(), B_OK);
  EXPECT_TRUE(f.IsReadable());
  EXPECT_TRUE(f.IsWritable());
  ASSERT_EQ(f.Write("hello world", 11), 11);
  off_t size = 0;
  ASSERT_EQ(f.GetSize(&size), B_OK);
  EXPECT_EQ(size, 11);
  EXPECT_EQ(f.Seek(6, SEEK_SET), 6);
  char buf[16] = {};
  // Asks for 16 bytes with 5 left: the end of the file gives a short count, not an error. The
  // zeroed buffer supplies the terminator for the string comparison.
  EXPECT_EQ(f.Read(buf, sizeof buf), 5);
  EXPECT_STREQ(buf, "world");
  EXPECT_EQ(f.Position(), 11);
  EXPECT_EQ(f.WriteAt(0, "J", 1), 1);
  // 11 - 3 = 8, which also shows that WriteAt overwrote a byte without growing the file.
  EXPECT_EQ(f.Seek(-3, SEEK_END), 8);
  // Cuts "Jello world" down to "Jello". Unset then closes the file before its content is read
  // back, and leaves the object refusing further reads.
  ASSERT_EQ(f.SetSize(5), B_OK);
  f.Unset();
  EXPECT_EQ(dir.Read("f"), "Jello");
  EXPECT_EQ(f.Read(buf, 1), B_NO_INIT);

  BFile reader((dir / "f").c_str(), B_READ_ONLY);
  EXPECT_FALSE(reader.IsWritable());
  EXPECT_LT(reader.Write("x", 1), 0);
  EXPECT_EQ(dir.Read("f"), "Jello");
}

TEST(DirectoryTest, ListsInNameOrderAndCreates) {
  TempDir dir;
  for (const char* leaf : {"b", "a", "C", "c.xml"}) dir.Write(leaf, "x");
  std::filesystem::create_directory(dir / "sub");
  // The target is relative, so it resolves to the "a" beside the link.
  std::filesystem::create_symlink("a", dir / "ln");

  BDirectory d(dir.Path().c_str());
  ASSERT_EQ(d.InitCheck(), B_OK);
  // Four files, a directory and a link; the "." and ".." entries are not counted.
  EXPECT_EQ(d.CountEntries(), 6);
  // Reads until the first failure and so leaves the directory at its end. That is why the next
  // GetNextRef finds nothing until Rewind is called.
  auto list = [&] {
    std::vector<std::string> names;
    BEntry e;
    while (d.GetNextEntry(&e) == B_OK) {
      char name[NAME_MAX + 1];
      e.GetName(name);
      names.push_back(name);
    }
    return names;
  };
  // Byte order, not creation or dictionary order: the capital C sorts before every lower-case
  // name.
  const std::vector<std::string> expected = {"C", "a", "b", "c.xml", "ln", "sub"};
  EXPECT_EQ(list(), expected);
  entry_ref ref;
  EXPECT_EQ(d.GetNextRef(&ref), B_ENTRY_NOT_FOUND);
  ASSERT_EQ(d.Rewind(), B_OK);
  ASSERT_EQ(d.GetNextRef(&ref), B_OK);
  EXPECT_EQ(ref.path, dir / "C");

  EXPECT_TRUE(d.Contains("a"));
  EXPECT_TRUE(d.Contains("a", B_FILE_NODE));
  EXPECT_FALSE(d.Contains("a", B_DIRECTORY_NODE));
  EXPECT_TRUE(d.Contains("sub", B_DIRECTORY_NODE));
  // The kind is that of the link itself; its target, a plain file, does not make it match
  // B_FILE_NODE.
  EXPECT_TRUE(d.Contains("ln", B_SYMLINK_NODE));
  EXPECT_FALSE(d.Contains("ln", B_FILE_NODE));
  EXPECT_FALSE(d.Contains("zzz"));
  BEntry inside((dir / "sub").c_str()), outside("/etc");
  EXPECT_TRUE(d.Contains(&inside));
  EXPECT_FALSE(d.Contains(&outside));

  BFile created;
  ASSERT_EQ(d.CreateFile("new", &created), B_OK);
  EXPECT_EQ(created.Write("abc", 3), 3);
  EXPECT_EQ(d.CreateFile("new", nullptr, true), B_FILE_EXISTS);
  EXPECT_EQ(dir.Read("new"), "abc");
  // Without the fail-if-exists flag, an existing file is emptied rather than kept.
  ASSERT_EQ(d.CreateFile("new", nullptr, false), B_OK);
  EXPECT_EQ(dir.Read("new"), "");

  BDirectory sub2;
  ASSERT_EQ(d.CreateDirectory("sub2", &sub2), B_OK);
  EXPECT_EQ(sub2.CountEntries(), 0);
  // CreateDirectory refuses an existing directory, whereas create_directory below accepts one and
  // also makes missing parents.
  EXPECT_EQ(d.CreateDirectory("sub2", nullptr), B_FILE_EXISTS);

  EXPECT_EQ(create_directory((dir / "x/y/z").c_str(), 0755), B_OK);
  EXPECT_TRUE(std::filesystem::is_directory(dir / "x/y/z"));
  EXPECT_EQ(create_directory((dir / "x/y/z").c_str(), 0755), B_OK);
  // "a" is a plain file, so it cannot serve as a parent in the path.
  EXPECT_EQ(create_directory((dir / "a/q").c_str(), 0755), B_NOT_A_DIRECTORY);

  EXPECT_EQ(BDirectory((dir / "a").c_str()).InitCheck(), B_NOT_A_DIRECTORY);
  EXPECT_EQ(BDirectory((dir / "none").c_str()).InitCheck(), B_ENTRY_NOT_FOUND);
}
