// The main window headless: which codes it hands to the editor view, its frame and
// flags, and the logo bar's drawing rule.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AlertCapture.h"
#include "AppDirectory.h"
#include "AudioDevices.h"
#include "BitmapBarView.h"
#include "InterfaceKit.h"
#include "KvoMidiConsumer.h"
#include "KvoView.h"
#include "KvoWindow.h"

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
  static void SetUpTestSuite() { SelectAudioDevice("null"); }
  // Without a running application the creator owns a window: delete it, so the
  // editor view's teardown runs and nothing outlives the test.
  void TearDown() override { delete window_; }
  AlertCapture alerts_;
  KvoWindow* window_ = nullptr;
};

TEST_F(KvoWindowTest, BuildsTheBarAndTheEditorAndForwardsCommands) {
  window_ = new KvoWindow(BRect(64, 100, 999, 610));
  EXPECT_STREQ(window_->Title(), "Kvo");
  EXPECT_EQ(window_->Type(), B_TITLED_WINDOW);
  EXPECT_EQ(window_->PulseRate(), 100000);
  EXPECT_EQ(window_->Frame(), BRect(64, 100, 999, 610));

  BView* bar = window_->FindView("qd logo");
  ASSERT_EQ(bar, window_->LogoBar());
  EXPECT_EQ(bar->Frame(), BRect(0, -2, 935, 45));
  KvoView* editor = window_->EditorView();
  ASSERT_EQ(window_->FindView("KvoView"), editor);
  EXPECT_EQ(editor->Frame(), BRect(0, 41, 935, 510));

  // A voice item sends to the window, which hands the code on.
  editor->voicesMenu->ItemAt(2)->Choose();
  window_->DispatchPending();
  EXPECT_EQ(editor->midiConsumer->VoiceLimit(), 3);
  window_->PostMessage(Code("MC_7"));
  window_->PostMessage(Code("MC17"));  // not one of the editor's codes
  window_->DispatchPending();
  EXPECT_EQ(editor->midiConsumer->Channel(), 6);
}

TEST_F(KvoWindowTest, CannotBeZoomedOrResizedVertically) {
  window_ = new KvoWindow(BRect(64, 100, 999, 610));
  EXPECT_EQ(window_->Flags(), 0x48u);
  float minW, maxW, minH, maxH;
  window_->GetEffectiveSizeLimits(&minW, &maxW, &minH, &maxH);
  EXPECT_EQ(minH, 510);
  EXPECT_EQ(maxH, 510);
  EXPECT_GT(maxW, 935);
}

// Without a MIDI roster the editor ends its construction early; loading the shipped
// default sound and later commands must skip what was not built.
TEST_F(KvoWindowTest, EarlyEndedEditorSurvivesTheDefaultSoundAndCommands) {
  set_app_directory(KVO_BINARY_DIR);
  KvoView::SetMidiRosterLookup([]() -> BMidiRoster* { return nullptr; });
  window_ = new KvoWindow(BRect(64, 100, 999, 610));
  KvoView::SetMidiRosterLookup(nullptr);
  set_app_directory(nullptr);
  ASSERT_GE(alerts_.Count(), 1u);
  EXPECT_EQ(alerts_.Alerts()[0].text, "Where is the MIDI roster?!?");
  KvoView* editor = window_->EditorView();
  EXPECT_EQ(editor->BuildStage(), kBuiltControls);
  // The shipped default sound was read: its expression replaced the built-in one.
  EXPECT_STRNE(editor->expressionField->Text(), "(5*(x*y*y-y*x*x)-3*(x-y))/((1+x*x+y*y)*(1+x*x+y*y))");
  for (const char* code : {"Cx0_", "Ay4_", "C0y2", "FRQx", "VOX2", "MC_3", "SCAL", "SFRQ", "LFx_"})
    window_->PostMessage(Code(code));
  window_->DispatchPending();
  BBitmap* shot = RenderWindowToBitmap(window_);
  EXPECT_NE(shot, nullptr);
  delete shot;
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
