// kvo in a session, against a scripted session manager on the loopback and a private
// JACK server: the announce, the open of a fresh folder under the client id's JACK name,
// an edit (a program change) then dirty, the save and clean, SIGTERM saving nothing and
// exiting 0, a second start that reopens the saved sound and plays it, the window
// hidden and shown, and a path that cannot be a session's folder answered with "/error".
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <vector>

#include "tests/support/JackServer.h"
#include "tests/support/KvoProcess.h"
#include "tests/support/MidiPlayer.h"
#include "tests/support/NsmServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/TextFile.h"
#include "tests/support/UnitCircleDocument.h"

namespace {

using kvotest::NsmServer;
using kvotest::osc_message;

const std::string kBuild = KVO_BINARY_DIR;
// The main window's title: "Kvo", or the sound's name (marked "*" while edited) before it.
const char kMainTitle[] = "(.* - )?Kvo";

// The frequency (upward zero crossings) and RMS of a recording from a tenth of a
// second on, past the note's arrival.
void Measure(const MidiPlayer& client, double* hz, double* rms) {
  const std::vector<float>& s = client.Audio();
  const size_t from = size_t(client.Rate() / 10);
  std::vector<double> crossings;
  double energy = 0;
  for (size_t i = from + 1; i < s.size(); ++i) {
    energy += double(s[i]) * s[i];
    if (s[i - 1] < 0 && s[i] >= 0) crossings.push_back(double(i - 1) + s[i - 1] / double(s[i - 1] - s[i]));
  }
  *rms = std::sqrt(energy / double(s.size() - from));
  *hz = crossings.size() < 2 ? 0 : (crossings.size() - 1) * client.Rate() / (crossings.back() - crossings.front());
}

// The answer to path: "/reply" (true), or "/error" (false, *error its message).
bool Answered(NsmServer& server, const char* path, double seconds, osc_message* error = nullptr) {
  osc_message m;
  const auto t0 = std::chrono::steady_clock::now();
  while (kvotest::SecondsSince(t0) < seconds) {
    if (server.Take("/reply", 0.02, &m) && !m.texts.empty() && m.texts[0] == path) return true;
    if (server.Take("/error", 0.02, &m) && !m.texts.empty() && m.texts[0] == path) {
      if (error) *error = m;
      return false;
    }
  }
  ADD_FAILURE() << "no answer to " << path;
  return false;
}

// kvo --no-gui under the server, with the user's folder in data/ of dir.
std::unique_ptr<kvotest::Child> StartHeadless(const TempDir& dir, const NsmServer& server, const std::string& err) {
  return std::make_unique<kvotest::Child>(
      std::vector<std::string>{"/usr/bin/env", "-u", "DISPLAY", kBuild + "/kvo", "--no-gui", "--audio", "jack",
                               "--midi", "jack"},
      std::vector<std::string>{"NSM_URL=" + server.Url(), "XDG_DATA_HOME=" + dir / "data"}, dir / err);
}

TEST(KvoNsm, WithoutAWindowOpensSavesEndsAndReopensTheSavedSound) {
  JackServer jack(256);
  if (!jack.Ready()) GTEST_SKIP() << jack.why();
  TempDir dir;
  // The user's default sound: the unit circle, 440 Hz at note 69. A fresh session starts
  // with it.
  kvotest::WriteText(dir / "data/kvo/sounds/default.xml", kvotest::UnitCircleDocument());
  // Program 0, the first of the user's sounds by name: the edit.
  kvotest::WriteText(dir / "data/kvo/sounds/0-edit.xml", kvotest::UnitCircleDocument("Edited", "-x"));
  const std::string song = dir / "session/kvo.nKVOE";
  std::filesystem::create_directories(dir / "session");
  std::string saved;
  {
    NsmServer server;
    ASSERT_TRUE(server.Ok());
    server.openPath = song;
    server.clientId = "kvo.nKVOE";
    auto kvo = StartHeadless(dir, server, "first.err");
    osc_message announce;
    ASSERT_TRUE(server.Take("/nsm/server/announce", 20, &announce)) << kvo->Stderr();
    ASSERT_EQ(announce.texts.size(), 3u);
    EXPECT_EQ(announce.texts[0], "kvo");
    EXPECT_EQ(announce.texts[1], ":dirty:") << "no window: no optional GUI";
    EXPECT_EQ(announce.numbers, (std::vector<int>{1, 2, int(kvo->Pid())}));
    EXPECT_TRUE(Answered(server, "/nsm/client/open", 20)) << kvo->Stderr();
    EXPECT_TRUE(std::filesystem::is_directory(song));

    MidiPlayer client("kvo-nsm-test", 22050);
    ASSERT_TRUE(client.Ok());
    // The JACK client is named by the client id.
    ASSERT_TRUE(WaitUntil([&] { return client.Up("kvo.nKVOE"); }, 20)) << kvo->Stderr();
    ASSERT_TRUE(client.Wire("kvo.nKVOE"));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    client.Play({69});
    ASSERT_TRUE(WaitUntil([&] { return client.Full(); }, 10));
    double hz = 0, rms = 0;
    Measure(client, &hz, &rms);
    EXPECT_GT(rms, 0.05);
    EXPECT_NEAR(hz, 440.0, 1.0);
    client.Send(0x80, 69, 0);

    server.Send("/nsm/client/save");
    EXPECT_TRUE(Answered(server, "/nsm/client/save", 10)) << kvo->Stderr();
    saved = kvotest::ReadText(song + "/sound.xml");
    EXPECT_NE(saved.find("<expression>x</expression>"), std::string::npos) << saved;
    EXPECT_EQ(server.Count("/nsm/client/is_dirty"), 0);

    // An edit: program 0 loads another sound.
    client.Send(0xc0, 0);
    EXPECT_TRUE(server.Take("/nsm/client/is_dirty", 10)) << kvo->Stderr();
    // SIGTERM saves nothing of it, and ends the program with status 0.
    kill(kvo->Pid(), SIGTERM);
    int status = -1;
    EXPECT_TRUE(kvo->WaitExit(10, &status));
    EXPECT_EQ(status, 0) << kvo->Stderr();
    EXPECT_EQ(kvotest::ReadText(song + "/sound.xml"), saved);
    EXPECT_TRUE(WaitUntil([&] { return !client.HasPort("kvo.nKVOE:Kvo audio out"); }, 20));
  }

  // The default now silent: what plays at the second start is the session's own sound.
  kvotest::WriteText(dir / "data/kvo/sounds/default.xml", kvotest::UnitCircleDocument("Silent", "0*x"));
  NsmServer server;
  server.openPath = song;
  server.clientId = "kvo.nKVOE";
  auto kvo = StartHeadless(dir, server, "second.err");
  EXPECT_TRUE(Answered(server, "/nsm/client/open", 20)) << kvo->Stderr();
  MidiPlayer client("kvo-nsm-test", 22050);
  ASSERT_TRUE(client.Ok());
  ASSERT_TRUE(WaitUntil([&] { return client.Up("kvo.nKVOE"); }, 20)) << kvo->Stderr();
  ASSERT_TRUE(client.Wire("kvo.nKVOE"));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  client.Play({69});
  ASSERT_TRUE(WaitUntil([&] { return client.Full(); }, 10));
  double hz = 0, rms = 0;
  Measure(client, &hz, &rms);
  EXPECT_GT(rms, 0.05) << "the saved sound, not the silent default";
  EXPECT_NEAR(hz, 440.0, 1.0);
  std::printf("the reopened session's note 69: %.2f Hz, rms %.3f\n", hz, rms);
  // The edit and its save: dirty, then clean, and the file is the new sound.
  client.Send(0xc0, 0);
  EXPECT_TRUE(server.Take("/nsm/client/is_dirty", 10)) << kvo->Stderr();
  server.Send("/nsm/client/save");
  EXPECT_TRUE(Answered(server, "/nsm/client/save", 10)) << kvo->Stderr();
  EXPECT_TRUE(server.Take("/nsm/client/is_clean", 5));
  EXPECT_NE(kvotest::ReadText(song + "/sound.xml").find("<expression>-x</expression>"), std::string::npos);
  kill(kvo->Pid(), SIGTERM);
  int status = -1;
  EXPECT_TRUE(kvo->WaitExit(10, &status));
  EXPECT_EQ(status, 0) << kvo->Stderr();
}

// A path where no folder can be made: "/error" with the reason, nothing made, and the
// program plays on until the manager ends it. Without NSM_URL nothing changes: no sound,
// no start.
TEST(KvoNsm, AnswersABadPathWithErrorAndPlaysOn) {
  TempDir dir;
  dir.Write("plain", "a file");
  NsmServer server;
  server.openPath = dir / "plain/kvo.nKVOF";
  server.clientId = "kvo.nKVOF";
  kvotest::Child kvo({kBuild + "/kvo", "--no-gui", "--audio", "null", "--midi", "none"}, {"NSM_URL=" + server.Url()},
                     dir / "bad.err");
  osc_message error;
  EXPECT_FALSE(Answered(server, "/nsm/client/open", 20, &error)) << kvo.Stderr();
  ASSERT_EQ(error.numbers.size(), 1u);
  EXPECT_EQ(error.numbers[0], -9);
  ASSERT_EQ(error.texts.size(), 2u);
  EXPECT_NE(error.texts[1].find("Not a directory"), std::string::npos) << error.texts[1];
  EXPECT_TRUE(WaitUntil([&] { return kvo.Stderr().find("without a window") != std::string::npos; }, 20))
      << kvo.Stderr();
  server.Send("/nsm/client/save");
  EXPECT_FALSE(Answered(server, "/nsm/client/save", 10, &error));
  EXPECT_EQ(dir.Read("plain"), "a file");
  kill(kvo.Pid(), SIGTERM);
  int status = -1;
  EXPECT_TRUE(kvo.WaitExit(10, &status));
  EXPECT_EQ(status, 0) << kvo.Stderr();

  kvotest::Child alone({kBuild + "/kvo", "--no-gui", "--audio", "null", "--midi", "none"}, {}, dir / "alone.err");
  ASSERT_TRUE(alone.WaitExit(10, &status));
  EXPECT_EQ(status, 2);
  EXPECT_NE(alone.Stderr().find("--no-gui needs a sound document"), std::string::npos) << alone.Stderr();
}

// With the window: the optional GUI announced and reported, hidden and shown at the
// manager's word (hidden, the sound plays on), closed by the user only hidden, an edit
// reported dirty and its save clean, and SIGTERM ending it with status 0.
TEST(KvoNsm, WithTheWindowHidesShowsAndEndsOnSigterm) {
  if (!getenv("DISPLAY")) GTEST_SKIP() << "needs a display (make test runs it under xvfb-run)";
  JackServer jack(256);
  if (!jack.Ready()) GTEST_SKIP() << jack.why();
  TempDir dir;
  kvotest::WriteText(dir / "data/kvo/sounds/default.xml", kvotest::UnitCircleDocument());
  kvotest::WriteText(dir / "data/kvo/sounds/0-edit.xml", kvotest::UnitCircleDocument("Edited", "-x"));
  kvotest::WriteText(dir / "data/kvo/sounds/1-edit.xml", kvotest::UnitCircleDocument("Edited", "x*1"));
  NsmServer server;
  server.openPath = dir / "kvo.nKVOG";
  server.clientId = "kvo.nKVOG";
  kvotest::Child kvo({kBuild + "/kvo", "--audio", "jack", "--midi", "jack"},
                     {"NSM_URL=" + server.Url(), "XDG_DATA_HOME=" + dir / "data"}, dir / "window.err");
  osc_message announce;
  ASSERT_TRUE(server.Take("/nsm/server/announce", 20, &announce)) << kvo.Stderr();
  ASSERT_EQ(announce.texts.size(), 3u);
  EXPECT_EQ(announce.texts[1], ":dirty:optional-gui:");
  EXPECT_TRUE(Answered(server, "/nsm/client/open", 20)) << kvo.Stderr();
  EXPECT_TRUE(server.Take("/nsm/client/gui_is_shown", 10));
  EXPECT_TRUE(WaitUntil([] { return kvotest::FindWindow(kMainTitle) != 0; }, 20)) << kvo.Stderr();

  server.Send("/nsm/client/hide_optional_gui");
  EXPECT_TRUE(server.Take("/nsm/client/gui_is_hidden", 10));
  EXPECT_TRUE(WaitUntil([] { return kvotest::FindWindow(kMainTitle) == 0; }, 10));
  MidiPlayer client("kvo-nsm-test", 22050);
  ASSERT_TRUE(client.Ok());
  ASSERT_TRUE(WaitUntil([&] { return client.Up("kvo.nKVOG"); }, 20)) << kvo.Stderr();
  ASSERT_TRUE(client.Wire("kvo.nKVOG"));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  client.Play({69});
  ASSERT_TRUE(WaitUntil([&] { return client.Full(); }, 10));
  double hz = 0, rms = 0;
  Measure(client, &hz, &rms);
  EXPECT_GT(rms, 0.05) << "hidden, it plays on";
  EXPECT_NEAR(hz, 440.0, 1.0);
  client.Send(0x80, 69, 0);
  server.Pump(0.5);
  EXPECT_EQ(server.Count("/nsm/client/is_dirty"), 0) << "nothing was edited yet";
  // An edit while hidden (a program change loads a sound into the sheet): dirty.
  client.Send(0xc0, 0);
  EXPECT_TRUE(server.Take("/nsm/client/is_dirty", 10)) << kvo.Stderr();

  server.Send("/nsm/client/show_optional_gui");
  EXPECT_TRUE(server.Take("/nsm/client/gui_is_shown", 10));
  const unsigned long window = [] {
    unsigned long w = 0;
    WaitUntil([&] { return (w = kvotest::FindWindow(kMainTitle)) != 0; }, 10);
    return w;
  }();
  ASSERT_NE(window, 0u);
  server.Send("/nsm/client/save");
  EXPECT_TRUE(Answered(server, "/nsm/client/save", 10)) << kvo.Stderr();
  EXPECT_TRUE(server.Take("/nsm/client/is_clean", 5));
  EXPECT_TRUE(std::filesystem::exists(dir / "kvo.nKVOG/sound.xml"));
  // The window calls the session's save saved: its title names the sound, unmarked.
  EXPECT_TRUE(WaitUntil([] { return kvotest::FindWindow("sound - Kvo") != 0; }, 10));

  // Another sound, then undo in the window: the song is the saved one again (clean),
  // and the sheet marks its change from the sound it loaded last.
  client.Send(0xc0, 1);
  EXPECT_TRUE(server.Take("/nsm/client/is_dirty", 10)) << kvo.Stderr();
  const unsigned long loaded = [] {
    unsigned long w = 0;
    WaitUntil([&] { return (w = kvotest::FindWindow("1-edit - Kvo")) != 0; }, 10);
    return w;
  }();
  ASSERT_NE(loaded, 0u);
  const std::string id = std::to_string(loaded);
  kvotest::Shell("xdotool windowfocus --sync " + id + " 2>/dev/null; xdotool key ctrl+z");
  EXPECT_TRUE(server.Take("/nsm/client/is_clean", 10)) << kvo.Stderr();
  EXPECT_TRUE(WaitUntil([] { return kvotest::FindWindow("\\*1-edit - Kvo") != 0; }, 10));
  // The window manager's close button only hides it under a session, and asks nothing
  // about the sheet's unsaved change: the session saves the song.
  ASSERT_TRUE(kvotest::CloseWindow(loaded));
  EXPECT_TRUE(server.Take("/nsm/client/gui_is_hidden", 10)) << "no question held the window";
  EXPECT_EQ(kvotest::FindWindow(kMainTitle), 0u);
  EXPECT_TRUE(kvo.Running());

  kill(kvo.Pid(), SIGTERM);
  int status = -1;
  EXPECT_TRUE(kvo.WaitExit(10, &status));
  EXPECT_EQ(status, 0) << kvo.Stderr();
}

// A song saved with its window hidden and listening to channel 2: the window's kvo
// opens it hidden, plays the saved sound on channel 2 and not on channel 1.
TEST(KvoNsm, WithTheWindowReopensASongHiddenWithItsSettings) {
  if (!getenv("DISPLAY")) GTEST_SKIP() << "needs a display (make test runs it under xvfb-run)";
  JackServer jack(256);
  if (!jack.Ready()) GTEST_SKIP() << jack.why();
  TempDir dir;
  // The default silent: what sounds is the song's own.
  kvotest::WriteText(dir / "data/kvo/sounds/default.xml", kvotest::UnitCircleDocument("Silent", "0*x"));
  kvotest::WriteText(dir / "kvo.nKVOH/sound.xml", kvotest::UnitCircleDocument());
  kvotest::WriteText(dir / "kvo.nKVOH/settings", "voices = 4\nchannel = 2\nwindow-shown = no\n");
  NsmServer server;
  server.openPath = dir / "kvo.nKVOH";
  server.clientId = "kvo.nKVOH";
  kvotest::Child kvo({kBuild + "/kvo", "--audio", "jack", "--midi", "jack"},
                     {"NSM_URL=" + server.Url(), "XDG_DATA_HOME=" + dir / "data"}, dir / "hidden.err");
  EXPECT_TRUE(Answered(server, "/nsm/client/open", 20)) << kvo.Stderr();
  EXPECT_TRUE(server.Take("/nsm/client/gui_is_hidden", 10));
  EXPECT_EQ(server.Count("/nsm/client/gui_is_shown"), 0);
  MidiPlayer client("kvo-nsm-test", 11025);
  ASSERT_TRUE(client.Ok());
  ASSERT_TRUE(WaitUntil([&] { return client.Up("kvo.nKVOH"); }, 20)) << kvo.Stderr();
  EXPECT_EQ(kvotest::FindWindow(kMainTitle), 0u);
  ASSERT_TRUE(client.Wire("kvo.nKVOH"));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  double hz = 0, rms = 0;
  client.Play({69}, 0);
  ASSERT_TRUE(WaitUntil([&] { return client.Full(); }, 10));
  Measure(client, &hz, &rms);
  EXPECT_LT(rms, 1e-4) << "channel 1 is not listened to";
  client.Play({69}, 1);
  ASSERT_TRUE(WaitUntil([&] { return client.Full(); }, 10));
  Measure(client, &hz, &rms);
  EXPECT_GT(rms, 0.05) << "the song's sound on its channel";
  EXPECT_NEAR(hz, 440.0, 1.0);
  server.Pump(0.5);
  EXPECT_EQ(server.Count("/nsm/client/is_dirty"), 0) << "what was opened is what is saved";
  kill(kvo.Pid(), SIGTERM);
  int status = -1;
  EXPECT_TRUE(kvo.WaitExit(10, &status));
  EXPECT_EQ(status, 0) << kvo.Stderr();
}

}  // namespace
