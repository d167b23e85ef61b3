// The computer keyboard's window, played as the main window plays it: its keys and
// clicks sound the notes they stand for through the synth's window note path, on
// channel 1 at velocity 100, also beside a running MIDI service.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/x.H>
#undef None

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/Synth.h"
#include "ui/MidiSources.h"
#include "presets/Playing.h"
#include "sys/Folders.h"
#include "ui/Alert.h"
#include "ui/KeyboardWindow.h"
#include "ui/KvoView.h"
#include "ui/WindowSynth.h"
#include "ui/KvoWindow.h"

namespace {

namespace fs = std::filesystem;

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
class RunningMidi : public MidiSourceList {
 public:
  std::vector<MidiSourceName> Sources() override { return {}; }
  bool Connect(const std::string&) override { return true; }
  bool Disconnect(const std::string&) override { return true; }
  void SetSourcesChanged(std::function<void()>) override {}
};

class PlayingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fl_open_display();
    char pattern[] = "/tmp/kvo-playing-XXXXXX";
    folder_ = mkdtemp(pattern);
    SetUserDirectory(folder_ + "/user");
    SetAlertResponder([](const alert_record& a) {
      ADD_FAILURE() << a.text;
      return 0;
    });
    synth_.SetVoiceLimit(kMaxVoices);
  }
  void TearDown() override {
    delete keyboard_;
    delete window_;
    SetAlertResponder(nullptr);
    SetUserDirectory("");
    SetAppDirectory("");
    fs::remove_all(folder_);
  }
  void MakeWindow() {
    SetAppDirectory(KVO_BINARY_DIR);
    window_ = new KvoWindow(host_);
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

  std::string folder_;
  Synth synth_;
  WindowSynth host_{synth_};  // what the window edits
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
      {5, 100, 48},          {5, 20, 48},           {28 + 5, 100, 50},     {28, 20, 49},
      {4 * 28, 30, 54},      {3 * 28 + 14, 30, 53}, {7 * 28 + 3, 100, 60}, {13 * 28 + 20, 100, 71},
      {13 * 28 + 3, 20, 70}, {9 * 28 + 14, 90, 64},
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

// Notes outside MIDI's range are refused before they reach the synth.
TEST_F(PlayingTest, NotesOutsideMidisRangeAreRefused) {
  MakeWindow();
  EXPECT_FALSE(window_->PlayKeyboardNote(true, -1));
  EXPECT_FALSE(window_->PlayKeyboardNote(true, 128));
  EXPECT_TRUE(window_->PlayKeyboardNote(true, 127));
  Render();
  EXPECT_EQ(HeldFrequencies(synth_), Frequencies({127}));
}

}  // namespace
