/*
 * Tests the choice of an audio device by name and the devices' behaviour once running.
 * SelectAudioDevice makes the choice, GetAudioMixer brings up the mixer on that device, and
 * ShutDownAudioMixer takes it down. The roster and the selection are shared by the whole process,
 * so tests that start the mixer also shut it down. In builds with JACK, a server that is missing
 * and one that disappears during use are tried as well.
 */
#include "AudioDevices.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "AudioMixer.h"
#include "MediaRoster.h"
#include "NullAudioDevice.h"
#include "OS.h"
#ifdef KVO_AUDIO_HAVE_JACK
#include "JackClient.h"
#include "JackServer.h"
#endif

using namespace std::chrono_literals;

TEST(AudioDevices, SelectionByNameAndItsFailures) {
  std::string msg;
  EXPECT_EQ(SelectAudioDevice("bogus", &msg), B_BAD_VALUE);
  EXPECT_NE(msg.find("bogus"), std::string::npos);
  EXPECT_NE(msg.find("null"), std::string::npos);  // names what this build has
  EXPECT_NE(msg.find("auto"), std::string::npos);
  std::string list = ListAudioDevices();
  EXPECT_NE(list.find("null"), std::string::npos);
#ifdef KVO_AUDIO_HAVE_JACK
  EXPECT_NE(list.find("jack"), std::string::npos);
#endif

  setenv("KVO_AUDIO", "null", 1);
  // With no name given, the choice comes from KVO_AUDIO.
  EXPECT_EQ(SelectAudioDevice(nullptr, &msg), B_OK);
  EXPECT_STREQ(SelectedAudioDevice(), "null");
  unsetenv("KVO_AUDIO");
  media_node m;
  ASSERT_EQ(BMediaRoster::Roster()->GetAudioMixer(&m), B_OK);
  EXPECT_STREQ(BMediaRoster::Roster()->Mixer()->Device()->Name(), "null");
  BMediaRoster::Roster()->ShutDownAudioMixer();
}

TEST(AudioDevices, NullDeviceTakesFramesAtItsRate) {
  NullAudioDevice d(8000.0f, 80);
  struct Counter : AudioDeviceClient {
    // Atomic because the device adds to it while the test's own thread reads it.
    std::atomic<uint64> frames{0};
    void Render(float* out, uint32 n, bigtime_t) override {
      for (uint32 i = 0; i < n; i++) out[i] = 0;
      frames += n;
    }
  } c;
  ASSERT_EQ(d.Start(&c), B_OK);
  std::this_thread::sleep_for(500ms);
  d.Stop();
  uint64 after = c.frames;
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(c.frames.load(), after);  // nothing after Stop
  // Paced, not free-running: about 4000 frames (wide bounds for a busy machine).
  EXPECT_GT(after, 1000u);
  // Half a second at 8000 frames per second is 4000; a device that did not wait between calls
  // would go far past this bound.
  EXPECT_LT(after, 8000u);
}

#ifdef KVO_AUDIO_HAVE_JACK
TEST(AudioDevices, JackMissingServerFailsTheMixerAndServerLossIsSurvived) {
  // Selecting "jack" still succeeds with this server name; the failure shows only when the mixer
  // tries to open the device.
  setenv("JACK_DEFAULT_SERVER", "kvo-no-such-server", 1);
  ASSERT_EQ(SelectAudioDevice("jack"), B_OK);
  media_node m;
  EXPECT_NE(BMediaRoster::Roster()->GetAudioMixer(&m), B_OK);
  kvo::jack::Close();

  if (!JackServer::Available()) GTEST_SKIP() << "jackd is not installed";
  JackServer server(256);
  ASSERT_TRUE(server.Ready());
  ASSERT_EQ(BMediaRoster::Roster()->GetAudioMixer(&m), B_OK);
  AudioMixer* mixer = BMediaRoster::Roster()->Mixer();
  EXPECT_FLOAT_EQ(mixer->Device()->FrameRate(), 44100.0f);
  EXPECT_EQ(mixer->Device()->PeriodFrames(), 256u);
  // At least one period in microseconds: 256 frames at 44100 per second are about 5805.
  EXPECT_GE(mixer->Device()->Latency(), bigtime_t(256 * 1e6 / 44100));
  jack_client_t* c = kvo::jack::Client();
  ASSERT_NE(c, nullptr);
  EXPECT_NE(jack_port_by_name(c, "Kvo:Kvo audio out"), nullptr);
  // The device clock runs: frames advance with the server's cycles.
  uint64 f0 = mixer->FramesPlayed();
  std::this_thread::sleep_for(100ms);
  EXPECT_GT(mixer->FramesPlayed(), f0);

  server.Stop();
  std::this_thread::sleep_for(200ms);
  // Taken 200 ms after the stop, so that cycles still under way have ended before the count is
  // compared.
  uint64 f1 = mixer->FramesPlayed();
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(mixer->FramesPlayed(), f1);  // silent, and still here
  BMediaRoster::Roster()->ShutDownAudioMixer();
  kvo::jack::Close();
  // Clears the process-wide opener so that later tests do not inherit the JACK choice.
  SetAudioDeviceOpener(nullptr);
}
#endif
