// The editor view when the audio set-up fails (a JACK server that is not there): the
// sheet is complete, the alert names the failed step, and the rest keeps working.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "AlertCapture.h"
#include "AudioDevices.h"
#include "EnvView.h"
#include "InterfaceKit.h"
#include "KvoMidiConsumer.h"
#include "KvoToneProducer.h"
#include "KvoView.h"

namespace {

TEST(EditorEngineFailure, SheetCompleteAudioNotStarted) {
  // A server name nobody runs, and no server started on demand.
  const std::string server = "kvo-absent-" + std::to_string(getpid());
  setenv("JACK_DEFAULT_SERVER", server.c_str(), 1);
  setenv("JACK_NO_START_SERVER", "1", 1);
  ASSERT_EQ(SelectAudioDevice("jack"), B_OK);

  AlertCapture alerts;
  BWindow* window = new BWindow(BRect(64, 100, 999, 610), "Kvo", B_TITLED_WINDOW, 0);
  KvoView* view = new KvoView(BRect(0, 41, 935, 510), "KvoView");
  window->AddChild(view);

  ASSERT_EQ(alerts.Count(), 1u);
  EXPECT_EQ(alerts.Alerts()[0].title, "Error");
  EXPECT_EQ(alerts.Alerts()[0].text, "unable to get the system mixer");
  EXPECT_EQ(view->BuildStage(), kBuiltSheet);
  EXPECT_FALSE(view->AudioStarted());
  ASSERT_NE(view->ayEnvView, nullptr);
  ASSERT_NE(view->cy0Fields[4], nullptr);
  ASSERT_NE(view->midiConsumer, nullptr);
  EXPECT_EQ(view->params.ayenv.load(), static_cast<EnvData*>(view->ayEnvView));

  // Commands still reach the consumer; closing shows nothing more.
  BMessage limit(FourCC("VOX4"));
  view->MessageReceived(&limit);
  EXPECT_EQ(view->midiConsumer->VoiceLimit(), 4);
  delete window;  // the teardown after a failed set-up shows nothing more
  EXPECT_EQ(alerts.Count(), 1u);
}

}  // namespace
