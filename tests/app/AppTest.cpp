// The main window headless: which codes it hands to the editor view, its frame and
// flags, the logo bar's drawing rule, and the session that wires it to the synth and
// the devices.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "AlertCapture.h"
#include "AppDirectory.h"
#include "BitmapBarView.h"
#include "EnvView.h"
#include "InterfaceKit.h"
#include "KvoView.h"
#include "KvoWindow.h"
#include "Session.h"
#include "UnitCircleDocument.h"
#include "engine/Synth.h"

namespace {

uint32 Code(const std::string& s) {
  return uint32(uint8(s[0])) << 24 | uint32(uint8(s[1])) << 16 | uint32(uint8(s[2])) << 8 | uint8(s[3]);
}

std::vector<std::string> ForwardedCodes() {
  std::vector<std::string> codes = {"FRQx", "FRQy", "Fxy_", "FUNL", "FUNS", "SNDL", "SNDS", "SAML",
                                    "SCAL", "SFRQ", "LFx_", "LFy_", "LSx_", "LSy_", "MC_A"};
  for (char d = '0'; d <= '4'; ++d)
    for (const char* g : {"Ax", "Ay", "Cx", "Cy"}) codes.push_back(std::string(g) + d + "_");
  for (char d = '0'; d <= '4'; ++d)
    for (const char* g : {"C0x", "C0y"}) codes.push_back(std::string(g) + d);
  for (int n = 1; n <= 16; ++n) codes.push_back(n < 10 ? "MC_" + std::to_string(n) : "MC" + std::to_string(n));
  for (int n = 1; n <= 20; ++n) codes.push_back(n < 10 ? "VOX" + std::to_string(n) : "VO" + std::to_string(n));
  return codes;
}

TEST(KvoWindowCodes, ForwardsExactlyTheEditorsCodes) {
  const std::vector<std::string> codes = ForwardedCodes();
  EXPECT_EQ(codes.size(), 15u + 20u + 10u + 16u + 20u);
  for (const std::string& c : codes) EXPECT_TRUE(KvoWindow::IsEditorCode(Code(c))) << c;
  // Neighbours of the ranges, the editor's own replies and the device menu's codes
  // do not pass through the window.
  for (const char* c : {"Ax5_", "Cy9_", "Ax0x", "C0x5", "C0z0", "MC_0", "MC17", "MC20", "MC_B", "VOX0", "VO21",
                        "VO09", "VO30", "FRQz", "MIDI", "MidO", "MD00", "MD01", "FSMS", "SMPL", "_QRQ", "Fxy0"})
    EXPECT_FALSE(KvoWindow::IsEditorCode(Code(c))) << c;
}

class KvoWindowTest : public ::testing::Test {
 protected:
  // An empty user's folder of the test's own: the user's default sound, if the
  // machine has one, must not stand in for the shipped one.
  void SetUp() override {
    char pattern[] = "/tmp/kvo-app-user-XXXXXX";
    user_ = mkdtemp(pattern);
    set_user_directory(user_.c_str());
  }
  // Without a running application the creator owns a window: delete it, so the
  // editor view's teardown runs and nothing outlives the test.
  void TearDown() override {
    delete window_;
    set_user_directory(nullptr);
    std::filesystem::remove_all(user_);
  }
  std::string user_;
  AlertCapture alerts_;
  Synth synth_;
  KvoWindow* window_ = nullptr;
};

TEST_F(KvoWindowTest, BuildsTheBarAndTheEditorAndForwardsCommands) {
  window_ = new KvoWindow(BRect(64, 100, 999, 610), synth_);
  EXPECT_STREQ(window_->Title(), "Kvo");
  EXPECT_EQ(window_->Type(), B_TITLED_WINDOW);
  EXPECT_EQ(window_->PulseRate(), 100000);
  // As wide as asked, or wider where the measured sheet needs it.
  KvoView* editor = window_->EditorView();
  ASSERT_NE(editor, nullptr);
  const float width = std::max(935.0f, editor->SheetWidth());
  EXPECT_EQ(window_->Frame(), BRect(64, 100, 64 + width, 610));

  BView* bar = window_->FindView("qd logo");
  ASSERT_EQ(bar, window_->LogoBar());
  EXPECT_EQ(bar->Frame(), BRect(0, -2, width, 45));
  ASSERT_EQ(window_->FindView("KvoView"), editor);
  EXPECT_EQ(editor->Frame(), BRect(0, 41, width, 510));

  // A voice item sends to the window, which hands the code on.
  editor->voicesMenu->ItemAt(2)->Choose();
  window_->DispatchPending();
  EXPECT_EQ(synth_.VoiceLimit(), 3);
  window_->PostMessage(Code("MC_7"));
  window_->PostMessage(Code("MC17"));  // not one of the editor's codes
  window_->DispatchPending();
  EXPECT_EQ(synth_.Channel(), 6);
}

TEST_F(KvoWindowTest, CannotBeZoomedOrResizedVertically) {
  window_ = new KvoWindow(BRect(64, 100, 999, 610), synth_);
  EXPECT_EQ(window_->Flags(), 0x48u);
  float minW, maxW, minH, maxH;
  window_->GetEffectiveSizeLimits(&minW, &maxW, &minH, &maxH);
  EXPECT_EQ(minH, 510);
  EXPECT_EQ(maxH, 510);
  EXPECT_GT(maxW, 935);
}

// The window loads the shipped default sound into its synth's records, and commands
// after it reach the synth.
TEST_F(KvoWindowTest, LoadsTheDefaultSoundIntoTheSynth) {
  set_app_directory(KVO_BINARY_DIR);
  window_ = new KvoWindow(BRect(64, 100, 999, 610), synth_);
  set_app_directory(nullptr);
  window_->DispatchPending();  // the fields the document invoked
  KvoView* editor = window_->EditorView();
  // The shipped default sound was read: its expression replaced the built-in one.
  EXPECT_STRNE(editor->expressionField->Text(), "(5*(x*y*y-y*x*x)-3*(x-y))/((1+x*x+y*y)*(1+x*x+y*y))");
  EXPECT_EQ(float(synth_.Params().ax.one), std::strtof(editor->axFields[0]->Text(), nullptr));
  EXPECT_EQ(synth_.Params().axenv.load(), static_cast<EnvData*>(editor->axEnvView));
  EXPECT_NE(synth_.Function(), dummyfunction) << "the default sound's terrain went into the synth";
  EXPECT_EQ(alerts_.Count(), 0u);
}

// "kvo SOUND.xml": the window starts with that sound in place of the default; one it
// cannot read is named in an alert and the default plays.
TEST_F(KvoWindowTest, StartsWithTheSoundItIsGiven) {
  const std::string sound = user_ + "/circle.xml";
  kvotest::WriteUnitCircleDocument(sound);
  set_app_directory(KVO_BINARY_DIR);
  window_ = new KvoWindow(BRect(64, 100, 999, 610), synth_, sound.c_str());
  window_->DispatchPending();
  KvoView* editor = window_->EditorView();
  EXPECT_STREQ(editor->expressionField->Text(), "x");
  EXPECT_EQ(float(synth_.Params().ax.one), 1.0f);
  EXPECT_EQ(float(synth_.Params().cy0.one), 0.0f);
  EXPECT_EQ(alerts_.Count(), 0u);
  delete window_;

  window_ = new KvoWindow(BRect(64, 100, 999, 610), synth_, (user_ + "/missing.xml").c_str());
  set_app_directory(nullptr);
  window_->DispatchPending();
  ASSERT_EQ(alerts_.Count(), 1u);
  EXPECT_EQ(alerts_.Alerts()[0].text, "missing.xml: could not be read (No such file or directory)");
  EXPECT_STREQ(window_->EditorView()->expressionField->Text(), "0.7*sin(1.5*x)*cos(y)");
}

// The session on a device that cannot open (a JACK server nobody runs): the null
// device stands in, the window alerts once "unable to get the system mixer", the
// synth plays at the running gain with the window's envelopes, and destroying the
// window stops the devices before the envelopes go.
TEST(SessionTest, WithoutASoundServerFallsBackToNullAndAlertsOnce) {
  const std::string server = "kvo-absent-" + std::to_string(getpid());
  setenv("JACK_DEFAULT_SERVER", server.c_str(), 1);
  setenv("JACK_NO_START_SERVER", "1", 1);
  set_app_directory(KVO_BINARY_DIR);
  AlertCapture alerts;
  session_options options;
  options.audio = "jack";
  options.midi = "none";
  Session session(options);
  session.OpenDevices();
  ASSERT_NE(session.Audio(), nullptr);
  EXPECT_STREQ(session.Audio()->Name(), "null");
  EXPECT_TRUE(session.NoMixer());
  EXPECT_EQ(session.synth().Gain(), 0.0f) << "silent until the device runs";

  KvoWindow* window = new KvoWindow(BRect(64, 100, 999, 610), session.synth());
  set_app_directory(nullptr);
  session.Attach(window);
  EXPECT_EQ(alerts.Count(), 0u) << "the alert waits for the device's start";
  session.Start();
  ASSERT_EQ(alerts.Count(), 1u);
  EXPECT_EQ(alerts.Alerts()[0].title, "Error");
  EXPECT_EQ(alerts.Alerts()[0].text, "unable to get the system mixer");
  EXPECT_EQ(session.synth().Gain(), 0.25f);
  KvoView* editor = window->EditorView();
  EXPECT_EQ(session.synth().Params().ayenv.load(), static_cast<EnvData*>(editor->ayEnvView));

  // The null device renders the synth by the clock: a note held on it sounds.
  session.synth().NoteOn(0, 69, 100);
  const auto t0 = std::chrono::steady_clock::now();
  while (session.synth().CountVox() == 0 && std::chrono::steady_clock::now() - t0 < std::chrono::seconds(5))
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(session.synth().CountVox(), 1);
  // Commands still reach the synth.
  BMessage limit(FourCC("VOX4"));
  editor->MessageReceived(&limit);
  EXPECT_EQ(session.synth().VoiceLimit(), 4);

  delete window;
  EXPECT_EQ(session.Audio(), nullptr) << "the devices stop before the window goes";
  EXPECT_EQ(session.Midi(), nullptr);
  EXPECT_EQ(session.synth().Params().ayenv.load(), &session.synth().Envelope(3));
  EXPECT_EQ(alerts.Count(), 1u) << "nothing more on the way out";
  unsetenv("JACK_DEFAULT_SERVER");
  unsetenv("JACK_NO_START_SERVER");
}

// Asked for the null device, the session plays silently without an alert.
TEST(SessionTest, NullChosenIsNoFailure) {
  AlertCapture alerts;
  session_options options;
  options.audio = "null";
  options.midi = "none";
  Session session(options);
  session.OpenDevices();
  EXPECT_FALSE(session.NoMixer());
  set_app_directory(KVO_BINARY_DIR);
  KvoWindow* window = new KvoWindow(BRect(64, 100, 999, 610), session.synth());
  set_app_directory(nullptr);
  session.Attach(window);
  session.Start();
  EXPECT_EQ(session.synth().Gain(), 0.25f);
  ASSERT_NE(session.Midi(), nullptr);
  EXPECT_EQ(window->EditorView()->Midi(), session.Midi());
  EXPECT_EQ(window->EditorView()->deviceMenu->CountItems(), 1) << "\"none\" lists nothing else";
  delete window;
  for (const AlertRecord& a : alerts.Alerts()) ADD_FAILURE() << a.text;
}

BBitmap* Solid(float width, float height, uint8 r, uint8 g, uint8 b) {
  BBitmap* bitmap = new BBitmap(BRect(0, 0, width - 1, height - 1), B_RGB32);
  uint8* bits = static_cast<uint8*>(bitmap->Bits());
  for (int32 i = 0; i + 3 < bitmap->BitsLength(); i += 4) {
    bits[i] = b;
    bits[i + 1] = g;
    bits[i + 2] = r;
    bits[i + 3] = 255;
  }
  return bitmap;
}

rgb_color PixelAt(const BBitmap* bitmap, int x, int y) {
  const uint8* p = static_cast<const uint8*>(bitmap->Bits()) + y * bitmap->BytesPerRow() + x * 4;
  return rgb_color{p[2], p[1], p[0], 255};
}

// The ends keep their widths and the middle fills what lies between, at any width; a
// missing middle leaves the background showing.
TEST(BitmapBarViewTest, EndsKeepTheirWidthAndTheMiddleStretches) {
  struct bar_case {
    float width;
    bool middle;
  };
  for (const bar_case c : {bar_case{300, true}, bar_case{600, true}, bar_case{300, false}}) {
    SCOPED_TRACE(c.width);
    BWindow* window = new BWindow(BRect(0, 0, c.width - 1, 59), "bar", B_TITLED_WINDOW, 0);
    window->TopView()->SetViewColor(255, 255, 255);
    BitmapBarView* bar = new BitmapBarView(Solid(41, 10, 255, 0, 0), c.middle ? Solid(5, 10, 0, 255, 0) : nullptr,
                                           Solid(61, 10, 0, 0, 255), BRect(0, 0, c.width - 1, 47), "qd logo",
                                           B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP, B_WILL_DRAW | B_FRAME_EVENTS);
    window->AddChild(bar);
    BBitmap* shot = RenderWindowToBitmap(window);
    ASSERT_NE(shot, nullptr);
    const int right = int(c.width) - 1;
    const rgb_color red = {255, 0, 0, 255}, green = {0, 255, 0, 255}, blue = {0, 0, 255, 255},
                    white = {255, 255, 255, 255};
    EXPECT_EQ(PixelAt(shot, 2, 20), red);
    EXPECT_EQ(PixelAt(shot, 38, 20), red);
    EXPECT_EQ(PixelAt(shot, 45, 20), c.middle ? green : white);
    EXPECT_EQ(PixelAt(shot, right - 65, 20), c.middle ? green : white);
    EXPECT_EQ(PixelAt(shot, right - 58, 20), blue);
    EXPECT_EQ(PixelAt(shot, right, 46), blue);
    EXPECT_EQ(PixelAt(shot, right / 2, 55), white);  // below the bar
    delete shot;
    delete window;
  }
}

}  // namespace
