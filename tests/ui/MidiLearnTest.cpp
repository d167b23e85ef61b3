// MIDI learn in the main window: a controller-number field armed by a right click (or
// Ctrl+L), marked while it waits, set by the next controller message on the channel
// listened to as typing the number would (an undo step, the title's edit mark), and the
// sound following that controller;
// Escape cancels, and only controller-number fields learn.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Input.H>
#include <FL/x.H>
#undef None

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/Synth.h"
#include "presets/SoundFields.h"
#include "sys/Folders.h"
#include "tests/support/TempDir.h"
#include "tests/support/UnitCircleDocument.h"
#include "ui/Alert.h"
#include "ui/KvoView.h"
#include "ui/KvoWindow.h"
#include "ui/WindowSynth.h"

namespace {

class MidiLearnTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fl_open_display();
    Fl::lock();  // lets the compile thread wake the window, as the program does
    SetUserDirectory(user_.Path());
    SetAppDirectory(KVO_BINARY_DIR);
    SetAlertResponder([this](const alert_record& a) {
      alerts_.push_back(a.text);
      return 0;
    });
    // The unit circle, its radius Ax the value of a controller alone: f = x sounds as
    // loud as that controller is open.
    const std::string sound = user_ / "learn.xml";
    kvotest::WriteUnitCircleDocument(sound);
    window_ = new KvoWindow(host_, sound);
    window_->show();
    sheet_ = window_->EditorView();
    WaitForCompile();
    Enter(GroupField(kAxGroup, 0), "0");
    Enter(GroupField(kAxGroup, 3), "1");
    synth_.SetGain(1.0f);
  }
  void TearDown() override {
    delete window_;
    SetAlertResponder(nullptr);
    SetUserDirectory("");
    SetAppDirectory("");
  }
  void WaitForCompile() {
    for (int i = 0; i < 3000 && sheet_->CompileBusy(); ++i) Fl::wait(0.01);
    sheet_->DeliverCompile();
  }
  void Enter(preset_field f, const char* text) {
    Fl_Input* input = sheet_->Field(f);
    input->take_focus();
    input->value(text);
    input->do_callback();
    Fl::e_keysym = FL_Enter;
    input->handle(FL_KEYBOARD);
  }
  void RightClick(preset_field f) {
    Fl::e_keysym = FL_Button + FL_RIGHT_MOUSE;
    sheet_->Field(f)->handle(FL_PUSH);
  }
  // The RMS of note 69 rendered for a fifth of a second, after the controller messages.
  double Loudness(const std::vector<midi_event>& controls) {
    std::vector<midi_event> events = controls;
    events.push_back({0, midi_event::kNoteOn, 0, 69, 100});
    std::vector<float> out(8820);
    synth_.Render(out.data(), uint32_t(out.size()), events.data(), uint32_t(events.size()));
    const midi_event off{0, midi_event::kAllSoundOff, 0, 0, 0};
    std::vector<float> tail(4410);
    synth_.Render(tail.data(), uint32_t(tail.size()), &off, 1);
    double energy = 0;
    for (size_t i = out.size() / 2; i < out.size(); ++i) energy += double(out[i]) * out[i];
    return std::sqrt(energy / double(out.size() / 2));
  }

  TempDir user_;
  std::vector<std::string> alerts_;
  Synth synth_;
  WindowSynth host_{synth_};
  KvoWindow* window_ = nullptr;
  KvoView* sheet_ = nullptr;
};

TEST_F(MidiLearnTest, AControllerAfterArmingSetsTheFieldAndTheSoundFollowsIt) {
  const preset_field ctlnum = GroupField(kAxGroup, 4);
  Fl_Input* field = sheet_->Field(ctlnum);
  const Fl_Color plain = field->color();
  const size_t steps = sheet_->UndoSteps();
  // Before: controller 74 does nothing to the sound.
  EXPECT_LT(Loudness({{0, midi_event::kControl, 0, 74, 127}}), 1e-4);

  // The set-up's edits as saved: the title carries no edit mark.
  sheet_->MarkSaved(user_ / "learn.xml");
  window_->Pulse();
  EXPECT_EQ(window_->Title(), "learn - Kvo");

  // A message before the arming is not the answer.
  synth_.ControlChange(0, 7, 127);
  RightClick(ctlnum);
  EXPECT_EQ(sheet_->Learning(), ctlnum);
  EXPECT_NE(field->color(), plain) << "the armed field is marked";
  sheet_->Pulse();
  EXPECT_STREQ(field->value(), "0");

  synth_.ControlChange(0, 74, 100);
  window_->Pulse();  // the window's own tick takes it
  EXPECT_STREQ(field->value(), "74");
  EXPECT_EQ(sheet_->Learning(), kNoField);
  EXPECT_EQ(field->color(), plain);
  EXPECT_EQ(synth_.Params().ax.ctlnum.load(), 74) << "the field's command ran";
  EXPECT_EQ(sheet_->UndoSteps(), steps + 1) << "one undo step, as typing the number makes";
  EXPECT_EQ(window_->Title(), "*learn - Kvo") << "the edit mark";

  // The sound follows controller 74 now, and no other.
  const double open = Loudness({{0, midi_event::kControl, 0, 74, 127}});
  const double shut = Loudness({{0, midi_event::kControl, 0, 74, 0}, {0, midi_event::kControl, 0, 7, 127}});
  EXPECT_GT(open, 0.3);
  EXPECT_LT(shut, 1e-4);
  std::printf("learned controller 74: rms %.3f open, %.5f shut\n", open, shut);

  // Undo gives the number typed before back.
  ASSERT_TRUE(sheet_->Undo());
  EXPECT_STREQ(field->value(), "0");
  EXPECT_EQ(synth_.Params().ax.ctlnum.load(), 0);
}

TEST_F(MidiLearnTest, OnlyTheChannelListenedToAnswersAndEscapeCancels) {
  const preset_field ctlnum = GroupField(kAyGroup, 4);
  Fl_Input* field = sheet_->Field(ctlnum);
  const Fl_Color plain = field->color();
  Dispatch(*sheet_, {Command::Channel, 2});  // channel 2 only
  // Ctrl+L while the field has the keyboard.
  field->take_focus();
  Fl::e_keysym = 'l';
  Fl::e_state = FL_CTRL;
  field->handle(FL_KEYBOARD);
  Fl::e_state = 0;
  ASSERT_EQ(sheet_->Learning(), ctlnum);
  synth_.ControlChange(0, 20, 64);  // channel 1: not heard
  sheet_->Pulse();
  EXPECT_STREQ(field->value(), "0");
  ASSERT_EQ(sheet_->Learning(), ctlnum);

  // Escape: the learn ends, the field as it was; no panic meanwhile.
  Fl::e_keysym = FL_Escape;
  EXPECT_TRUE(window_->HandleShortcut());
  EXPECT_EQ(sheet_->Learning(), kNoField);
  EXPECT_EQ(field->color(), plain);
  synth_.ControlChange(1, 21, 64);
  sheet_->Pulse();
  EXPECT_STREQ(field->value(), "0");

  // A field that holds no controller number does not learn; arming another moves the mark.
  EXPECT_FALSE(sheet_->ArmLearn(GroupField(kAxGroup, 3)));
  EXPECT_FALSE(sheet_->ArmLearn(kFxField));
  RightClick(GroupField(kAxGroup, 3));
  EXPECT_EQ(sheet_->Learning(), kNoField);
  ASSERT_TRUE(sheet_->ArmLearn(GroupField(kAxGroup, 4)));
  ASSERT_TRUE(sheet_->ArmLearn(ctlnum));
  EXPECT_EQ(sheet_->Field(GroupField(kAxGroup, 4))->color(), plain);
  synth_.ControlChange(1, 21, 64);
  sheet_->Pulse();
  EXPECT_STREQ(field->value(), "21");
  EXPECT_STREQ(sheet_->Field(GroupField(kAxGroup, 4))->value(), "0");
  EXPECT_TRUE(alerts_.empty()) << alerts_.front();
}

}  // namespace
