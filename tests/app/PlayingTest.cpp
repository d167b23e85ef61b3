// Playing without MIDI gear and a player's choices, in the main window headless: the
// computer keyboard's keys and clicks sound the notes they stand for through the
// synth's MIDI path, a program change loads the sound its number selects, and the
// "tuning" menu lists the scales of tunings/, tunes the synth with the one chosen and
// keeps the old tuning when a file is malformed, and a sound's bend range goes to the
// synth and back into the saved sound.
#include <gtest/gtest.h>

#include <FL/Fl.H>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "AlertCapture.h"
#include "AppDirectory.h"
#include "InterfaceKit.h"
#include "KeyboardWindow.h"
#include "KvoView.h"
#include "KvoWindow.h"
#include "MXDocument.h"
#include "Playing.h"
#include "UnitCircleDocument.h"
#include "engine/Synth.h"
#include "io/midi/MidiInput.h"

namespace {

namespace fs = std::filesystem;

const BRect kFrame(64, 100, 999, 610);

// The frequencies of the voices that sound and are not released, in slot order.
std::vector<float> HeldFrequencies(const Synth& synth) {
  std::vector<float> f;
  for (int i = 0; i < kVoiceSlots; ++i) {
    const voice& v = synth.Voices()[i];
    if (v.active.load() && !v.released.load()) f.push_back(v.freq.load());
  }
  std::sort(f.begin(), f.end());
  return f;
}

std::vector<float> Frequencies(std::initializer_list<int> notes) {
  std::vector<float> f;
  for (int n : notes) f.push_back(EqualTemperedFrequency(n));
  std::sort(f.begin(), f.end());
  return f;
}

// A MIDI service that is running (its thread would post into the synth).
class RunningMidi : public MidiInput {
 public:
  const char* Name() const override { return "alsa"; }
  std::vector<midi_source> Sources() override { return {}; }
  bool Connect(const std::string&) override { return true; }
  bool Disconnect(const std::string&) override { return true; }
  void SetSourcesChanged(std::function<void()>) override {}
};

class PlayingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kvo-playing-XXXXXX";
    folder_ = mkdtemp(pattern);
    set_user_directory((folder_ + "/user").c_str());
    synth_.SetVoiceLimit(kMaxVoices);
  }
  void TearDown() override {
    delete keyboard_;
    delete window_;
    set_user_directory(nullptr);
    set_app_directory(nullptr);
    fs::remove_all(folder_);
  }
  void MakeWindow(const std::string& appDirectory = KVO_BINARY_DIR) {
    set_app_directory(appDirectory.c_str());
    window_ = new KvoWindow(kFrame, synth_);
    window_->DispatchPending();
  }
  // The keyboard's window as the main window makes it, its notes into the synth.
  void MakeKeyboard() {
    keyboard_ = new KeyboardWindow([this](bool on, int note) { window_->PlayKeyboardNote(on, note); });
  }
  // What the window system would deliver to the keyboard's window.
  int Key(int event, int key) {
    Fl::e_keysym = key;
    Fl::e_state = 0;
    return keyboard_->handle(event);
  }
  int Mouse(int event, int x, int y) {
    Fl::e_x = x;
    Fl::e_y = y;
    return keyboard_->handle(event);
  }
  // One period of the synth, as its audio thread would render it.
  void Render() {
    float out[256];
    synth_.Render(out, 256);
  }
  void Write(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << text;
  }

  std::string folder_;
  AlertCapture alerts_;
  Synth synth_;
  KvoWindow* window_ = nullptr;
  KeyboardWindow* keyboard_ = nullptr;
};

TEST(KeyboardKeys, TwoOctavesFromZAndQ) {
  const char lower[] = "zsxdcvgbhnjm";
  const char upper[] = "q2w3er5t6y7u";
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(KeyboardWindow::KeyIndex(lower[i]), i) << lower[i];
    EXPECT_EQ(KeyboardWindow::KeyIndex(upper[i]), 12 + i) << upper[i];
  }
  for (int key : std::vector<int>{'a', 'f', 'k', 'l', '1', '4', '8', 'i', 'o', 'p', ' ', 'Z', FL_Left, FL_F + 2, 0, -1})
    EXPECT_EQ(KeyboardWindow::KeyIndex(key), -1) << key;
}

// Every key plays its note on channel 1 at velocity 100 and ends it on key-up; a
// key's repeats start nothing more; the arrows move both octaves, within 0..127.
TEST_F(PlayingTest, TheComputerKeysPlayTheirNotesThroughTheMidiPath) {
  MakeWindow();
  MakeKeyboard();
  const char keys[] = "zsxdcvgbhnjmq2w3er5t6y7u";
  for (int i = 0; i < KeyboardWindow::kKeys; ++i) {
    SCOPED_TRACE(std::string(1, keys[i]));
    EXPECT_EQ(Key(FL_KEYDOWN, keys[i]), 1);
    Key(FL_KEYDOWN, keys[i]);  // the key's auto-repeat
    Render();
    EXPECT_EQ(HeldFrequencies(synth_), Frequencies({48 + i}));
    EXPECT_EQ(Key(FL_KEYUP, keys[i]), 1);
    Render();
    EXPECT_TRUE(HeldFrequencies(synth_).empty());
    synth_.Panic();
    Render();
  }
  // The velocity and channel are MIDI's: channel 1 only when the synth listens to it.
  Key(FL_KEYDOWN, 'y');
  Render();
  bool found = false;
  for (int i = 0; i < kVoiceSlots; ++i)
    if (synth_.Voices()[i].active.load() && !synth_.Voices()[i].released.load()) {
      EXPECT_EQ(synth_.Voices()[i].channel.load(), 0);
      EXPECT_FLOAT_EQ(synth_.Voices()[i].velocity.load(), 100.0f / 127.0f);
      found = true;
    }
  EXPECT_TRUE(found);
  // Up an octave while y is held: y's note ends on its key-up, the new y is an octave up.
  EXPECT_EQ(Key(FL_KEYDOWN, FL_Up), 1);
  EXPECT_EQ(keyboard_->LowestNote(), 60);
  Key(FL_KEYDOWN, 'z');
  Render();
  EXPECT_EQ(HeldFrequencies(synth_), Frequencies({57 + 12, 60}));
  Key(FL_KEYUP, 'y');
  Key(FL_KEYUP, 'z');
  Render();
  EXPECT_TRUE(HeldFrequencies(synth_).empty());
  for (int i = 0; i < 10; ++i) Key(FL_KEYDOWN, FL_Right);
  EXPECT_EQ(keyboard_->LowestNote(), 96) << "the top key stays at or below 127";
  for (int i = 0; i < 10; ++i) Key(FL_KEYDOWN, FL_Down);
  EXPECT_EQ(keyboard_->LowestNote(), 0);
  Key(FL_KEYDOWN, FL_Left);
  EXPECT_EQ(keyboard_->LowestNote(), 0);
  // Keys held when the window loses the focus end: their key-ups go elsewhere.
  Key(FL_KEYDOWN, 'q');
  Key(FL_KEYDOWN, 'e');
  Render();
  EXPECT_EQ(HeldFrequencies(synth_), Frequencies({12, 16}));
  keyboard_->handle(FL_UNFOCUS);
  Render();
  EXPECT_TRUE(HeldFrequencies(synth_).empty());
  // Keys with Ctrl or Alt are not notes.
  Fl::e_keysym = 'z';
  Fl::e_state = FL_CTRL;
  keyboard_->handle(FL_KEYDOWN);
  Fl::e_state = 0;
  Render();
  EXPECT_TRUE(HeldFrequencies(synth_).empty());
}

// The channel menu's keyboard item (and F2, which posts the same code) shows the
// window; it is a command, not a channel, so the channel stays marked.
TEST_F(PlayingTest, TheKeyboardItemIsACommandNotAChannel) {
  MakeWindow();
  KvoView* editor = window_->EditorView();
  int toggled = 0;
  editor->toggleKeyboard = [&]() { ++toggled; };
  BMenuItem* channel3 = editor->channelMenu->FindItem(FourCC("MC_3"));
  BMenuItem* keyboard = editor->channelMenu->FindItem(kKeyboardCode);
  ASSERT_NE(channel3, nullptr);
  ASSERT_NE(keyboard, nullptr);
  channel3->Choose();
  window_->DispatchPending();
  keyboard->Choose();
  window_->DispatchPending();
  EXPECT_EQ(toggled, 1);
  EXPECT_TRUE(channel3->IsMarked());
  EXPECT_FALSE(keyboard->IsMarked());
  EXPECT_EQ(synth_.Channel(), 2);
}

// A click holds the key under the pointer, a drag moves to each key it reaches, the
// release ends the note; black keys lie over the white ones.
TEST_F(PlayingTest, ClickingAKeyPlaysItsNote) {
  MakeWindow();
  MakeKeyboard();
  struct click {
    int x, y;
    int note;
  };
  // White keys are 28 wide, black keys 18 wide and 66 high over the white keys' joins.
  const click clicks[] = {
      {5, 100, 48},  {5, 20, 48},    {28 + 5, 100, 50}, {28, 20, 49},   {4 * 28, 30, 54},  {3 * 28 + 14, 30, 53},
      {7 * 28 + 3, 100, 60}, {13 * 28 + 20, 100, 71}, {13 * 28 + 3, 20, 70}, {9 * 28 + 14, 90, 64},
  };
  for (const click& c : clicks) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    EXPECT_EQ(keyboard_->IndexAt(c.x, c.y), c.note - 48);
    Mouse(FL_PUSH, c.x, c.y);
    Render();
    EXPECT_EQ(HeldFrequencies(synth_), Frequencies({c.note}));
    Mouse(FL_RELEASE, c.x, c.y);
    Render();
    EXPECT_TRUE(HeldFrequencies(synth_).empty());
  }
  // Sliding from C to D: C ends and D starts; off the keys, nothing sounds.
  Mouse(FL_PUSH, 5, 100);
  Mouse(FL_DRAG, 28 + 5, 100);
  Render();
  EXPECT_EQ(HeldFrequencies(synth_), Frequencies({50}));
  Mouse(FL_DRAG, 28 + 10, 100);
  Render();
  EXPECT_EQ(HeldFrequencies(synth_), Frequencies({50}));
  Mouse(FL_DRAG, 500, 100);
  Render();
  EXPECT_TRUE(HeldFrequencies(synth_).empty());
  Mouse(FL_RELEASE, 500, 100);
  // A key and the pointer together; hiding the window ends both.
  Mouse(FL_PUSH, 5, 100);
  Key(FL_KEYDOWN, 'm');
  Render();
  EXPECT_EQ(HeldFrequencies(synth_), Frequencies({48, 59}));
  keyboard_->hide();
  Render();
  EXPECT_TRUE(HeldFrequencies(synth_).empty());
}

// The synth's MIDI queue has one producer: beside a running MIDI service the keyboard
// must not post, and says so.
// The keyboard has a note path of its own: it plays beside a running MIDI service,
// whose thread owns the MIDI queue, and its notes mix with that service's.
TEST_F(PlayingTest, TheKeyboardPlaysBesideARunningMidiService) {
  MakeWindow();
  MakeKeyboard();
  RunningMidi midi;
  window_->EditorView()->SetMidiInput(&midi);
  Key(FL_KEYDOWN, 'z');
  Key(FL_KEYDOWN, 'x');
  synth_.NoteOn(0, 69, 100);  // as the service's thread would post it
  Render();
  EXPECT_EQ(HeldFrequencies(synth_), Frequencies({48, 50, 69}));
  Key(FL_KEYUP, 'z');
  Render();
  EXPECT_EQ(HeldFrequencies(synth_), Frequencies({50, 69}));
  Key(FL_KEYUP, 'x');
  window_->EditorView()->SetMidiInput(nullptr);
}

std::string ExpressionOf(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  const std::string s = text.str();
  const size_t a = s.find("<expression>"), b = s.find("</expression>");
  return a == std::string::npos || b == std::string::npos ? std::string() : s.substr(a + 12, b - a - 12);
}

// Program n loads the n-th shipped sound (by name, from 0) into the editor and the
// synth; a program with no sound changes nothing and says so on standard error.
TEST_F(PlayingTest, AProgramChangeLoadsTheSoundOfItsNumber) {
  MakeWindow();
  KvoView* editor = window_->EditorView();
  const std::vector<std::string> sounds = ProgramSounds(KVO_BINARY_DIR);
  ASSERT_GE(sounds.size(), 4u);
  for (size_t i = 1; i < sounds.size(); ++i)
    EXPECT_LT(fs::path(sounds[i - 1]).filename(), fs::path(sounds[i]).filename());
  EXPECT_FALSE(window_->PollProgramChange()) << "no change yet";

  // Two programs whose sounds have terrains of their own, the second one later.
  std::vector<int> programs;
  for (size_t n = 0; n < sounds.size() && programs.size() < 2; ++n)
    if (!ExpressionOf(sounds[n]).empty() && ExpressionOf(sounds[n]) != editor->expressionField->Text())
      programs.push_back(int(n));
  ASSERT_EQ(programs.size(), 2u);
  for (int n : programs) {
    SCOPED_TRACE(sounds[size_t(n)]);
    ASSERT_TRUE(synth_.ProgramChange(0, uint8_t(n)));
    EXPECT_TRUE(window_->PollProgramChange());
    window_->DispatchPending();
    EXPECT_EQ(editor->expressionField->Text(), ExpressionOf(sounds[size_t(n)]));
    EXPECT_FALSE(window_->PollProgramChange()) << "each change once";
  }
  EXPECT_EQ(alerts_.Count(), 0u);

  const std::string before = editor->expressionField->Text();
  const float ax = synth_.Params().ax.one.load();
  testing::internal::CaptureStderr();
  ASSERT_TRUE(synth_.ProgramChange(0, 127));
  EXPECT_FALSE(window_->PollProgramChange());
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("program 127"), std::string::npos) << err;
  EXPECT_EQ(editor->expressionField->Text(), before);
  EXPECT_EQ(synth_.Params().ax.one.load(), ax);
  EXPECT_EQ(alerts_.Count(), 0u);
}

// Cents of 19 equal steps to the octave, as a Scala file gives them.
std::string NineteenEqual() {
  std::string text = "! 19 equal steps\n19 equal\n 19\n!\n";
  for (int k = 1; k <= 19; ++k) {
    char line[32];
    std::snprintf(line, sizeof line, "%.5f\n", 1200.0 * k / 19);
    text += line;
  }
  return text;
}

// The menu: "12 equal (default)" and the scales of tunings/ by name; choosing one
// tunes the synth, a malformed one alerts with its line and the old tuning stays.
TEST_F(PlayingTest, TheTuningMenuListsTheScalesAndKeepsTheOldOneOnAnError) {
  const std::string app = folder_ + "/app";
  fs::create_directories(app);
  // The program's other folders (the compiler's files, the sounds) as they are.
  for (const char* shipped : {"sounds", "functions", "samples", "images"})
    fs::create_directory_symlink(fs::path(KVO_BINARY_DIR) / shipped, app + "/" + shipped);
  Write(app + "/tunings/nineteen.scl", NineteenEqual());
  Write(app + "/tunings/broken.scl", "! broken\nbroken\n2\n100.0\nabc\n");
  Write(app + "/tunings/readme.txt", "not a scale\n");
  MakeWindow(app);
  KvoView* editor = window_->EditorView();
  BPopUpMenu* menu = editor->tuningMenu;
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(menu->CountItems(), 3);
  EXPECT_STREQ(menu->ItemAt(0)->Label(), kDefaultTuningLabel);
  EXPECT_STREQ(menu->ItemAt(1)->Label(), "broken");
  EXPECT_STREQ(menu->ItemAt(2)->Label(), "nineteen");
  EXPECT_TRUE(menu->ItemAt(0)->IsMarked());
  EXPECT_FALSE(synth_.HasTuning());
  ASSERT_EQ(alerts_.Count(), 0u);

  auto note69 = [&]() {
    synth_.Panic();
    Render();
    synth_.NoteOn(0, 69, 100);
    Render();
    const std::vector<float> f = HeldFrequencies(synth_);
    synth_.NoteOff(0, 69);
    Render();
    return f.size() == 1 ? f[0] : -1.0f;
  };
  // Note 60 is degree 0 at 261.63 Hz; note 69 is nine steps of 19 up.
  const double nineteen69 = 261.625565300598635 * std::pow(2.0, 9.0 / 19.0);

  menu->ItemAt(2)->Choose();
  window_->DispatchPending();
  EXPECT_TRUE(synth_.HasTuning());
  EXPECT_TRUE(menu->ItemAt(2)->IsMarked());
  EXPECT_NEAR(note69(), nineteen69, 0.01);
  EXPECT_EQ(alerts_.Count(), 0u);

  menu->ItemAt(1)->Choose();
  window_->DispatchPending();
  ASSERT_EQ(alerts_.Count(), 1u);
  const std::string text = alerts_.Alerts()[0].text;
  EXPECT_NE(text.find("broken.scl"), std::string::npos) << text;
  EXPECT_NE(text.find("line 5"), std::string::npos) << text;
  EXPECT_TRUE(menu->ItemAt(2)->IsMarked()) << "the tuning in force stays marked";
  EXPECT_FALSE(menu->ItemAt(1)->IsMarked());
  EXPECT_NEAR(note69(), nineteen69, 0.01) << "and stays in force";

  menu->ItemAt(0)->Choose();
  window_->DispatchPending();
  EXPECT_FALSE(synth_.HasTuning());
  EXPECT_EQ(note69(), 440.0f);

  // A scale given at start-up from elsewhere is listed and marked.
  const std::string own = folder_ + "/mine.scl";
  Write(own, NineteenEqual());
  editor->SetTuningShown(own);
  ASSERT_EQ(menu->CountItems(), 4);
  EXPECT_STREQ(menu->ItemAt(3)->Label(), "mine");
  EXPECT_TRUE(menu->ItemAt(3)->IsMarked());
}

// The program's own tunings/ is what the menu lists.
TEST_F(PlayingTest, TheTuningMenuListsTheShippedScales) {
  MakeWindow();
  BPopUpMenu* menu = window_->EditorView()->tuningMenu;
  const std::vector<std::string> shipped = ShippedTunings(KVO_BINARY_DIR);
  ASSERT_EQ(menu->CountItems(), int32(shipped.size() + 1));
  for (size_t i = 0; i < shipped.size(); ++i)
    EXPECT_EQ(std::string(menu->ItemAt(int32(i + 1))->Label()) + ".scl", fs::path(shipped[i]).filename().string());
}

// A sound's bend range reaches the synth when the window loads it, and the window
// saves the range in force; a sound without one plays with 2 semitones.
TEST_F(PlayingTest, ASoundsBendRangeGoesToTheSynthAndIsSaved) {
  MakeWindow();
  KvoView* editor = window_->EditorView();
  const std::string plain = folder_ + "/plain.xml", wide = folder_ + "/wide.xml", saved = folder_ + "/saved.xml";
  kvotest::WriteUnitCircleDocument(plain);
  std::ifstream in(plain);
  std::stringstream text;
  text << in.rdbuf();
  std::string document = text.str();
  const size_t end = document.rfind("</kvosound>");
  ASSERT_NE(end, std::string::npos);
  document.insert(end, "<bendrange>12</bendrange>\n");
  Write(wide, document);

  ASSERT_TRUE(editor->LoadSoundFile(wide.c_str()));
  window_->DispatchPending();
  EXPECT_EQ(synth_.BendRange(), 12.0f);
  MXDocument* out = editor->ConstructDocumentTemplate(MXString("kvosound"));
  out->root = editor->ConstructSoundElement();
  ASSERT_EQ(out->WriteFile(saved.c_str(), MXString("  ")), 0);
  delete out;
  synth_.SetBendRange(2.0f);
  ASSERT_TRUE(editor->LoadSoundFile(saved.c_str()));
  EXPECT_EQ(synth_.BendRange(), 12.0f) << "the saved sound kept its range";

  ASSERT_TRUE(editor->LoadSoundFile(plain.c_str()));
  EXPECT_EQ(synth_.BendRange(), 2.0f);
  EXPECT_EQ(alerts_.Count(), 0u);
}

}  // namespace
