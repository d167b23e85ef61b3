// The session without a window or devices, as kvo --no-gui and kvo-render use it: a
// document's leaf sample name found in the user's samples/ first, and the sound a
// program change selects, each applied through the one path both programs share.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/Session.h"
#include "presets/HeadlessSound.h"
#include "presets/UserFiles.h"
#include "sys/AtomicFile.h"
#include "sys/Folders.h"
#include "tests/presets/PresetFixture.h"

namespace {

// A note played for 0.3 s on the session's synth.
std::vector<float> Play(Session& session) {
  Synth& synth = session.synth();
  synth.SetGain(0.25f);
  synth.NoteOn(0, 60, 100);
  std::vector<float> out(13230);
  synth.Render(out.data(), uint32(out.size()));
  return out;
}

session_options In(const TempAppDir& app, bool userSamples = true) {
  session_options options;
  options.appDirectory = app.Path();
  options.userSamples = userSamples;
  return options;
}

[[maybe_unused]] size_t ThreadCount() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& task : fs::directory_iterator("/proc/self/task")) ++n;
  return n;
}

class SessionCoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetUserDirectory(user_.In("kvo"));
    for (const TempAppDir* app : {&app_, &other_})
      fs::copy_file(SourceResources() + "/sounds/vowel-choir.xml", app->In("sounds/vowel-choir.xml"));
  }
  void TearDown() override { SetUserDirectory(""); }

  // The vowel choir (its document names the sample "vowel.wav") applied and played.
  std::vector<float> PlayChoir(const session_options& options) {
    Session session(options);
    const sound_load load = session.LoadSound(options.appDirectory + "/sounds/vowel-choir.xml");
    EXPECT_TRUE(load.read);
    for (const std::string& alert : load.alerts) ADD_FAILURE() << alert;
    EXPECT_TRUE(session.Sound().IsSampleFunction());
    return Play(session);
  }

  TempAppDir app_, other_, user_;
};

// The user's samples/vowel.wav, when there is one, is what the choir plays; the
// generator of the shipped files (userSamples off) and a user without one play the
// program's.
TEST_F(SessionCoreTest, ALeafSampleIsTheUsersFirst) {
  const std::vector<float> shipped = PlayChoir(In(app_));
  ASSERT_FALSE(fs::exists(user_.In("kvo"))) << "the session only reads the user's folder";

  fs::create_directories(user_.In("kvo/samples"));
  fs::copy_file(app_.In("samples/drum.wav"), user_.In("kvo/samples/vowel.wav"));
  fs::copy_file(app_.In("samples/drum.wav"), other_.In("samples/vowel.wav"), fs::copy_options::overwrite_existing);
  const std::vector<float> drum = PlayChoir(In(other_, false));
  ASSERT_NE(drum, shipped);

  EXPECT_EQ(PlayChoir(In(app_)), drum);
  EXPECT_EQ(PlayChoir(In(app_, false)), shipped);
}

// Program n is the n-th of sounds/ by name, applied exactly as loading that document
// is; a program past the end or below 0 changes nothing; a document that cannot be
// applied says so. No device opens and no thread starts on the way.
TEST_F(SessionCoreTest, AProgramLoadsTheNthSoundByName) {
  for (const char* leaf : {"round-bass.xml", "default.xml", "glass-pad.xml"})
    fs::copy_file(SourceResources() + "/sounds/" + leaf, app_.In(std::string("sounds/") + leaf));
  WriteText(app_.In("sounds/zz-broken.xml"), "<kvosound><dcxdt><env>1</env></dcxdt></kvosound>");
  struct row {
    int program;
    const char* leaf;  // empty: no such program
    bool applies;
  };
  const row rows[] = {{0, "default.xml", true},
                      {2, "round-bass.xml", true},
                      {3, "vowel-choir.xml", true},
                      {4, "zz-broken.xml", false},
                      {5, "", false},
                      {-1, "", false}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.program);
    Session session(In(app_));
    const addon_function before = session.synth().Function();
    std::string path;
    const sound_load load = session.LoadProgram(r.program, &path);
    EXPECT_EQ(fs::path(path).filename().string(), r.leaf);
    if (!*r.leaf) {
      EXPECT_FALSE(load.read);
      EXPECT_EQ(session.synth().Function(), before);
      continue;
    }
    EXPECT_EQ(load.alerts.empty(), r.applies);
    if (!r.applies) continue;
    Session direct(In(app_));
    ASSERT_TRUE(direct.LoadSound(path).alerts.empty());
    EXPECT_EQ(Play(session), Play(direct));
    EXPECT_EQ(session.Audio(), nullptr);
    EXPECT_EQ(session.Midi(), nullptr);
#ifndef __SANITIZE_THREAD__  // whose runtime starts a thread of its own beside the first one made
    EXPECT_EQ(ThreadCount(), 1u);
#endif
  }
}

// Once the user's sounds/ holds a sound, the programs are the user's (their own sounds
// and edits among the seeded ones); the program's folder is not mixed in.
TEST_F(SessionCoreTest, ProgramsAreTheUsersSoundsOnceThereAreAny) {
  fs::copy_file(SourceResources() + "/sounds/round-bass.xml", app_.In("sounds/round-bass.xml"));
  Session session(In(app_));
  std::string path;
  session.LoadProgram(0, &path);
  EXPECT_EQ(path, app_.In("sounds/round-bass.xml")) << "no user sounds: the program's";

  fs::create_directories(user_.In("kvo/sounds"));
  fs::copy_file(SourceResources() + "/sounds/glass-pad.xml", user_.In("kvo/sounds/my-pad.xml"));
  EXPECT_TRUE(session.LoadProgram(0, &path).alerts.empty());
  EXPECT_EQ(path, user_.In("kvo/sounds/my-pad.xml"));
  session.LoadProgram(1, &path);
  EXPECT_EQ(path, "") << "the program's sounds are not added to the user's";
}

// A save killed outright leaves its temporary in the user's folder (once 94 MB of a
// render); the next start removes it from each of the user's folders, and only it: a
// save still being written (its writer holds the lock), the user's own files and names
// not of our making stay.
TEST_F(SessionCoreTest, TheNextStartRemovesTheTemporariesOfKilledSaves) {
  Session::PrepareUserFolder();
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  ASSERT_GT(gone, 0);
  waitpid(gone, nullptr, 0);
  const std::string pid = std::to_string(gone);
  std::vector<fs::path> stale, kept;
  for (const char* kind : kUserFolderKinds) {
    const fs::path folder = UserFolder(kind);
    ASSERT_TRUE(fs::is_directory(folder)) << folder;
    stale.push_back(folder / (".bell.xml.tmp" + pid + "-0"));
    kept.push_back(folder / "bell.xml");
    kept.push_back(folder / ("bell.xml.tmp" + pid + "-0"));
  }
  stale.push_back(fs::path(UserFolder()) / (".seeded.tmp" + pid + "-3"));
  for (const fs::path& p : stale) WriteText(p, "left by a killed save");
  for (const fs::path& p : kept) WriteText(p, "mine");
  AtomicFileWriter saving;  // a save under way in another instance
  ASSERT_EQ(saving.Begin(UserFolder("sounds") + "/pad.xml"), 0);
  const std::string live = saving.TemporaryPath();

  Session::PrepareUserFolder();
  for (const fs::path& p : stale) EXPECT_FALSE(fs::exists(p)) << p;
  for (const fs::path& p : kept) EXPECT_TRUE(fs::exists(p)) << p;
  EXPECT_TRUE(fs::exists(live));
  ASSERT_EQ(saving.Write("<kvosound/>", 11), 0);
  EXPECT_EQ(saving.Commit(), 0);
}

}  // namespace
