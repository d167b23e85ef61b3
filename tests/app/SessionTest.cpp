// The session with its window, over the synth and the devices: the null device in
// place of one that cannot open, with one alert; the teardown that stops the devices
// before the window goes.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/x.H>
#undef None
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "app/Settings.h"
#include "app/WindowSession.h"
#include "engine/Synth.h"
#include "sys/Folders.h"
#include "ui/Alert.h"
#include "ui/Commands.h"
#include "ui/KvoView.h"
#include "ui/KvoWindow.h"
#include "tests/support/TempDir.h"

namespace {

struct Alerts {
  Alerts() {
    SetAlertResponder([this](const alert_record& a) {
      records.push_back(a);
      return 0;
    });
  }
  ~Alerts() { SetAlertResponder(nullptr); }
  std::vector<alert_record> records;
};

class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fl_open_display();
    SetAppDirectory(KVO_BINARY_DIR);
  }
  void TearDown() override { SetAppDirectory(""); }
  Alerts alerts_;
};

// A device that cannot open (a JACK server nobody runs): the null device stands in,
// the alert "unable to get the system mixer" comes once the devices start, the synth
// plays at the running gain, and destroying the window stops the devices first.
TEST_F(SessionTest, WithoutASoundServerFallsBackToNullAndAlertsOnce) {
  const std::string server = "kvo-absent-" + std::to_string(getpid());
  setenv("JACK_DEFAULT_SERVER", server.c_str(), 1);
  setenv("JACK_NO_START_SERVER", "1", 1);
  session_options options;
  options.audio = "jack";
  options.midi = "none";
  WindowSession session(options);
  session.core().OpenDevices();
  ASSERT_NE(session.core().Audio(), nullptr);
  EXPECT_STREQ(session.core().Audio()->Name(), "null");
  EXPECT_TRUE(session.core().NoMixer());
  EXPECT_EQ(session.core().synth().Gain(), 0.0f) << "silent until the device runs";

  KvoWindow* window = new KvoWindow(session.host());
  session.Attach(window);
  EXPECT_TRUE(alerts_.records.empty()) << "the alert waits for the device's start";
  session.Start();
  ASSERT_EQ(alerts_.records.size(), 1u);
  EXPECT_EQ(alerts_.records[0].title, "Error");
  EXPECT_EQ(alerts_.records[0].text, WindowSession::kNoMixerAlert);
  EXPECT_EQ(session.core().synth().Gain(), 0.25f);
  EXPECT_TRUE(session.core().synth().Limiter());

  // The null device renders the synth by the clock: a note held on it sounds.
  session.core().synth().NoteOn(0, 69, 100);
  const auto t0 = std::chrono::steady_clock::now();
  while (session.core().synth().CountVox() == 0 && std::chrono::steady_clock::now() - t0 < std::chrono::seconds(5))
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(session.core().synth().CountVox(), 1);
  // Commands still reach the synth.
  Dispatch(*window->EditorView(), command{Command::Voices, 4, {}});
  EXPECT_EQ(session.core().synth().VoiceLimit(), 4);
  session.Start();
  EXPECT_EQ(alerts_.records.size(), 1u) << "once only";

  delete window;
  EXPECT_EQ(session.core().Audio(), nullptr) << "the devices stop before the window goes";
  EXPECT_EQ(session.core().Midi(), nullptr);
  EXPECT_EQ(alerts_.records.size(), 1u) << "nothing more on the way out";
  unsetenv("JACK_DEFAULT_SERVER");
  unsetenv("JACK_NO_START_SERVER");
}

// Asked for the null device, the session plays silently without an alert, and the
// sheet lists the MIDI input's sources.
TEST_F(SessionTest, NullChosenIsNoFailure) {
  session_options options;
  options.audio = "null";
  options.midi = "none";
  WindowSession session(options);
  session.core().OpenDevices();
  EXPECT_FALSE(session.core().NoMixer());
  KvoWindow* window = new KvoWindow(session.host());
  session.Attach(window);
  session.Start();
  EXPECT_EQ(session.core().synth().Gain(), 0.25f);
  ASSERT_NE(session.core().Midi(), nullptr);
  ASSERT_NE(session.MidiMenu(), nullptr);
  EXPECT_EQ(window->EditorView()->Midi(), session.MidiMenu());
  delete window;
  EXPECT_EQ(session.core().Audio(), nullptr);
  for (const alert_record& a : alerts_.records) ADD_FAILURE() << a.text;
}

// The window shows the choices the run starts with and keeps the player's changes:
// each choice made in the window is written at once, an option given for this run
// (here the voice limit) is not written unless the player changed it, and the width
// is kept when the window closes.
TEST_F(SessionTest, TheWindowKeepsThePlayersChoices) {
  TempDir dir;
  session_options options;
  options.audio = "null";
  options.midi = "none";
  options.settingsPath = dir / "config/kvo/settings";
  options.settings.voices = 3;  // the last run's
  options.voices = 8;           // --voices 8 for this one
  options.channel = 4;
  options.settings.channel = 4;
  options.volume = -3;
  options.settings.volume = -3;
  WindowSession session(options);
  session.core().OpenDevices();
  KvoWindow* window = new KvoWindow(session.host());
  session.Attach(window);
  session.Start();
  KvoView* sheet = window->EditorView();
  EXPECT_EQ(KvoView::MenuText(sheet->VoicesMenu()), "max. 8 voices");
  EXPECT_EQ(KvoView::MenuText(sheet->ChannelMenu()), "channel 5");
  EXPECT_EQ(window->Volume(), -3.0);
  EXPECT_FLOAT_EQ(session.core().synth().Gain(), VolumeGain(-3));

  Dispatch(*sheet, command{Command::Channel, 12, {}});
  kvo_settings kept;
  std::string error;
  ASSERT_TRUE(LoadSettings(options.settingsPath, &kept, &error)) << error;
  EXPECT_EQ(kept.channel, 11);
  EXPECT_EQ(kept.voices, 3) << "this run's option is not the player's choice";
  EXPECT_EQ(kept.volume, -3.0);

  window->volumeChanged(-9.5, false);  // a drag on its way
  EXPECT_FLOAT_EQ(session.core().synth().Gain(), VolumeGain(-9.5));
  ASSERT_TRUE(LoadSettings(options.settingsPath, &kept, &error));
  EXPECT_EQ(kept.volume, -3.0) << "kept once the move ends";
  window->SetVolume(-9.5);
  window->volumeChanged(-9.5, true);
  Dispatch(*sheet, command{Command::Voices, 5, {}});
  window->size(window->w() + 40, window->h());
  window->Close();
  ASSERT_TRUE(LoadSettings(options.settingsPath, &kept, &error));
  EXPECT_EQ(kept.volume, -9.5);
  EXPECT_EQ(kept.voices, 5);
  EXPECT_EQ(kept.windowWidth, window->w());
  EXPECT_EQ(kept.scale, 0.0) << "no scale chosen";
  delete window;
}

// At a scale given for the run the window's width is kept in scale-1 pixels (so the
// next run at another scale keeps its proportions), the scale itself only once the
// player picks one in the window; the width kept comes back scaled.
TEST_F(SessionTest, TheWindowKeepsAScalePickedInItAndItsWidthAtScaleOne) {
  TempDir dir;
  session_options options;
  options.audio = "null";
  options.midi = "none";
  options.settingsPath = dir / "config/kvo/settings";
  options.scale = 2;  // --scale 2
  options.settings.windowWidth = 1100;
  WindowSession session(options);
  session.core().OpenDevices();
  KvoWindow* window = new KvoWindow(session.host(), std::string(), options.scale);
  session.Attach(window);
  session.Start();
  EXPECT_EQ(window->w(), std::max(2200, window->EditorView()->SheetWidth())) << "the kept width, scaled";
  window->size(2400, window->h());
  Dispatch(*window->EditorView(), command{Command::Voices, 4, {}});  // any choice writes the file
  kvo_settings kept;
  std::string error;
  ASSERT_TRUE(LoadSettings(options.settingsPath, &kept, &error)) << error;
  EXPECT_EQ(kept.windowWidth, 1200);
  EXPECT_EQ(kept.scale, 0.0) << "--scale is this run's";
  ASSERT_TRUE(window->scaleChosen);
  window->ShowScaleChoice(1.5f);
  window->scaleChosen(1.5f);
  ASSERT_TRUE(LoadSettings(options.settingsPath, &kept, &error)) << error;
  EXPECT_EQ(kept.scale, 1.5);
  EXPECT_EQ(window->Scale(), 2.0f);
  delete window;
}

}  // namespace
