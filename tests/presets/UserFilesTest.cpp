// The user's folder apart from the program's: the seeding and its never-overwrite
// rule, the leaf-name lookup of samples, the names documents give samples, and the
// texts of load and save errors.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "presets/UserFiles.h"
#include "sys/Folders.h"
#include "tests/support/TextFile.h"

namespace fs = std::filesystem;

namespace {

using kvotest::ReadText;
using kvotest::WriteText;

// Each test gets its own temporary tree with a program folder and a user folder side by side, so
// no test touches a real user's files. SetUp fills the program side only. The user side does not
// exist until a test writes into it or calls Seed(), which lets tests choose what was there before
// the first start.
class UserFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // This must be a writable array, because mkdtemp replaces the six X's in place.
    char pattern[] = "/tmp/kvo-user-files-XXXXXX";
    root_ = mkdtemp(pattern);
    program_ = root_ / "program";
    // Neither "data" nor "kvo" exists yet, so seeding has to make the missing parents as well.
    user_ = root_ / "data" / "kvo";
    // What a build puts beside the program: documents, the compiler's files, samples
    // and the scripts that made them, the window's bitmaps.
    WriteText(program_ / "sounds/default.xml", "<kvosound/>");
    // The text differs from the "my bell" a test writes, so the content alone shows whose copy
    // survived.
    WriteText(program_ / "sounds/bell.xml", "shipped bell");
    WriteText(program_ / "sounds/.keep", "");
    WriteText(program_ / "functions/ripples.xml", "<kvofunction/>");
    WriteText(program_ / "functions/addon.c", "template");
    WriteText(program_ / "functions/recent.c", "last source");
    WriteText(program_ / "functions/recent", "last add-on");
    WriteText(program_ / "samples/pluck.wav", "RIFF");
    WriteText(program_ / "samples/make_samples.py", "script");
    WriteText(program_ / "images/qd.png", "logo");
  }
  void TearDown() override { fs::remove_all(root_); }

  // Runs one program start's seeding and returns the number of files copied; a negative count
  // fails the test with the error text. It uses EXPECT because gtest's ASSERT macros cannot be
  // used in a function that returns a value.
  int Seed() {
    std::string error;
    const int copied = SeedUserFolder(program_.string(), user_.string(), &error);
    EXPECT_GE(copied, 0) << error;
    return copied;
  }

  fs::path root_, program_, user_;
};

TEST_F(UserFilesTest, TheFirstStartCopiesTheShippedDocumentsAndSamplesOnly) {
  // Of the ten files in the program folder, four qualify: two sounds, one function document and
  // one sample.
  EXPECT_EQ(Seed(), 4);
  for (const char* kind : kUserFolderKinds) EXPECT_TRUE(fs::is_directory(user_ / kind)) << kind;
  for (const char* f : {"sounds/default.xml", "sounds/bell.xml", "functions/ripples.xml", "samples/pluck.wav"})
    EXPECT_EQ(ReadText(user_ / f), ReadText(program_ / f)) << f;
  // Never the compiler's files, hidden files, scripts or the window's bitmaps.
  for (const char* f : {"functions/addon.c", "functions/recent.c", "functions/recent", "sounds/.keep",
                        "samples/make_samples.py", "images/qd.png"})
    EXPECT_FALSE(fs::exists(user_ / f)) << f;
  // The folder is made even though nothing is copied into it: the shipped bitmap stays with the
  // program.
  EXPECT_TRUE(fs::is_empty(user_ / "images"));
}

TEST_F(UserFilesTest, SeedingNeverReplacesNorRestoresTheUsersFiles) {
  // The user's own bell was there before the first start: it stays as it is.
  WriteText(user_ / "sounds/bell.xml", "my bell");
  // Four files qualify, but bell.xml is already there, so three are copied.
  EXPECT_EQ(Seed(), 3);
  EXPECT_EQ(ReadText(user_ / "sounds/bell.xml"), "my bell");

  // An edit of a seeded file survives the next start, and so does its deletion.
  WriteText(user_ / "sounds/default.xml", "my default");
  fs::remove(user_ / "functions/ripples.xml");
  // ripples.xml is still shipped and now absent from the user's folder, yet it is not copied
  // again. Absence alone therefore cannot decide a copy; seeding has to know what it delivered
  // earlier.
  EXPECT_EQ(Seed(), 0);
  EXPECT_EQ(ReadText(user_ / "sounds/default.xml"), "my default");
  EXPECT_FALSE(fs::exists(user_ / "functions/ripples.xml"));

  // A sound a later version ships arrives at its first start, once.
  WriteText(program_ / "sounds/organ.xml", "new organ");
  // Only organ.xml counts as new; the deleted ripples.xml still stays away.
  EXPECT_EQ(Seed(), 1);
  EXPECT_EQ(ReadText(user_ / "sounds/organ.xml"), "new organ");
  fs::remove(user_ / "sounds/organ.xml");
  EXPECT_EQ(Seed(), 0);
}

TEST_F(UserFilesTest, AFolderThatCannotBeMadeIsReported) {
  WriteText(root_ / "blocked", "a file where the folder should be");
  std::string error;
  // A regular file stands where a parent folder is needed, so making the folder fails even for
  // root, which a permission bit would not ensure.
  EXPECT_EQ(SeedUserFolder(program_.string(), (root_ / "blocked/kvo").string(), &error), -1);
  EXPECT_NE(error.find("blocked/kvo/sounds: could not be made"), std::string::npos) << error;
  // An empty user folder, which UserFolder() returns when it finds no home, is a failure and not
  // the current directory.
  EXPECT_EQ(SeedUserFolder(program_.string(), "", &error), -1);
}

TEST_F(UserFilesTest, TheUserFolderFollowsXdgDataHomeThenHome) {
  const char* oldData = getenv("XDG_DATA_HOME");
  const char* oldHome = getenv("HOME");
  // The values are copied because setenv may invalidate what getenv returned. Afterwards the old
  // pointers serve only to tell whether a variable was set.
  const std::string savedData = oldData ? oldData : "", savedHome = oldHome ? oldHome : "";
  setenv("XDG_DATA_HOME", "/data/here", 1);
  setenv("HOME", "/users/someone", 1);
  EXPECT_EQ(UserFolder(), "/data/here/kvo");
  EXPECT_EQ(UserFolder("samples"), "/data/here/kvo/samples");
  // A relative value is passed over as if unset, so the path comes from HOME.
  setenv("XDG_DATA_HOME", "relative/is/ignored", 1);
  EXPECT_EQ(UserFolder(), "/users/someone/.local/share/kvo");
  unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(UserFolder(), "/users/someone/.local/share/kvo");
  unsetenv("HOME");
  EXPECT_EQ(UserFolder(), "");
  // A chosen directory is used as it stands, with no "kvo" appended, and works with both variables
  // unset.
  SetUserDirectory("/chosen");
  EXPECT_EQ(UserFolder(), "/chosen");
  SetUserDirectory("");
  // Both variables are unset by now, so one that was missing at the start needs no restoring.
  if (oldData) setenv("XDG_DATA_HOME", savedData.c_str(), 1);
  if (oldHome) setenv("HOME", savedHome.c_str(), 1);
}

TEST_F(UserFilesTest, LeafSampleNamesLookInTheUsersSamplesFirst) {
  Seed();
  const std::string p = program_.string(), u = user_.string();
  // After seeding both folders hold pluck.wav, so this shows the order of the search; removing the
  // user's copy then uncovers the program's.
  EXPECT_EQ(FindSample("pluck.wav", p, u), (user_ / "samples/pluck.wav").string());
  fs::remove(user_ / "samples/pluck.wav");
  EXPECT_EQ(FindSample("pluck.wav", p, u), (program_ / "samples/pluck.wav").string());
  // An absolute path comes back unchanged, although no such file exists.
  EXPECT_EQ(FindSample("/elsewhere/drum.wav", p, u), "/elsewhere/drum.wav");
  EXPECT_EQ(FindSample("pluck.wav", p, ""), (program_ / "samples/pluck.wav").string());

  // Documents keep naming samples in either samples/ by their leaf name.
  EXPECT_EQ(SampleDocumentName((user_ / "samples/mine.wav").string(), p, u), "mine.wav");
  EXPECT_EQ(SampleDocumentName((program_ / "samples/pluck.wav").string(), p, u), "pluck.wav");
  EXPECT_EQ(SampleDocumentName((root_ / "other/drum.wav").string(), p, u), (root_ / "other/drum.wav").string());
  // Only files directly in samples/ are shortened. The leaf "x.wav" would lose the "deeper"
  // folder, so the full path is kept.
  EXPECT_EQ(SampleDocumentName((user_ / "samples/deeper/x.wav").string(), p, u),
            (user_ / "samples/deeper/x.wav").string());
}

TEST_F(UserFilesTest, EveryDocumentProblemNamesTheFileAndTheReason) {
  // The declaration and doctype stand before the root element, so the check must get past them to
  // find its name.
  const std::string head = "<?xml version=\"1.0\"?>\n<!DOCTYPE x SYSTEM \"u\">\n\n";
  WriteText(root_ / "glass.xml", head + "<kvofunction><expression>x</expression></kvofunction>");
  WriteText(root_ / "sound.xml", head + "<kvosound><kvofunction><expression>x</expression></kvofunction></kvosound>");
  WriteText(root_ / "empty.xml", head + "<kvosound><fx>1</fx></kvosound>");
  WriteText(root_ / "sample.xml", head + "<kvosamplefunction><samplefile>a.wav</samplefile></kvosamplefunction>");
  WriteText(root_ / "notes.txt", "just words");
  WriteText(root_ / "cut.xml", head + "<kvosound><kvofunction><expression>x</expression></kvofunction><fx>1");
  fs::create_directories(root_ / "folder.xml");
  // Opening a FIFO for reading normally waits for a writer, and none ever comes here.
  ASSERT_EQ(mkfifo((root_ / "pipe.xml").c_str(), 0600), 0);  // must not block the window
  WriteText(root_ / "locked.xml", head + "<kvosound><kvofunction><expression>x</expression></kvofunction></kvosound>");
  fs::permissions(root_ / "locked.xml", fs::perms::none);
  const bool rootUser = geteuid() == 0;  // root reads a file without permissions
  // One file can appear under both kinds, since the verdict depends on what the caller wants to
  // load. An empty problem means the document is accepted.
  struct row {
    const char* file;
    const char* kind;
    std::string problem;
  } rows[] = {
      {"glass.xml", "sound", "glass.xml: not a sound document (the root element is kvofunction)"},
      {"glass.xml", "function", ""},
      {"sample.xml", "function", ""},
      {"sound.xml", "sound", ""},
      {"sound.xml", "function", "sound.xml: not a function document (the root element is kvosound)"},
      {"empty.xml", "sound", "empty.xml: not a sound document (it holds no function)"},
      {"notes.txt", "sound", "notes.txt: not a sound document (it is not markup)"},
      {"cut.xml", "sound", "cut.xml: the file is cut short: it ends before its root element kvosound is closed"},
      {"missing.xml", "sound", "missing.xml: could not be read (No such file or directory)"},
      {"folder.xml", "function", "folder.xml: could not be read (it is a folder)"},
      {"pipe.xml", "sound", "pipe.xml: could not be read (it is a FIFO, not a regular file)"},
      {"locked.xml", "sound", rootUser ? "" : "locked.xml: could not be read (Permission denied)"},
  };
  for (const row& r : rows)
    EXPECT_EQ(DocumentProblem((root_ / r.file).string(), r.kind), r.problem) << r.file << " as " << r.kind;
  fs::permissions(root_ / "locked.xml", fs::perms::owner_all);

  // The caller passes the errno value; the path is split into leaf and folder for the message.
  EXPECT_EQ(SaveProblem("/data/kvo/sounds/bell", ENOENT),
            "bell: could not be saved in /data/kvo/sounds (No such file or directory)");
  // With an error number of 0 there is no system text to quote, so a general reason takes its
  // place.
  EXPECT_EQ(SaveProblem("/data/kvo/sounds/bell", 0),
            "bell: could not be saved in /data/kvo/sounds (it could not be written)");
  EXPECT_EQ(SampleProblem((root_ / "gone.wav").string()),
            "Could not load sample: gone.wav (No such file or directory)");
  // This file exists and can be read, so the reason is its content and not a system error.
  EXPECT_EQ(SampleProblem((root_ / "notes.txt").string()),
            "Could not load sample: notes.txt (not an audio file that can be decoded)");
}

}  // namespace
