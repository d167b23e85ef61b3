// The session manager's client against a scripted server on the loopback, over a song
// host of the test: the announce, the open of a fresh and of a saved folder, dirty and
// clean, the save's files, the window shown and hidden, and the paths and files that
// are answered with "/error" and never saved over.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/NsmSession.h"
#include "tests/support/NsmServer.h"
#include "tests/support/TempDir.h"

namespace {

using kvotest::NsmServer;
using kvotest::osc_message;

// The program's sound as a text, and its settings, recording what the session did.
struct FakeSong : SongHost {
  std::string text = "<kvosound>start</kvosound>\n";
  kvo_settings settings;
  std::string refuse;    // LoadSound's answer for every path when set
  std::string unusable;  // ApplySettings' answer when set
  std::vector<std::string> loaded;
  int startLoads = 0;
  int applied = 0;
  std::vector<bool> shown;
  bool settled = true;

  std::string SoundText() override { return text; }
  std::string LoadSound(const std::string& path) override {
    if (!refuse.empty()) return refuse;
    loaded.push_back(path);
    std::ifstream in(path);
    text.assign(std::istreambuf_iterator<char>(in), {});
    return std::string();
  }
  void LoadStartSound() override { ++startLoads; }
  kvo_settings Settings() override { return settings; }
  std::string ApplySettings(const kvo_settings& s) override {
    ++applied;
    settings = s;
    return unusable;
  }
  void ShowGui(bool show) override { shown.push_back(show); }
  bool Settled() override { return settled; }
};

// A session announced to server and given its open.
std::unique_ptr<NsmSession> Opened(NsmServer& server, bool optionalGui) {
  std::string error;
  std::unique_ptr<NsmSession> nsm = NsmSession::Connect(server.Url(), optionalGui, &error);
  EXPECT_TRUE(nsm) << error;
  if (!nsm) return nullptr;
  // The server is pumped from a second loop here, so the client waits on a thread.
  bool opened = false;
  std::thread waiting([&] { opened = nsm->AwaitOpen("kvo-test", 5, nullptr, &error); });
  server.Take("/nsm/server/announce", 5);
  waiting.join();
  EXPECT_TRUE(opened) << error;
  return opened ? std::move(nsm) : nullptr;
}

// The answer to path: "/reply", or "/error" with its code.
bool Answered(NsmServer& server, const char* path, osc_message* error = nullptr) {
  osc_message m;
  for (int tries = 0; tries < 100; ++tries) {
    if (server.Take("/reply", 0.02, &m) && !m.texts.empty() && m.texts[0] == path) return true;
    if (server.Take("/error", 0.02, &m) && !m.texts.empty() && m.texts[0] == path) {
      if (error) *error = m;
      return false;
    }
  }
  ADD_FAILURE() << "no answer to " << path;
  return false;
}

TEST(NsmSession, AnnouncesOpensAFreshFolderAndReportsDirtyUntilSaved) {
  TempDir dir;
  NsmServer server;
  ASSERT_TRUE(server.Ok());
  server.openPath = dir / "song";
  server.clientId = "nKVOA";
  std::string error;
  // By name, as managers give it.
  std::unique_ptr<NsmSession> nsm = NsmSession::Connect(server.Url("localhost"), false, &error);
  ASSERT_TRUE(nsm) << error;
  bool opened = false;
  std::thread waiting([&] { opened = nsm->AwaitOpen("kvo-test", 5, nullptr, &error); });
  osc_message announce;
  ASSERT_TRUE(server.Take("/nsm/server/announce", 5, &announce));
  waiting.join();
  ASSERT_TRUE(opened) << error;
  EXPECT_EQ(announce.types, "sssiii");
  EXPECT_EQ(announce.texts, (std::vector<std::string>{"kvo", ":dirty:", "kvo-test"}));
  EXPECT_EQ(announce.numbers, (std::vector<int>{1, 2, int(getpid())}));
  EXPECT_EQ(nsm->ClientId(), "nKVOA");

  FakeSong song;
  nsm->Open(&song);
  EXPECT_TRUE(Answered(server, "/nsm/client/open"));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "song")) << "a fresh folder is made at the open";
  EXPECT_EQ(song.startLoads, 1);
  EXPECT_EQ(song.applied, 0) << "a fresh session keeps the program's own settings";

  // Unchanged: nothing to report. An edit: dirty, once however often it is polled.
  nsm->Poll(0);
  server.Pump(0.2);
  EXPECT_EQ(server.Count("/nsm/client/is_dirty"), 0);
  song.text = "<kvosound>edited</kvosound>\n";
  nsm->Poll(0);
  nsm->Poll(0);
  song.settings.volume = -3.5;  // and a setting of the song too
  nsm->Poll(0);
  server.Pump(0.2);
  EXPECT_EQ(server.Count("/nsm/client/is_dirty"), 1);

  server.Send("/nsm/client/save");
  std::thread polling([&] { nsm->Poll(2000); });
  const bool saved = Answered(server, "/nsm/client/save");
  polling.join();
  EXPECT_TRUE(saved);
  EXPECT_TRUE(server.Take("/nsm/client/is_clean", 1));
  EXPECT_EQ(dir.Read("song/sound.xml"), song.text);
  kvo_settings back;
  ASSERT_TRUE(LoadSettings(dir / "song/settings", &back, &error)) << error;
  EXPECT_EQ(back.volume, -3.5);
  // An edit undone by hand is clean again.
  song.text = "<kvosound>again</kvosound>\n";
  nsm->Poll(0);
  song.text = "<kvosound>edited</kvosound>\n";
  nsm->Poll(0);
  server.Pump(0.2);
  EXPECT_EQ(server.Count("/nsm/client/is_dirty"), 2);
  EXPECT_EQ(server.Count("/nsm/client/is_clean"), 2);
}

TEST(NsmSession, ReopensTheSavedSoundWithItsSettings) {
  TempDir dir;
  std::filesystem::create_directory(dir / "song");
  dir.Write("song/sound.xml", "<kvosound>saved</kvosound>\n");
  kvo_settings s;
  s.voices = 3;
  s.channel = 9;
  s.tuning = "/scales/with space.scl";
  s.keymap = "/scales/a.kbm";
  s.volume = -12;
  s.audio = "pulse";  // the program's own, not the song's
  std::string error;
  ASSERT_TRUE(SaveSettings(dir / "song/settings", s, &error)) << error;
  NsmServer server;
  server.openPath = dir / "song";
  server.clientId = "nKVOB";
  std::unique_ptr<NsmSession> nsm = Opened(server, false);
  ASSERT_TRUE(nsm);
  FakeSong song;
  song.settings.audio = "jack";
  song.settled = false;  // its function still compiling
  nsm->Open(&song);
  EXPECT_TRUE(Answered(server, "/nsm/client/open"));
  EXPECT_EQ(song.loaded, (std::vector<std::string>{dir / "song/sound.xml"}));
  EXPECT_EQ(song.startLoads, 0);
  EXPECT_EQ(song.applied, 1);
  EXPECT_EQ(song.settings.voices, 3);
  EXPECT_EQ(song.settings.channel, 9);
  EXPECT_EQ(song.settings.tuning, "/scales/with space.scl");
  EXPECT_EQ(song.settings.keymap, "/scales/a.kbm");
  EXPECT_EQ(song.settings.volume, -12);
  EXPECT_EQ(song.settings.audio, "jack") << "the sound output is the program's";
  nsm->Poll(0);
  // The compile delivers and rewrites the sound as the add-on reports it: still the
  // sound that was opened.
  song.text = "<kvosound>saved, as compiled</kvosound>\n";
  song.settled = true;
  nsm->Poll(0);
  nsm->Poll(0);
  server.Pump(0.2);
  EXPECT_EQ(server.Count("/nsm/client/is_dirty"), 0) << "what was opened is what is saved";
  song.text = "<kvosound>edited</kvosound>\n";
  nsm->Poll(0);
  server.Pump(0.2);
  EXPECT_EQ(server.Count("/nsm/client/is_dirty"), 1);

  // A scale that went away is said in the answer; the song opens and can be saved.
  NsmServer again;
  again.openPath = dir / "song";
  again.clientId = "nKVOB";
  std::unique_ptr<NsmSession> reopened = Opened(again, false);
  ASSERT_TRUE(reopened);
  FakeSong second;
  second.unusable = "with space.scl: could not be read";
  reopened->Open(&second);
  osc_message reply;
  ASSERT_TRUE(again.Take("/reply", 2, &reply));
  EXPECT_EQ(reply.texts, (std::vector<std::string>{"/nsm/client/open", "opened; with space.scl: could not be read"}));
  EXPECT_TRUE(reopened->Opened());
}

// A session whose files cannot be had is answered with "/error" (code and reason),
// and its files are never saved over afterwards.
TEST(NsmSession, AnswersWhatItCannotOpenWithErrorAndNeverSavesOverIt) {
  TempDir dir;
  dir.Write("plain", "a file, not a folder");
  std::filesystem::create_directories(dir / "badsettings/settings");  // a folder
  std::filesystem::create_directories(dir / "badsound");
  dir.Write("badsound/sound.xml", "<kvofunction/>\n");
  const struct {
    std::string path;
    std::string refuse;  // the host's answer to the sound
    int code;
    const char* said;
  } cases[] = {
      {dir / "missing/song", "", -10, "could not be made (No such file or directory)"},
      {dir / "plain/song", "", -9, "plain/song: Not a directory"},
      {dir / "plain", "", -9, "not a folder"},
      {"", "", -9, "the session gave no path"},
      {dir / "badsettings", "", -9, "badsettings/settings: not a regular file"},
      {dir / "badsound", "sound.xml: not a sound document", -9, "sound.xml: not a sound document"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    NsmServer server;
    server.openPath = c.path;
    server.clientId = "nKVOC";
    std::unique_ptr<NsmSession> nsm = Opened(server, false);
    ASSERT_TRUE(nsm);
    FakeSong song;
    song.refuse = c.refuse;
    nsm->Open(&song);
    osc_message error;
    EXPECT_FALSE(Answered(server, "/nsm/client/open", &error));
    ASSERT_EQ(error.numbers.size(), 1u);
    EXPECT_EQ(error.numbers[0], c.code);
    ASSERT_EQ(error.texts.size(), 2u);
    EXPECT_NE(error.texts[1].find(c.said), std::string::npos) << error.texts[1];
    EXPECT_FALSE(nsm->Opened());

    server.Send("/nsm/client/save");
    std::thread polling([&] { nsm->Poll(2000); });
    EXPECT_FALSE(Answered(server, "/nsm/client/save", &error));
    polling.join();
    ASSERT_EQ(error.numbers.size(), 1u);
    EXPECT_EQ(error.numbers[0], -6);
  }
  EXPECT_EQ(dir.Read("plain"), "a file, not a folder");
  EXPECT_TRUE(std::filesystem::is_directory(dir / "badsettings/settings"));
  EXPECT_EQ(dir.Read("badsound/sound.xml"), "<kvofunction/>\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "badsound/settings"));
}

// With a window: the capability announced, the state reported after the open, the
// manager's show and hide reaching the host, and a hidden window restored hidden.
TEST(NsmSession, ShowsAndHidesTheWindowAtTheManagersWordAndKeepsItHidden) {
  TempDir dir;
  NsmServer server;
  server.openPath = dir / "song";
  server.clientId = "nKVOD";
  std::unique_ptr<NsmSession> nsm = Opened(server, true);
  ASSERT_TRUE(nsm);
  EXPECT_EQ(server.Count("/nsm/server/announce"), 1);
  FakeSong song;
  nsm->Open(&song);
  EXPECT_TRUE(Answered(server, "/nsm/client/open"));
  EXPECT_TRUE(server.Take("/nsm/client/gui_is_shown", 1));
  EXPECT_EQ(song.shown, (std::vector<bool>{true}));

  const auto ask = [&](const char* path) {
    server.Send(path);
    std::thread polling([&] { nsm->Poll(2000); });
    server.Pump(0.3);
    polling.join();
  };
  ask("/nsm/client/hide_optional_gui");
  EXPECT_TRUE(server.Take("/nsm/client/gui_is_hidden", 1));
  EXPECT_EQ(song.shown.back(), false);
  ask("/nsm/client/show_optional_gui");
  EXPECT_TRUE(server.Take("/nsm/client/gui_is_shown", 1));
  EXPECT_EQ(song.shown.back(), true);
  // Shown or hidden, the song is the same: not dirty.
  EXPECT_EQ(server.Count("/nsm/client/is_dirty"), 0);

  // Saved hidden, it opens hidden.
  ask("/nsm/client/hide_optional_gui");
  ask("/nsm/client/save");
  EXPECT_TRUE(Answered(server, "/nsm/client/save"));
  NsmServer again;
  again.openPath = dir / "song";
  again.clientId = "nKVOD";
  std::unique_ptr<NsmSession> reopened = Opened(again, true);
  ASSERT_TRUE(reopened);
  FakeSong second;
  reopened->Open(&second);
  EXPECT_TRUE(Answered(again, "/nsm/client/open"));
  EXPECT_EQ(second.shown, (std::vector<bool>{false}));
  EXPECT_TRUE(again.Take("/nsm/client/gui_is_hidden", 1));
}

TEST(NsmSession, ARefusedOrUnansweredAnnounceEndsTheWaitWithTheReason) {
  NsmServer refusing;
  refusing.refuse = true;
  std::string error;
  std::unique_ptr<NsmSession> nsm = NsmSession::Connect(refusing.Url(), false, &error);
  ASSERT_TRUE(nsm) << error;
  bool opened = true;
  std::thread waiting([&] { opened = nsm->AwaitOpen("kvo-test", 5, nullptr, &error); });
  refusing.Take("/nsm/server/announce", 5);
  waiting.join();
  EXPECT_FALSE(opened);
  EXPECT_EQ(error, "the session manager refused kvo: incompatible");

  // A server that reads but never answers; and a stop asked for while waiting.
  NsmServer silent;
  nsm = NsmSession::Connect(silent.Url(), false, &error);
  ASSERT_TRUE(nsm);
  EXPECT_FALSE(nsm->AwaitOpen("kvo-test", 0.3, nullptr, &error));
  EXPECT_EQ(error, "the session manager did not answer");
  int polls = 0;
  EXPECT_FALSE(nsm->AwaitOpen(
      "kvo-test", 60, [&] { return ++polls == 3; }, &error));
  EXPECT_EQ(error, "");

  EXPECT_FALSE(NsmSession::Connect("osc.tcp://127.0.0.1:1/", false, &error));
  EXPECT_NE(error.find("no OSC address over UDP"), std::string::npos) << error;
}

}  // namespace
