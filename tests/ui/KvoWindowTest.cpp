// The main window on the display: its frame and parts, the sound it starts with, the
// logo bar's drawing rule, the "clip" mark, program changes and its shortcuts.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Image.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Menu_Button.H>
#include <FL/Fl_Value_Slider.H>
#include <FL/fl_draw.H>
#include <FL/x.H>
#undef None

#include <algorithm>
#include <cmath>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/UnitCircleDocument.h"
#include "engine/Reclaimer.h"
#include "engine/Synth.h"
#include "presets/Playing.h"
#include "sys/Folders.h"
#include "ui/Alert.h"
#include "ui/FilePanel.h"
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
  EXPECT_STREQ(window_->label(), "default - Kvo");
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

// At scale 2 the window is the window at 1 twice as large: the frame, the bar and its
// mark, the volume, the sheet. The "scale" menu marks the scale shown; another choice
// goes to the owner and waits for the next start, saying so.
TEST_F(KvoWindowTest, AtScaleTwoEverythingIsTwiceAsLargeAndTheMenuKeepsTheChoice) {
  window_ = new KvoWindow(host_, std::string(), 2.0f);
  KvoView* sheet = window_->EditorView();
  EXPECT_EQ(window_->Scale(), 2.0f);
  EXPECT_EQ(sheet->Scale(), 2.0f);
  EXPECT_EQ(DialogScale(), 2.0f) << "its alerts and file panels too";
  const int width = std::max(2 * 936, sheet->SheetWidth());
  EXPECT_EQ(window_->w(), width);
  EXPECT_EQ(window_->h(), 2 * 535);
  LogoBar* bar = window_->Logo();
  EXPECT_EQ(bar->y(), 2 * -2);
  EXPECT_EQ(bar->h(), 2 * 48);
  EXPECT_EQ(sheet->y(), 2 * 41);
  EXPECT_EQ(sheet->h(), 2 * 535 - 2 * 41);
  EXPECT_EQ(bar->ClipWidth(), 2 * LogoBar::kClipWidth);
  EXPECT_EQ(bar->ClipHeight(), 2 * LogoBar::kClipHeight);
  Fl_Value_Slider* volume = window_->VolumeControl();
  EXPECT_EQ(volume->w(), 2 * KvoWindow::kVolumeWidth);
  EXPECT_EQ(volume->y(), bar->y() + 2 * LogoBar::kClipTop);
  EXPECT_GT(volume->x(), bar->ClipX() + bar->ClipWidth());
  window_->show();
  Fl::wait(0.1);
  // The menu: the scale shown marked, its label and then the choice.
  Fl_Menu_Button* menu = window_->ScaleMenu();
  ASSERT_NE(menu, nullptr);
  EXPECT_GT(menu->x(), volume->x() + volume->w());
  EXPECT_LE(menu->x() + menu->w(), window_->w());
  EXPECT_STREQ(menu->label(), "scale 200%");
  std::vector<float> chosen;
  window_->scaleChosen = [&](float s) { chosen.push_back(s); };
  int index = -1;
  for (int i = 0; i < menu->size(); ++i) {
    if (menu->menu()[i].text && std::string(menu->menu()[i].text) == "150%") index = i;
    if (menu->menu()[i].text && std::string(menu->menu()[i].text) == "200%") {
      EXPECT_TRUE(menu->menu()[i].value());
    }
  }
  ASSERT_GE(index, 0);
  menu->value(index);
  menu->picked(&menu->menu()[index]);
  EXPECT_EQ(chosen, std::vector<float>{1.5f});
  EXPECT_EQ(window_->ScaleChoice(), 1.5f);
  EXPECT_STREQ(menu->label(), "scale 150% (next start)");
  EXPECT_TRUE(menu->menu()[index].value());
  EXPECT_EQ(window_->Scale(), 2.0f) << "the window shown keeps its scale";
  // Back to the scale shown: nothing waits.
  window_->ShowScaleChoice(2.0f);
  EXPECT_STREQ(menu->label(), "scale 200%");
  EXPECT_FALSE(menu->menu()[index].value());
  EXPECT_TRUE(alerts_.texts.empty());
}

// A scale the window cannot use is taken as 1.
TEST_F(KvoWindowTest, AScaleOutOfRangeIsOne) {
  for (float s : {0.5f, 4.0f, float(NAN)}) {
    delete window_;
    window_ = new KvoWindow(host_, std::string(), s);
    EXPECT_EQ(window_->Scale(), 1.0f) << s;
    EXPECT_EQ(window_->h(), 535) << s;
  }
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
  // At scale 2 the ends are twice as wide, and so is the "clip" mark.
  LogoBar bar(0, 0, 600, 96, Solid(41, 10, 255, 0, 0), Solid(5, 10, 0, 255, 0), Solid(61, 10, 0, 0, 255));
  bar.SetScale(2);
  bar.SetClipShown(true);
  const std::vector<uchar> shot = DrawBar(bar, 600);
  EXPECT_EQ(At(shot, 600, 80, 20), red);
  EXPECT_EQ(At(shot, 600, 84, 20), green);
  EXPECT_EQ(At(shot, 600, 599 - 118, 20), blue);
  EXPECT_EQ(At(shot, 600, 599 - 124, 20), green);
  const rgb clip{160, 0, 0};
  EXPECT_EQ(At(shot, 600, bar.ClipX() + 1, 2 * LogoBar::kClipTop + 1), clip);
  // Its last column, in the last row the picture holds.
  EXPECT_EQ(At(shot, 600, bar.ClipX() + 2 * LogoBar::kClipWidth - 1, 59), clip);
  EXPECT_EQ(At(shot, 600, bar.ClipX() + 2 * LogoBar::kClipWidth, 59), green);
  EXPECT_EQ(bar.ClipX(), 599 / 2 - LogoBar::kClipWidth);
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

// What an edit retired is released on the pulse once no render can see it: the last
// replaced add-on is not kept mapped until the next edit.
TEST_F(KvoWindowTest, ThePulseReleasesWhatNoRenderCanSeeAnyMore) {
  window_ = new KvoWindow(host_);
  float out[512];
  for (int i = 0; i < 8; ++i) synth_.Render(out, 512);  // past any cross-fade from the sound installed
  bool released = false;
  kvo::Retire([&released] { released = true; });
  synth_.Render(out, 512);  // the audio thread passes, holding nothing from before
  EXPECT_FALSE(released);
  window_->Pulse();
  EXPECT_TRUE(released);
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

// An edit committed in a field, as Enter does.
void Edit(KvoView* sheet, preset_field field, const char* text) {
  Fl_Input* input = sheet->Field(field);
  input->value(text);
  input->do_callback();  // what typing does: the field is marked changed
  Fl::e_keysym = FL_Enter;
  input->handle(FL_KEYBOARD);
}

// The title names the sound and marks unsaved changes; undo back to the saved state
// clears the mark, and undo stops at the sound the program started with.
TEST_F(KvoWindowTest, TheTitleNamesTheSoundAndMarksUnsavedChanges) {
  const std::string sound = user_ + "/circle.xml";
  kvotest::WriteUnitCircleDocument(sound);
  window_ = new KvoWindow(host_, sound);
  KvoView* sheet = window_->EditorView();
  EXPECT_EQ(window_->Title(), "circle - Kvo");
  EXPECT_FALSE(sheet->Undo()) << "nothing before the start sound";
  Edit(sheet, kFxField, "2");
  window_->Pulse();
  EXPECT_EQ(window_->Title(), "*circle - Kvo");
  EXPECT_STREQ(window_->label(), "*circle - Kvo");
  EXPECT_TRUE(sheet->Undo());
  window_->Pulse();
  EXPECT_EQ(window_->Title(), "circle - Kvo");
  EXPECT_FALSE(sheet->Undo());
  EXPECT_EQ(sheet->FieldText(kFxField), BString("1"));
  sheet->Redo();
  fs::create_directories(user_ + "/sounds");
  ASSERT_TRUE(sheet->SaveSoundFile(user_ + "/sounds/mine.xml"));
  window_->Pulse();
  EXPECT_EQ(window_->Title(), "mine - Kvo");
}

// Closing with unsaved changes asks; Cancel keeps the window, Save writes the user's
// file in place (a shipped sound through the save panel), Discard closes.
TEST_F(KvoWindowTest, ClosingWithUnsavedChangesAsksToSaveDiscardOrCancel) {
  fs::create_directories(user_ + "/sounds");
  const std::string mine = user_ + "/sounds/mine.xml";
  kvotest::WriteUnitCircleDocument(mine);
  std::vector<alert_record> asked;
  int answer = 0;
  SetAlertResponder([&](const alert_record& a) {
    asked.push_back(a);
    return answer;
  });
  const struct {
    int answer;
    bool closes;
    const char* saved;  // fx in the file afterwards
  } cases[] = {{0, false, "<fx>1</fx>"}, {2, true, "<fx>2</fx>"}, {1, true, "<fx>1</fx>"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    kvotest::WriteUnitCircleDocument(mine);
    window_ = new KvoWindow(host_, mine);
    window_->show();
    EXPECT_TRUE(window_->RequestClose()) << "nothing to save: it closes at once";
    window_->show();
    Edit(window_->EditorView(), kFxField, "2");
    asked.clear();
    answer = c.answer;
    EXPECT_EQ(window_->RequestClose(), c.closes);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, "Save the changes to mine.xml before closing?");
    EXPECT_EQ(asked[0].buttons, (std::vector<std::string>{"Cancel", "Discard", "Save"}));
    EXPECT_EQ(window_->shown() != 0, !c.closes);
    std::ifstream in(mine);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(text.find(c.saved), std::string::npos) << text;
    delete window_;
    window_ = nullptr;
  }

  // The shipped default goes through the panel; a cancelled panel keeps the window.
  window_ = new KvoWindow(host_);
  window_->show();
  Edit(window_->EditorView(), kFxField, "2");
  std::vector<panel_request> panels;
  SetPanelResponder([&](const panel_request& r) {
    panels.push_back(r);
    return std::string();
  });
  answer = 2;
  EXPECT_FALSE(window_->RequestClose());
  ASSERT_EQ(panels.size(), 1u);
  EXPECT_EQ(panels[0].title, "Save Sound");
  EXPECT_TRUE(window_->shown());
  SetPanelResponder({});
  SetAlertResponder(nullptr);
}

// The volume stands right of the "clip" mark, shows a level without sending it, and
// sends the player's moves, the end of a move marked.
TEST_F(KvoWindowTest, TheVolumeStandsBesideTheClipMark) {
  window_ = new KvoWindow(host_);
  Fl_Value_Slider* volume = window_->VolumeControl();
  ASSERT_NE(volume, nullptr);
  LogoBar* bar = window_->Logo();
  EXPECT_GT(volume->x(), bar->ClipX() + LogoBar::kClipWidth);
  EXPECT_EQ(volume->y(), KvoWindow::kBarTop + LogoBar::kClipTop);
  EXPECT_EQ(volume->minimum(), -60.0);
  EXPECT_EQ(volume->maximum(), 12.0);
  std::vector<std::pair<double, bool>> moves;
  window_->volumeChanged = [&](double db, bool done) { moves.push_back({db, done}); };
  window_->SetVolume(-6.2);
  EXPECT_EQ(window_->Volume(), -6.0) << "in steps of 0.5";
  window_->SetVolume(40);
  EXPECT_EQ(window_->Volume(), 12.0);
  EXPECT_TRUE(moves.empty());
  // Wider: the control keeps its size beside the mark, which stays centred.
  window_->size(window_->w() + 200, window_->h());
  EXPECT_EQ(volume->w(), KvoWindow::kVolumeWidth);
  EXPECT_GT(volume->x(), bar->ClipX() + LogoBar::kClipWidth);
  // A key moves it and ends the move.
  window_->show();
  volume->take_focus();
  Fl::e_keysym = FL_Left;
  Fl::e_state = 0;
  volume->handle(FL_KEYBOARD);
  ASSERT_FALSE(moves.empty());
  EXPECT_EQ(moves.back().first, 11.5);
  EXPECT_TRUE(moves.back().second);
}

}  // namespace
