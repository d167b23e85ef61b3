// The main window on the display: its frame and parts, the sound it starts with, the
// logo bar's drawing rule, the "clip" mark, program changes and its shortcuts.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Image.H>
#include <FL/fl_draw.H>
#include <FL/x.H>
#undef None

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/UnitCircleDocument.h"
#include "engine/Synth.h"
#include "presets/Playing.h"
#include "sys/Folders.h"
#include "ui/Alert.h"
#include "ui/KeyboardWindow.h"
#include "ui/KvoView.h"
#include "ui/WindowSynth.h"
#include "ui/KvoWindow.h"
#include "ui/LogoBar.h"

namespace {

namespace fs = std::filesystem;

// Every alert of the test, answered with its first button.
struct Alerts {
  Alerts() {
    SetAlertResponder([this](const alert_record& a) {
      texts.push_back(a.text);
      return 0;
    });
  }
  ~Alerts() { SetAlertResponder(nullptr); }
  std::vector<std::string> texts;
};

class KvoWindowTest : public ::testing::Test {
 protected:
  // An empty user's folder of the test's own: the user's default sound, if the
  // machine has one, must not stand in for the shipped one.
  void SetUp() override {
    fl_open_display();
    char pattern[] = "/tmp/kvo-window-user-XXXXXX";
    user_ = mkdtemp(pattern);
    SetUserDirectory(user_);
    SetAppDirectory(KVO_BINARY_DIR);
  }
  void TearDown() override {
    delete window_;
    SetUserDirectory("");
    SetAppDirectory("");
    fs::remove_all(user_);
  }
  std::string user_;
  Alerts alerts_;
  Synth synth_;
  WindowSynth host_{synth_};  // what the window edits
  KvoWindow* window_ = nullptr;
};

TEST_F(KvoWindowTest, HasTheFrameTheBarAndTheSheetOfToday) {
  window_ = new KvoWindow(host_);
  EXPECT_STREQ(window_->label(), "Kvo");
  KvoView* sheet = window_->EditorView();
  ASSERT_NE(sheet, nullptr);
  // As wide as the frame (64..999), or wider where the measured sheet needs it.
  const int width = std::max(936, sheet->SheetWidth());
  EXPECT_EQ(window_->x(), 64);
  EXPECT_EQ(window_->y(), 100);
  EXPECT_EQ(window_->w(), width);
  EXPECT_EQ(window_->h(), 535);
  LogoBar* bar = window_->Logo();
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(window_->child(0), bar) << "the sheet is drawn over the bar's lowest rows";
  EXPECT_EQ(window_->child(1), sheet);
  EXPECT_EQ(bar->x(), 0);
  EXPECT_EQ(bar->y(), -2);
  EXPECT_EQ(bar->w(), width);
  EXPECT_EQ(bar->h(), 48);
  EXPECT_EQ(sheet->x(), 0);
  EXPECT_EQ(sheet->y(), 41);
  EXPECT_EQ(sheet->w(), width);
  EXPECT_EQ(sheet->h(), 494);
  // The shipped end logos; there is no middle picture, so the bar shows none.
  EXPECT_TRUE(bar->HasImage(0));
  EXPECT_EQ(bar->HasImage(1), fs::exists(fs::path(KVO_BINARY_DIR) / "images" / LogoBar::kMiddleImage));
  EXPECT_TRUE(bar->HasImage(2));

  // Widened, the bar and the sheet follow; the height never changes.
  window_->size(width + 200, 535);
  EXPECT_EQ(bar->w(), width + 200);
  EXPECT_EQ(sheet->w(), width + 200);
  EXPECT_EQ(sheet->h(), 494);
  EXPECT_EQ(window_->resizable(), sheet);
  EXPECT_TRUE(alerts_.texts.empty());
}

// "kvo SOUND.xml": the window starts with that sound in place of the default; one it
// cannot read is named in an alert and the default plays.
TEST_F(KvoWindowTest, StartsWithTheSoundItIsGivenOrTheDefault) {
  const std::string sound = user_ + "/circle.xml";
  kvotest::WriteUnitCircleDocument(sound);
  window_ = new KvoWindow(host_, sound);
  EXPECT_EQ(window_->EditorView()->FieldText(kExpressionField), BString("x"));
  EXPECT_EQ(float(synth_.Params().ax.one), 1.0f);
  EXPECT_TRUE(alerts_.texts.empty());
  delete window_;
  window_ = nullptr;

  window_ = new KvoWindow(host_, user_ + "/missing.xml");
  ASSERT_EQ(alerts_.texts.size(), 1u);
  EXPECT_EQ(alerts_.texts[0], "missing.xml: could not be read (No such file or directory)");
  EXPECT_EQ(window_->EditorView()->FieldText(kExpressionField), BString("0.7*sin(1.5*x)*cos(y)"))
      << "the shipped default sound";
}

// A solid image of w x h pixels.
std::unique_ptr<Fl_RGB_Image> Solid(int w, int h, uchar r, uchar g, uchar b) {
  uchar* data = new uchar[size_t(w) * size_t(h) * 3];
  for (int i = 0; i < w * h; ++i) {
    data[3 * i] = r;
    data[3 * i + 1] = g;
    data[3 * i + 2] = b;
  }
  auto image = std::make_unique<Fl_RGB_Image>(data, w, h, 3);
  image->alloc_array = 1;
  return image;
}

struct rgb {
  int r, g, b;
  bool operator==(const rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};
std::ostream& operator<<(std::ostream& out, const rgb& c) { return out << c.r << "," << c.g << "," << c.b; }

// The bar drawn over white into an off-screen image of width x 60.
std::vector<uchar> DrawBar(LogoBar& bar, int width) {
  Fl_Offscreen offscreen = fl_create_offscreen(width, 60);
  fl_begin_offscreen(offscreen);
  fl_color(FL_WHITE);
  fl_rectf(0, 0, width, 60);
  bar.draw();
  uchar* pixels = fl_read_image(nullptr, 0, 0, width, 60);
  fl_end_offscreen();
  fl_delete_offscreen(offscreen);
  std::vector<uchar> out(pixels, pixels + size_t(width) * 60 * 3);
  delete[] pixels;
  return out;
}

rgb At(const std::vector<uchar>& p, int width, int x, int y) {
  const size_t i = (size_t(y) * size_t(width) + size_t(x)) * 3;
  return {p[i], p[i + 1], p[i + 2]};
}

// The ends keep their widths and the middle fills what lies between, at any width; a
// missing middle leaves what lies below showing.
TEST(LogoBarTest, EndsKeepTheirWidthAndTheMiddleStretches) {
  fl_open_display();
  struct bar_case {
    int width;
    bool middle;
  };
  const rgb red{255, 0, 0}, green{0, 255, 0}, blue{0, 0, 255}, white{255, 255, 255};
  for (const bar_case c : {bar_case{300, true}, bar_case{600, true}, bar_case{300, false}}) {
    SCOPED_TRACE(std::to_string(c.width) + (c.middle ? " with middle" : " without middle"));
    LogoBar bar(0, 0, c.width, 48, Solid(41, 10, 255, 0, 0), c.middle ? Solid(5, 10, 0, 255, 0) : nullptr,
                Solid(61, 10, 0, 0, 255));
    const std::vector<uchar> shot = DrawBar(bar, c.width);
    const int right = c.width - 1;
    EXPECT_EQ(At(shot, c.width, 2, 20), red);
    EXPECT_EQ(At(shot, c.width, 38, 20), red);
    EXPECT_EQ(At(shot, c.width, 45, 20), c.middle ? green : white);
    EXPECT_EQ(At(shot, c.width, right - 65, 20), c.middle ? green : white);
    EXPECT_EQ(At(shot, c.width, right - 58, 20), blue);
    EXPECT_EQ(At(shot, c.width, right, 46), blue);
    EXPECT_EQ(At(shot, c.width, right / 2, 55), white) << "below the bar";
  }
}

// Shown, the mark is a red box with white writing at the bar's centre; hidden, the
// bar is as before.
TEST(LogoBarTest, TheClipMarkIsDrawnOnlyWhileShown) {
  fl_open_display();
  LogoBar bar(0, 0, 300, 48, nullptr, nullptr, nullptr);
  const int cx = bar.ClipX() + LogoBar::kClipWidth / 2;
  EXPECT_EQ(At(DrawBar(bar, 300), 300, bar.ClipX() + 1, LogoBar::kClipTop + 1), (rgb{255, 255, 255}));
  bar.SetClipShown(true);
  const std::vector<uchar> shot = DrawBar(bar, 300);
  EXPECT_EQ(At(shot, 300, bar.ClipX() + 1, LogoBar::kClipTop + 1), (rgb{160, 0, 0}));
  int light = 0;
  for (int x = bar.ClipX(); x < bar.ClipX() + LogoBar::kClipWidth; ++x)
    for (int y = LogoBar::kClipTop; y < LogoBar::kClipTop + LogoBar::kClipHeight; ++y)
      light += At(shot, 300, x, y).g > 128;
  EXPECT_GT(light, 10) << "the word in white";
  EXPECT_LT(std::abs(cx - 150), 2);
  bar.SetClipShown(false);
  EXPECT_EQ(At(DrawBar(bar, 300), 300, bar.ClipX() + 1, LogoBar::kClipTop + 1), (rgb{255, 255, 255}));
}

float Loud(float x, float) { return 50 * x; }

// For a second after the limiter clamped, the pulse shows "clip"; then it goes.
TEST_F(KvoWindowTest, ThePulseShowsClipForASecondAfterTheLimiterClamped) {
  const std::string sound = user_ + "/circle.xml";
  kvotest::WriteUnitCircleDocument(sound);
  window_ = new KvoWindow(host_, sound);
  window_->Pulse();
  EXPECT_FALSE(window_->ClipShown());
  synth_.SetFunction(Loud);
  synth_.SetGain(1);
  synth_.SetLimiter(true);
  synth_.NoteOn(0, 69, 127);
  float out[512];
  for (int i = 0; i < 8 && synth_.ClippedRenders() == 0; ++i) synth_.Render(out, 512);
  ASSERT_GT(synth_.ClippedRenders(), 0u);
  window_->Pulse();
  EXPECT_TRUE(window_->ClipShown());
  window_->Pulse();
  EXPECT_TRUE(window_->ClipShown()) << "no new clamp, but the second is not over";
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  window_->Pulse();
  EXPECT_FALSE(window_->ClipShown());
}

std::string ExpressionOf(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  const std::string s = text.str();
  const size_t a = s.find("<expression>"), b = s.find("</expression>");
  return a == std::string::npos || b == std::string::npos ? std::string() : s.substr(a + 12, b - a - 12);
}

// Program n loads the n-th shipped sound on the pulse, once per change; one from
// before the window is not the player's; a program without a sound changes nothing.
TEST_F(KvoWindowTest, AProgramChangeLoadsTheSoundOfItsNumberOnce) {
  ASSERT_TRUE(synth_.ProgramChange(0, 1));  // before the window
  window_ = new KvoWindow(host_);
  KvoView* sheet = window_->EditorView();
  EXPECT_FALSE(window_->PollProgramChange());
  const std::vector<std::string> sounds = ProgramSounds(KVO_BINARY_DIR);
  int program = -1;
  for (size_t n = 0; n < sounds.size() && program < 0; ++n)
    if (!ExpressionOf(sounds[n]).empty() &&
        BString(ExpressionOf(sounds[n]).c_str()) != sheet->FieldText(kExpressionField))
      program = int(n);
  ASSERT_GE(program, 0);
  ASSERT_TRUE(synth_.ProgramChange(0, uint8_t(program)));
  window_->Pulse();
  EXPECT_EQ(sheet->FieldText(kExpressionField), BString(ExpressionOf(sounds[size_t(program)]).c_str()));
  EXPECT_FALSE(window_->PollProgramChange()) << "each change once";

  const BString before = sheet->FieldText(kExpressionField);
  testing::internal::CaptureStderr();
  ASSERT_TRUE(synth_.ProgramChange(0, 127));
  EXPECT_FALSE(window_->PollProgramChange());
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("program 127"), std::string::npos) << err;
  EXPECT_EQ(sheet->FieldText(kExpressionField), before);
  EXPECT_TRUE(alerts_.texts.empty());
}

// Once the user's sounds/ holds sounds, program n is the n-th of them, as in --no-gui
// and kvo-render.
TEST_F(KvoWindowTest, AProgramChangePlaysTheUsersSounds) {
  fs::create_directories(user_ + "/sounds");
  const std::string mine = user_ + "/sounds/mine.xml";
  std::ofstream(mine) << "<kvosound><kvofunction><expression>0.5*x*y</expression></kvofunction></kvosound>\n";
  window_ = new KvoWindow(host_);
  ASSERT_TRUE(synth_.ProgramChange(0, 0));
  window_->Pulse();
  EXPECT_EQ(window_->EditorView()->FieldText(kExpressionField), BString("0.5*x*y"));
}

TEST(KvoWindowShortcuts, KeysAndTheirCommands) {
  struct key_case {
    int key, state;
    Command code;
    bool quit;
  };
  const key_case cases[] = {
      {'s', FL_CTRL, Command::SaveSound, false},
      {'o', FL_CTRL, Command::LoadSound, false},
      {'e', FL_CTRL, Command::Export, false},
      {'z', FL_CTRL, Command::Undo, false},
      {'z', FL_CTRL | FL_SHIFT, Command::Redo, false},
      {'q', FL_CTRL, Command::None, true},
      {FL_Escape, 0, Command::Panic, false},
      {FL_F + 2, 0, Command::Keyboard, false},
      // Not shortcuts: plain letters go to the fields, other modifiers are the desktop's.
      {'s', 0, Command::None, false},
      {'z', 0, Command::None, false},
      {'s', FL_CTRL | FL_ALT, Command::None, false},
      {'q', FL_CTRL | FL_META, Command::None, false},
      {'s', FL_CTRL | FL_SHIFT, Command::None, false},
      {FL_Escape, FL_CTRL, Command::None, false},
      {FL_Escape, FL_SHIFT, Command::None, false},
      {'x', FL_CTRL, Command::None, false},
  };
  for (const key_case& c : cases) {
    SCOPED_TRACE(std::to_string(c.key) + " state " + std::to_string(c.state));
    bool quit = true;
    EXPECT_EQ(KvoWindow::ShortcutCommand(c.key, c.state, &quit), c.code);
    EXPECT_EQ(quit, c.quit);
  }
}

// Escape ends every held note, as the panic item does; F2 shows and hides the
// computer keyboard; Ctrl+Q hides the window, which ends the loop.
TEST_F(KvoWindowTest, ShortcutsReachTheSynthAndTheWindow) {
  window_ = new KvoWindow(host_);
  synth_.SetVoiceLimit(kMaxVoices);
  float out[256];
  synth_.NoteOn(0, 60, 100);
  synth_.NoteOn(0, 64, 100);
  synth_.Render(out, 256);
  ASSERT_EQ(synth_.CountVox(), 2);
  Fl::e_keysym = FL_Escape;
  Fl::e_state = 0;
  EXPECT_TRUE(window_->HandleShortcut());
  synth_.Render(out, 256);
  EXPECT_EQ(synth_.CountVox(), 0);

  Fl::e_keysym = FL_F + 2;
  EXPECT_TRUE(window_->HandleShortcut());
  ASSERT_NE(window_->Keyboard(), nullptr);
  EXPECT_TRUE(window_->Keyboard()->shown());
  EXPECT_TRUE(window_->HandleShortcut());
  EXPECT_FALSE(window_->Keyboard()->visible());

  window_->show();
  Fl::e_keysym = 'q';
  Fl::e_state = FL_CTRL;
  EXPECT_TRUE(window_->HandleShortcut());
  EXPECT_FALSE(window_->shown());
  Fl::e_keysym = 'a';
  EXPECT_FALSE(window_->HandleShortcut()) << "Ctrl+A belongs to the field";
  Fl::e_state = 0;
}

}  // namespace
