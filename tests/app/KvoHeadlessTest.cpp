// kvo --no-gui on a private JACK server (the dummy driver): no window, the sound from
// the command line, a note from a MIDI port of the test sounding at its own pitch from
// "Kvo audio out", and SIGTERM ending it with status 0 and its client gone.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/support/JackServer.h"
#include "tests/support/KvoProcess.h"
#include "tests/support/MidiPlayer.h"
#include "tests/support/TempDir.h"
#include "tests/support/UnitCircleDocument.h"

namespace {

const std::string kBuild = KVO_BINARY_DIR;

// Upward zero crossings per second over the samples [from, to): the frequency of a
// sine.
double Frequency(const std::vector<float>& s, size_t from, size_t to, int rate) {
  std::vector<double> crossings;
  for (size_t i = from + 1; i < to; ++i)
    if (s[i - 1] < 0 && s[i] >= 0) crossings.push_back(double(i - 1) + s[i - 1] / double(s[i - 1] - s[i]));
  if (crossings.size() < 2) return 0;
  return (crossings.size() - 1) * rate / (crossings.back() - crossings.front());
}

// kvo --no-gui started with these arguments ends at once with status 2, having said so.
void ExpectRefused(const std::string& dir, const std::vector<std::string>& given, const char* said) {
  std::vector<std::string> args = {kBuild + "/kvo", "--no-gui", "--audio", "null", "--midi", "none"};
  args.insert(args.end(), given.begin(), given.end());
  kvotest::Child kvo(args, {}, dir + "/refused.err");
  int status = -1;
  ASSERT_TRUE(kvo.WaitExit(10, &status)) << said;
  EXPECT_EQ(status, 2) << said;
  EXPECT_NE(kvo.Stderr().find(said), std::string::npos) << kvo.Stderr();
}

TEST(KvoHeadless, PlaysTheSoundItIsGivenAndEndsOnSigterm) {
  JackServer server(256);
  if (!server.Ready()) GTEST_SKIP() << server.why();
  kvotest::Child* kvo = nullptr;
  const TempDir dirFolder;
  const std::string dir = dirFolder.Path();
  const std::string sound = dir + "/circle.xml";
  kvotest::WriteUnitCircleDocument(sound);
  // No display at all: --no-gui needs none.
  kvo = new kvotest::Child(
      {"/usr/bin/env", "-u", "DISPLAY", kBuild + "/kvo", "--no-gui", "--audio", "jack", "--midi", "jack", sound},
      {"XDG_DATA_HOME=" + dir + "/data"}, dir + "/kvo.err");
  MidiPlayer client("kvo-headless-test", 44100);
  ASSERT_TRUE(client.Ok());
  ASSERT_TRUE(WaitUntil([&] { return client.Up("Kvo"); }, 20)) << kvo->Stderr();
  EXPECT_TRUE(WaitUntil([&] { return kvo->Stderr().find("without a window") != std::string::npos; }, 20))
      << kvo->Stderr();
  // The user's folder was seeded for this start too.
  EXPECT_TRUE(std::filesystem::exists(dir + "/data/kvo/sounds/default.xml"));
  ASSERT_TRUE(client.Wire("Kvo"));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));

  client.Play({69});
  ASSERT_TRUE(WaitUntil([&] { return client.Full(); }, 10)) << kvo->Stderr();
  const std::vector<float>& audio = client.Audio();
  // From a tenth of a second on (past the note's arrival and the device's latency).
  const size_t from = size_t(client.Rate() / 10), to = audio.size();
  double energy = 0;
  for (size_t i = from; i < to; ++i) energy += double(audio[i]) * audio[i];
  const double rms = std::sqrt(energy / double(to - from));
  EXPECT_GT(rms, 0.05) << "silent";
  const double hz = Frequency(audio, from, to, client.Rate());
  EXPECT_NEAR(hz, 440.0, 1.0);
  std::printf("note 69 without a window: %.2f Hz, rms %.3f\n", hz, rms);

  kill(kvo->Pid(), SIGTERM);
  int status = -1;
  EXPECT_TRUE(kvo->WaitExit(10, &status)) << "still running 10 s after SIGTERM";
  EXPECT_EQ(status, 0) << kvo->Stderr();
  EXPECT_NE(kvo->Stderr().find("terminated, stopping"), std::string::npos) << kvo->Stderr();
  EXPECT_TRUE(WaitUntil([&] { return !client.HasPort("Kvo:Kvo audio out"); }, 20));
  delete kvo;
  std::filesystem::remove_all(dir);
}

// A terrain far louder than full scale reaches the device limited to [-1, 1], and
// standard error says that it clipped (the window would show "clip").
TEST(KvoHeadless, LimitsALoudTerrainAndSaysSo) {
  JackServer server(256);
  if (!server.Ready()) GTEST_SKIP() << server.why();
  const TempDir dirFolder;
  const std::string dir = dirFolder.Path();
  const std::string sound = dir + "/loud.xml";
  kvotest::WriteUnitCircleDocument(sound, "Unit Circle", "40*x");
  auto* kvo = new kvotest::Child(
      {"/usr/bin/env", "-u", "DISPLAY", kBuild + "/kvo", "--no-gui", "--audio", "jack", "--midi", "jack", sound},
      {"XDG_DATA_HOME=" + dir + "/data"}, dir + "/kvo.err");
  MidiPlayer client("kvo-headless-test", 22050);
  ASSERT_TRUE(client.Ok());
  ASSERT_TRUE(WaitUntil([&] { return client.Up("Kvo"); }, 20)) << kvo->Stderr();
  ASSERT_TRUE(client.Wire("Kvo"));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  client.Play({69});
  ASSERT_TRUE(WaitUntil([&] { return client.Full(); }, 10)) << kvo->Stderr();
  float peak = 0;
  for (float x : client.Audio()) peak = std::max(peak, std::fabs(x));
  EXPECT_EQ(peak, 1.0f) << "the output must reach full scale and go no further";
  EXPECT_TRUE(WaitUntil([&] { return kvo->Stderr().find("clip") != std::string::npos; }, 20)) << kvo->Stderr();
  kill(kvo->Pid(), SIGTERM);
  int status = -1;
  EXPECT_TRUE(kvo->WaitExit(10, &status));
  EXPECT_EQ(status, 0) << kvo->Stderr();
  delete kvo;
  std::filesystem::remove_all(dir);
}

// SIGINT ends it the same way; a sound it cannot read, or none, ends it at once with
// status 2 and the reason.
TEST(KvoHeadless, EndsOnSigintAndRefusesASoundItCannotRead) {
  const TempDir dirFolder;
  const std::string dir = dirFolder.Path();
  const std::string sound = dir + "/circle.xml";
  kvotest::WriteUnitCircleDocument(sound);
  {
    kvotest::Child kvo({kBuild + "/kvo", "--no-gui", "--audio", "null", "--midi", "none", sound}, {}, dir + "/int.err");
    ASSERT_TRUE(WaitUntil([&] { return kvo.Stderr().find("without a window") != std::string::npos; }, 20))
        << kvo.Stderr();
    kill(kvo.Pid(), SIGINT);
    int status = -1;
    EXPECT_TRUE(kvo.WaitExit(10, &status));
    EXPECT_EQ(status, 0) << kvo.Stderr();
    EXPECT_NE(kvo.Stderr().find("interrupted, stopping"), std::string::npos) << kvo.Stderr();
  }
  std::ofstream(dir + "/glass.xml")
      << "<?xml version=\"1.0\"?>\n<kvofunction><expression>x</expression></kvofunction>\n";
  const struct {
    std::vector<std::string> args;
    const char* said;
  } refused[] = {
      {{dir + "/glass.xml"}, "kvo: glass.xml: not a sound document (the root element is kvofunction)"},
      {{dir + "/none.xml"}, "kvo: none.xml: could not be read (No such file or directory)"},
      {{}, "kvo: --no-gui needs a sound document"},
      {{sound, sound}, "kvo: one sound only"},
  };
  for (const auto& r : refused) ExpectRefused(dir, r.args, r.said);
  std::filesystem::remove_all(dir);
}

// Chords on request: --voices, the stored voice limit and volume, and an option over
// the stored value. Two notes struck together sound as two sines (RMS sqrt 2 times one)
// when two voices may sound; one voice keeps only the second note.
TEST(KvoHeadless, VoicesAndVolumeFromTheOptionsAndTheSettings) {
  JackServer server(256);
  if (!server.Ready()) GTEST_SKIP() << server.why();
  const TempDir dirFolder;
  const std::string dir = dirFolder.Path();
  const std::string sound = dir + "/circle.xml";
  kvotest::WriteUnitCircleDocument(sound);
  auto play = [&](const std::vector<std::string>& options, const std::string& settings) {
    std::filesystem::remove_all(dir + "/config");
    if (!settings.empty()) {
      std::filesystem::create_directories(dir + "/config/kvo");
      std::ofstream(dir + "/config/kvo/settings") << settings;
    }
    std::vector<std::string> args = {"/usr/bin/env", "-u",   "DISPLAY", kBuild + "/kvo", "--no-gui",
                                     "--audio",      "jack", "--midi",  "jack"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(sound);
    kvotest::Child kvo(args, {"XDG_DATA_HOME=" + dir + "/data", "XDG_CONFIG_HOME=" + dir + "/config"},
                       dir + "/kvo.err");
    MidiPlayer client("kvo-headless-test", 22050);
    EXPECT_TRUE(client.Ok());
    EXPECT_TRUE(WaitUntil([&] { return kvo.Stderr().find("without a window") != std::string::npos; }, 20))
        << kvo.Stderr();
    EXPECT_TRUE(client.Wire("Kvo"));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    client.Play({69, 76});
    EXPECT_TRUE(WaitUntil([&] { return client.Full(); }, 10)) << kvo.Stderr();
    const std::vector<float>& audio = client.Audio();
    const size_t from = size_t(client.Rate() / 10);
    double energy = 0;
    for (size_t i = from; i < audio.size(); ++i) energy += double(audio[i]) * audio[i];
    return std::sqrt(energy / double(audio.size() - from));
  };
  const double one = play({}, "");  // a clean account: one voice, 0 dB
  ASSERT_GT(one, 0.05);
  const struct {
    std::vector<std::string> options;
    const char* settings;
    double rms;  // relative to one voice at 0 dB
  } cases[] = {
      {{"--voices", "2"}, "", std::sqrt(2.0)},
      {{"--voices", "2", "--volume", "-6.0206"}, "", std::sqrt(2.0) / 2},
      {{}, "voices = 2\nvolume = -6.0206\n", std::sqrt(2.0) / 2},
      {{"--voices", "1", "--volume", "0"}, "voices = 2\nvolume = -6.0206\n", 1.0},
  };
  for (const auto& c : cases) {
    const double rms = play(c.options, c.settings);
    EXPECT_NEAR(rms / one, c.rms, 0.1 * c.rms) << c.settings << " " << (c.options.empty() ? "" : c.options[0]);
  }
  std::filesystem::remove_all(dir);
}

// A voice limit, volume or scale out of range ends the start with the range.
TEST(KvoHeadless, RefusesAVoiceLimitOrVolumeOutOfRange) {
  const TempDir dirFolder;
  const std::string dir = dirFolder.Path();
  const struct {
    std::vector<std::string> args;
    const char* said;
  } refused[] = {
      {{"--voices", "0"}, "kvo: --voices takes a voice limit of 1 to 20, not \"0\""},
      {{"--voices", "21"}, "kvo: --voices takes a voice limit of 1 to 20, not \"21\""},
      {{"--voices", "2x"}, "kvo: --voices takes a voice limit of 1 to 20, not \"2x\""},
      {{"--volume", "12.5"}, "kvo: --volume takes a volume in dB from -60 to 12, not \"12.5\""},
      {{"--volume", "loud"}, "kvo: --volume takes a volume in dB from -60 to 12, not \"loud\""},
      {{"--scale", "4"}, "kvo: --scale takes a scale from 1 to 3 (1.5 is half as large again), not \"4\""},
  };
  for (const auto& r : refused) {
    std::vector<std::string> args = r.args;
    args.push_back("any.xml");
    ExpectRefused(dir, args, r.said);
  }
  std::filesystem::remove_all(dir);
}

// The JACK server going away and coming back under the same name: kvo says so, keeps
// running, and plays on the new server by itself, its MIDI input there too.
TEST(KvoHeadless, PlaysAgainWhenTheServerComesBack) {
  JackServer server(256);
  if (!server.Ready()) GTEST_SKIP() << server.why();
  const TempDir dirFolder;
  const std::string dir = dirFolder.Path();
  const std::string sound = dir + "/circle.xml";
  kvotest::WriteUnitCircleDocument(sound);
  kvotest::Child kvo(
      {"/usr/bin/env", "-u", "DISPLAY", kBuild + "/kvo", "--no-gui", "--audio", "jack", "--midi", "jack", sound}, {},
      dir + "/kvo.err");
  ASSERT_TRUE(WaitUntil([&] { return kvo.Stderr().find("without a window") != std::string::npos; }, 20))
      << kvo.Stderr();
  server.Restart();
  ASSERT_TRUE(server.Ready()) << server.why();
  EXPECT_TRUE(WaitUntil([&] { return kvo.Stderr().find("the jack server went away") != std::string::npos; }, 20))
      << kvo.Stderr();
  ASSERT_TRUE(WaitUntil([&] { return kvo.Stderr().find("the jack server is back") != std::string::npos; }, 20))
      << kvo.Stderr();
  MidiPlayer client("kvo-headless-test", 22050);
  ASSERT_TRUE(client.Ok());
  ASSERT_TRUE(WaitUntil([&] { return client.Up("Kvo"); }, 20));
  ASSERT_TRUE(client.Wire("Kvo"));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  client.Play({69});
  ASSERT_TRUE(WaitUntil([&] { return client.Full(); }, 10)) << kvo.Stderr();
  const size_t from = size_t(client.Rate() / 10);
  // Note 69 and not a neighbour (415 and 466 Hz): a period lost to a loaded machine
  // just after the reconnection moves a crossing count over 0.4 s by a few hertz.
  EXPECT_NEAR(Frequency(client.Audio(), from, client.Audio().size(), client.Rate()), 440.0, 5.0);
  int status = -1;
  kill(kvo.Pid(), SIGTERM);
  EXPECT_TRUE(kvo.WaitExit(10, &status));
  EXPECT_EQ(status, 0) << kvo.Stderr();
  std::filesystem::remove_all(dir);
}

// The alerts of devices that cannot be used, each said once, and kvo plays on: a JACK
// server without playback ports, a MIDI service that cannot be reached.
TEST(KvoHeadless, SaysWhatItCannotReachAndPlaysOn) {
  JackServer server(256, 44100, 0);
  if (!server.Ready()) GTEST_SKIP() << server.why();
  const TempDir dirFolder;
  const std::string dir = dirFolder.Path();
  const std::string sound = dir + "/circle.xml";
  kvotest::WriteUnitCircleDocument(sound);
  const struct {
    std::vector<std::string> devices, env;
    const char* said;
  } cases[] = {
      {{"--audio", "jack", "--midi", "none"}, {}, "kvo: unable to get a free input to the mixer"},
      {{"--audio", "null", "--midi", "jack"},
       {"JACK_DEFAULT_SERVER=kvo-absent-" + std::to_string(getpid()), "JACK_NO_START_SERVER=1"},
       "kvo: Where is the MIDI roster?!?"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {kBuild + "/kvo", "--no-gui"};
    args.insert(args.end(), c.devices.begin(), c.devices.end());
    args.push_back(sound);
    kvotest::Child kvo(args, c.env, dir + "/kvo.err");
    ASSERT_TRUE(WaitUntil([&] { return kvo.Stderr().find("without a window") != std::string::npos; }, 20))
        << kvo.Stderr();
    const std::string err = kvo.Stderr();
    const size_t at = err.find(c.said);
    EXPECT_NE(at, std::string::npos) << err;
    EXPECT_EQ(err.find(c.said, at + 1), std::string::npos) << "said twice: " << err;
    int status = -1;
    kill(kvo.Pid(), SIGTERM);
    EXPECT_TRUE(kvo.WaitExit(10, &status));
    EXPECT_EQ(status, 0) << err;
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
