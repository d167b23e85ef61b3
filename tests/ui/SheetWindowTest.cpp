// The sheet on a real FLTK window: layout, keyboard order and focus, the field and menu
// commands, documents through the panels, undo and redo, the background compile.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/Synth.h"
#include "ui/MidiSources.h"
#include "presets/PresetDocuments.h"
#include "sys/FileType.h"
#include "sys/Folders.h"
#include "tests/support/TempDir.h"
#include "ui/Alert.h"
#include "ui/Commands.h"
#include "ui/EnvView.h"
#include "ui/FilePanel.h"
#include "ui/KvoView.h"
#include "ui/WindowSynth.h"
#include "ui/R2RFView.h"

#include "presets/FieldText.h"
#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Menu_Button.H>
#include <FL/fl_draw.H>
#include <FL/x.H>
// X11 defines None, a name of the command enum.
#undef None

namespace fs = std::filesystem;

namespace {

// Positions are in window coordinates. The view stands at 0,0 in its window, so they are sheet
// coordinates too.
struct rect {
  int l, t, r, b;  // r and b exclusive
};
rect Of(const Fl_Widget* w) { return {w->x(), w->y(), w->x() + w->w(), w->y() + w->h()}; }
// Strict comparisons let neighbours touch: with a from 10 to 40 and b from 40 to 70, b.l < a.r is
// 40 < 40, false, so they do not overlap.
bool Overlap(const rect& a, const rect& b) { return a.l < b.r && b.l < a.r && a.t < b.b && b.t < a.b; }

// A MIDI service with sources the test sets; it remembers its change notice.
class FakeMidi : public MidiSourceList {
 public:
  std::vector<MidiSourceName> Sources() override { return sources; }
  bool Connect(const std::string& key) override {
    // A refusal leaves `connected` alone, so an earlier source stays recorded until the sheet
    // itself disconnects it.
    if (key == refused) return false;
    connected = key;
    return true;
  }
  bool Disconnect(const std::string& key) override {
    // Only the source now connected can be cleared; any other key reports success and changes
    // nothing.
    if (connected == key) connected.clear();
    return true;
  }
  void SetSourcesChanged(std::function<void()> changed) override { notice = std::move(changed); }
  std::vector<MidiSourceName> sources;
  std::string connected, refused;
  std::function<void()> notice;
};

class SheetWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (make test provides Xvfb)";
    fs::create_directories(app_ / "functions");
    fs::copy_file(std::string(KVO_SOURCE_DIR) + "/resources/functions/addon.c", app_ / "functions/addon.c");
    for (const char* kind : {"sounds", "functions", "samples", "images"}) fs::create_directories(user_ / kind);
    SetAppDirectory(app_.Path());
    SetUserDirectory(user_.Path());
    SetAlertResponder([this](const alert_record& r) {
      alerts_.push_back(r.text);
      return 0;
    });
    fl_open_display();
    Fl::lock();  // lets other threads wake the window, as the program does
    window_ = std::make_unique<Fl_Double_Window>(0, 0, 936, 500);
    view_ = new KvoView(0, 0, 936, 500, host_);
    window_->end();
    window_->size(view_->SheetWidth(), 500);
    view_->size(view_->SheetWidth(), 500);
    window_->show();
    Settle();
  }
  void TearDown() override {
    if (window_) WaitForCompile();
    window_.reset();
    SetAlertResponder({});
    SetPanelResponder({});
    SetAppDirectory("");
    SetUserDirectory("");
  }
  void Settle() {
    for (int i = 0; i < 5; ++i) Fl::wait(0.01);
  }
  void WaitForCompile() {
    for (int i = 0; i < 3000 && view_->CompileBusy(); ++i) Fl::wait(0.01);
    view_->DeliverCompile();
  }
  Fl_Input* F(preset_field f) { return view_->Field(f); }
  // Types text into a field and presses Enter there, as the user does.
  void Enter(preset_field f, const std::string& text) {
    Fl_Input* input = F(f);
    ASSERT_NE(input, nullptr);
    input->take_focus();
    input->value(text.c_str());
    input->do_callback();  // what typing does: the field is marked changed
    Fl::e_keysym = FL_Enter;
    input->handle(FL_KEYBOARD);
  }

  TempDir app_, user_;
  std::vector<std::string> alerts_;
  Synth synth_;
  WindowSynth host_{synth_};  // what the window edits
  std::unique_ptr<Fl_Double_Window> window_;
  KvoView* view_ = nullptr;
};

TEST_F(SheetWindowTest, ControlsLieInsideApartAndTheirLabelsFit) {
  std::vector<const Fl_Widget*> controls;
  int fields = 0, buttons = 0, menus = 0;
  for (int i = 0; i < view_->children(); ++i) {
    const Fl_Widget* c = view_->child(i);
    if (dynamic_cast<const EnvView*>(c)) continue;
    controls.push_back(c);
    fl_font(FL_HELVETICA, 12);
    if (dynamic_cast<const Fl_Input*>(c)) {
      ++fields;
      EXPECT_EQ(c->h(), fl_height() + 4) << "field at " << c->x() << "," << c->y();
    } else if (const auto* m = dynamic_cast<const Fl_Menu_Button*>(c)) {
      ++menus;
      // Every label the menu can show fits beside its arrow.
      for (int k = 0; k < m->size() - 1; ++k)
        if (m->menu()[k].text && m->menu()[k].radio()) {
          EXPECT_GE(c->w(), int(std::ceil(fl_width(m->menu()[k].text))) + 2 + 6 + 15) << m->menu()[k].text;
        }
      EXPECT_GE(c->w(), int(std::ceil(fl_width(KvoView::MenuText(m).c_str()))) + 23);
    } else if (dynamic_cast<const Fl_Button*>(c)) {
      ++buttons;
      EXPECT_GE(c->w(), int(std::ceil(fl_width(c->label()))) + 10) << c->label();
    }
  }
  EXPECT_EQ(fields, 39);
  EXPECT_EQ(buttons, 5);
  EXPECT_EQ(menus, 5);  // voices, channel, midi input, tuning, quality
  for (size_t i = 0; i < controls.size(); ++i) {
    const rect r = Of(controls[i]);
    EXPECT_GE(r.l, 0);
    EXPECT_GE(r.t, 0);
    EXPECT_LE(r.r + 10, view_->SheetWidth());
    EXPECT_LE(r.b, view_->h());
    for (size_t j = i + 1; j < controls.size(); ++j)
      EXPECT_FALSE(Overlap(r, Of(controls[j])))
          << i << " and " << j << " at " << r.l << "," << r.t << " / " << controls[j]->x() << "," << controls[j]->y();
  }
  // Widening the sheet stretches the envelope editors only.
  const int envWidth = view_->EnvelopeView(0)->w(), buttonX = view_->Button(Command::SaveSound)->x();
  window_->size(window_->w() + 40, window_->h());
  view_->size(view_->w() + 40, view_->h());
  EXPECT_EQ(view_->EnvelopeView(0)->w(), envWidth + 40);
  EXPECT_EQ(view_->Button(Command::SaveSound)->x(), buttonX);
}

TEST_F(SheetWindowTest, TabRunsDownEachColumnOfTheSheet) {
  const int buttonColumn = view_->Button(Command::SaveFunction)->x();
  std::vector<const Fl_Widget*> columns[3];
  // FLTK moves Tab focus through a group's children in the order they were added, so child order
  // stands for Tab order here. Menu buttons are not Fl_Button and drop out.
  for (int i = 0; i < view_->children(); ++i) {
    const Fl_Widget* c = view_->child(i);
    if (!dynamic_cast<const Fl_Input*>(c) && !dynamic_cast<const Fl_Button*>(c)) continue;
    if (c == view_->Button(Command::LoadSample)) continue;  // under the left column's fields
    // The left edge picks the column: from 318 on the right one, from the Save Function button on
    // the middle one, anything less the left one. Child order is kept within each.
    columns[c->x() >= 318 ? 2 : c->x() >= buttonColumn ? 1 : 0].push_back(c);
  }
  EXPECT_EQ(columns[0].front(), F(kExpressionField));
  EXPECT_EQ(columns[1].size(), 4u);
  // Four envelope groups of five fields, then two orbit lines of six: the ratio and five
  // coefficients. With 39 fields and 5 buttons in all, less the Load Sample button, 43 - 4 - 32
  // leaves seven for the left column.
  EXPECT_EQ(columns[2].size(), 4u * 5u + 2u * 6u);
  for (const auto& column : columns)
    for (size_t i = 1; i < column.size(); ++i) {
      const rect a = Of(column[i - 1]), b = Of(column[i]);
      // Each control must be clearly lower than the one before, or to its right with bottoms
      // within 2 pixels. Tops at 100 and 102 do not count as lower, so such a pair has to pass as
      // one line.
      const bool lower = b.t > a.t + 2 && b.b > a.b;
      const bool sameLineRight = std::abs(b.b - a.b) <= 2 && b.l >= a.r;
      EXPECT_TRUE(lower || sameLineRight) << a.l << "," << a.t << " then " << b.l << "," << b.t;
    }
}

// The keyboard alone: Tab wraps at both ends of the sheet, Return and Space press the
// button that has it, and a committed value longer than its field shows its start.
TEST_F(SheetWindowTest, TheKeyboardWrapsPressesButtonsAndShowsAValuesStart) {
  std::vector<Fl_Widget*> stops;
  for (int i = 0; i < view_->children(); ++i) {
    Fl_Widget* c = view_->child(i);
    if (dynamic_cast<Fl_Input*>(c) || dynamic_cast<Fl_Button*>(c) || dynamic_cast<Fl_Menu_Button*>(c) ||
        dynamic_cast<EnvView*>(c))
      if (c->active()) stops.push_back(c);
  }
  ASSERT_GT(stops.size(), 2u);
  auto press = [&](int key, int state = 0) {
    Fl::e_keysym = key;
    Fl::e_state = state;
    Fl::e_text = const_cast<char*>(key == ' ' ? " " : "");
    Fl::e_length = key == ' ' ? 1 : 0;
    return Fl::handle(FL_KEYBOARD, window_.get());
  };
  stops.back()->take_focus();
  ASSERT_EQ(Fl::focus(), stops.back());
  press(FL_Tab);
  EXPECT_EQ(Fl::focus(), stops.front()) << "Tab after the last control wraps to the first";
  press(FL_Tab, FL_SHIFT);
  EXPECT_EQ(Fl::focus(), stops.back()) << "Shift+Tab before the first goes to the last";

  std::vector<std::string> panels;
  SetPanelResponder([&](const panel_request& r) {
    panels.push_back(r.title);
    return std::string();
  });
  for (int key : {FL_Enter, int(' ')}) {
    Fl_Button* save = view_->Button(Command::SaveSound);
    save->take_focus();
    ASSERT_EQ(Fl::focus(), save);
    EXPECT_EQ(press(key), 1) << key;
  }
  EXPECT_EQ(panels, (std::vector<std::string>{"Save Sound", "Save Sound"}));
  Fl::e_state = 0;

  Enter(GroupField(kAxGroup, 1), "0.12345");
  EXPECT_STREQ(F(GroupField(kAxGroup, 1))->value(), "0.12345");
  EXPECT_EQ(F(GroupField(kAxGroup, 1))->position(), 0) << "the start shows, not \"2345\"";
}

// A loaded sample is named after its frequency, right of "Hz", until an expression
// takes its place.
TEST_F(SheetWindowTest, TheSampleIsNamedBesideItsFrequency) {
  // A decoder of the test's own: a second of a ramp, whatever the file.
  host_.SetSampleDecoder([](const std::string&) {
    decoded_sample decoded;
    decoded.record = sample_record::Create(44100);
    for (int i = 0; i < 44100; ++i) decoded.record->frames[size_t(i)] = float(i % 100) / 50.0f - 1.0f;
    decoded.frameRate = 44100;
    return decoded;
  });
  const Fl_Widget* frequency = F(kSampleFrequencyField);
  const int left = frequency->x() + frequency->w() + 24, top = frequency->y(), height = frequency->h();
  // The sheet drawn whole into a picture of its own: no other window of the display
  // can cover it.
  auto inked = [&] {
    const int w = view_->w(), h = view_->h();
    window_->make_current();
    Fl_Offscreen picture = fl_create_offscreen(w, h);
    fl_begin_offscreen(picture);
    view_->damage(FL_DAMAGE_ALL);
    view_->draw();
    uchar* pixels = fl_read_image(nullptr, left, top, 312 - left, height);
    fl_end_offscreen();
    fl_delete_offscreen(picture);
    int dark = 0;
    for (int i = 0; i < (312 - left) * height; ++i) dark += pixels[3 * i] < 100;
    delete[] pixels;
    return dark;
  };
  const int before = inked();
  ASSERT_TRUE(view_->LoadSample(user_ / "samples/pluck.wav"));
  EXPECT_GT(inked(), before + 20) << "the name is drawn";
  Enter(kExpressionField, "x");
  EXPECT_EQ(inked(), before) << "gone with the sample";
}

TEST_F(SheetWindowTest, FieldsStartAtTheDefaultsAndCommitIntoTheRecord) {
  const sound_param& p = synth_.Params();
  EXPECT_STREQ(F(kExpressionField)->value(), "(5*(x*y*y-y*x*x)-3*(x-y))/((1+x*x+y*y)*(1+x*x+y*y))");
  EXPECT_EQ(F(kExpressionField)->position(), 0);  // a long text shows from its start
  EXPECT_STREQ(F(kDisplayWidthField)->value(), "15");
  EXPECT_STREQ(F(kLinkScreenYField)->value(), "0.5");
  EXPECT_STREQ(F(kSampleFrequencyField)->value(), "440");
  EXPECT_FALSE(F(kSampleFrequencyField)->active());
  EXPECT_STREQ(F(GroupField(kAxGroup, 0))->value(), "1");
  EXPECT_STREQ(F(GroupField(kCy0Group, 0))->value(), "0");
  EXPECT_EQ(p.ax.one.load(), 1.0f);
  EXPECT_EQ(p.fy, 1.0f);

  struct edit {
    preset_field field;
    const char* text;
    std::function<float()> member;
    float expected;
  };
  const edit edits[] = {
      {GroupField(kDcxdtGroup, 1), "0.25", [&] { return p.dcxdt.vel.load(); }, 0.25f},
      {GroupField(kAyGroup, 3), "-2", [&] { return p.ay.ctl.load(); }, -2.0f},
      {GroupField(kCx0Group, 4), "74", [&] { return float(p.cx0.ctlnum); }, 74.0f},
      {kFyField, "1.5", [&] { return float(p.fy); }, 1.5f},
      // A controller number out of 0..127 is refused with an alert and keeps its value.
      {GroupField(kCx0Group, 4), "128", [&] { return float(p.cx0.ctlnum); }, 74.0f},
  };
  for (const edit& e : edits) {
    Enter(e.field, e.text);
    EXPECT_EQ(e.member(), e.expected) << e.text;
    // After Enter the keyboard stays in the field that was edited.
    EXPECT_EQ(Fl::focus(), F(e.field)) << e.text;
  }
  ASSERT_EQ(alerts_.size(), 1u);
  EXPECT_EQ(alerts_[0], kControllerAlert);
  EXPECT_EQ(view_->soundAuthor, kDefaultAuthor);

  // A decimal comma reads up to the comma, as every locale reads it, and says so.
  alerts_.clear();
  Enter(kFxField, "1,5");
  EXPECT_EQ(p.fx.load(), 1.0f);
  ASSERT_EQ(alerts_.size(), 1u);
  EXPECT_EQ(alerts_[0], "\"1,5\" is read as 1: numbers take a decimal point, as in 1.5.");
  Enter(kFxField, "2.5");
  EXPECT_EQ(alerts_.size(), 1u) << "a point says nothing";

  Enter(kDisplayWidthField, "30");
  Enter(kLinkFunctionXField, "0.75");
  EXPECT_FLOAT_EQ(view_->FunctionView()->Scale(), 0.1f);  // 30 units across 300 pixels
  EXPECT_EQ(view_->FunctionView()->LinkFunctionX(), 0.75f);
}

TEST_F(SheetWindowTest, MenusActOnTheSynthAndShowTheirChoice) {
  // The choices in force from the start: one voice, every channel.
  EXPECT_EQ(KvoView::MenuText(view_->VoicesMenu()), "max. 1 voice");
  EXPECT_EQ(KvoView::MenuText(view_->ChannelMenu()), "all channels");
  EXPECT_EQ(KvoView::MenuText(view_->TuningMenu()), "12 equal (default)");
  EXPECT_EQ(KvoView::MenuText(view_->MidiMenu()), "midi input");
  // Choices the owner made already (a setting, an option) are shown, not sent again.
  int changes = 0;
  view_->playerChanged = [&] { ++changes; };
  view_->ShowPlayerChoices(4, 9);
  EXPECT_EQ(KvoView::MenuText(view_->VoicesMenu()), "max. 4 voices");
  EXPECT_EQ(KvoView::MenuText(view_->ChannelMenu()), "channel 10");
  EXPECT_EQ(synth_.VoiceLimit(), 1);
  EXPECT_EQ(synth_.Channel(), -1);
  EXPECT_EQ(changes, 0);

  // Picking items as a click does.
  view_->ChannelMenu()->picked(&view_->ChannelMenu()->menu()[3]);  // channel 3
  EXPECT_EQ(synth_.Channel(), 2);
  EXPECT_EQ(KvoView::MenuText(view_->ChannelMenu()), "channel 3");
  view_->VoicesMenu()->picked(&view_->VoicesMenu()->menu()[6]);
  EXPECT_EQ(synth_.VoiceLimit(), 7);
  EXPECT_EQ(KvoView::MenuText(view_->VoicesMenu()), "max. 7 voices");
  EXPECT_EQ(changes, 2) << "each choice is the player's, to keep";
  EXPECT_EQ(view_->VoiceLimit(), 7);
  EXPECT_EQ(view_->Channel(), 2);
  // Panic and the keyboard are commands: the channel and its mark stay.
  int toggles = 0;
  view_->toggleKeyboard = [&] { ++toggles; };
  const int panic = view_->ChannelMenu()->find_index("all notes off (Esc)");
  ASSERT_GE(panic, 0);
  synth_.NoteOn(2, 60, 100);
  float out[64];
  synth_.Render(out, 64);
  ASSERT_EQ(synth_.CountVox(), 1);
  view_->ChannelMenu()->picked(&view_->ChannelMenu()->menu()[panic]);
  synth_.Render(out, 64);
  EXPECT_EQ(synth_.CountVox(), 0);
  Dispatch(*view_, {Command::Keyboard});
  EXPECT_EQ(toggles, 1);
  EXPECT_EQ(synth_.Channel(), 2);
  EXPECT_EQ(KvoView::MenuText(view_->ChannelMenu()), "channel 3");
  Dispatch(*view_, {Command::AllChannels});
  EXPECT_EQ(synth_.Channel(), -1);

  // A malformed scale keeps the tuning in force and names the file.
  const std::string bad = app_ / "bad.scl";
  app_.Write("bad.scl", "! bad\nnot a scale\n");
  EXPECT_FALSE(view_->ChooseTuning(bad));
  ASSERT_EQ(alerts_.size(), 1u);
  EXPECT_NE(alerts_[0].find("bad.scl"), std::string::npos) << alerts_[0];
  EXPECT_EQ(KvoView::MenuText(view_->TuningMenu()), "12 equal (default)");
  EXPECT_FALSE(synth_.HasTuning());
}

TEST_F(SheetWindowTest, MidiMenuFollowsTheServiceAndIgnoresLateNotices) {
  FakeMidi midi;
  // FLTK's menu add() reads "&" as a shortcut mark and "/" as a submenu separator, so these names
  // show that labels appear as the service gives them.
  midi.sources = {{"k1", "Keys & Pads"}, {"k2", "Drums/Pads"}};
  view_->SetMidiInput(&midi);
  ASSERT_EQ(view_->MidiMenu()->size() - 1, 3);
  EXPECT_STREQ(view_->MidiMenu()->menu()[0].label(), "none");
  view_->MidiMenu()->picked(&view_->MidiMenu()->menu()[2]);
  EXPECT_EQ(midi.connected, "k2");
  EXPECT_EQ(KvoView::MenuText(view_->MidiMenu()), "Drums/Pads");
  midi.refused = "k1";
  view_->MidiMenu()->picked(&view_->MidiMenu()->menu()[1]);
  ASSERT_EQ(alerts_.size(), 1u);
  EXPECT_EQ(alerts_[0], "Could not connect \"Keys & Pads\" to \"Kvo midi in\".");
  // Picking a source lets the earlier one go before the new one is tried, so after the refusal
  // neither is chosen.
  EXPECT_EQ(view_->ChosenMidiSource(), "");

  // The notice comes on another thread; the menu is rebuilt on the window's.
  midi.sources.push_back({"k3", "Synth"});
  // The window's thread is held in join() meanwhile, so the notice must return without waiting for
  // it; the rebuild happens in the loop below.
  std::thread([&] { midi.notice(); }).join();
  for (int i = 0; i < 100 && view_->MidiMenu()->size() - 1 != 4; ++i) Fl::wait(0.01);
  EXPECT_EQ(view_->MidiMenu()->size() - 1, 4);
  // A notice that arrives after the view is gone does nothing.
  std::function<void()> late = midi.notice;
  // This call takes the notice back from the service, which is why a copy was kept first.
  view_->SetMidiInput(nullptr);
  window_.reset();
  std::thread([&] { late(); }).join();
  for (int i = 0; i < 5; ++i) Fl::wait(0.01);
  // There is no value left to compare: the test passes by getting here without a crash.
  SUCCEED();
}

TEST_F(SheetWindowTest, SavesGoIntoTheUsersFolderAndLoadBackTheSameSheet) {
  Enter(GroupField(kAxGroup, 2), "0.5");
  Enter(kFxField, "2");
  std::vector<panel_request> asked;
  std::string answer = "/elsewhere/pad.xml";
  SetPanelResponder([&](const panel_request& r) {
    asked.push_back(r);
    return answer;
  });
  Dispatch(*view_, {Command::SaveSound});
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].mode, panel_mode::save);
  // Only the file name of the panel's answer counts: "/elsewhere/pad.xml" is saved as pad.xml in
  // the user's sounds folder.
  EXPECT_EQ(asked[0].folder, user_ / "sounds");
  const std::string saved = user_ / "sounds/pad.xml";
  ASSERT_TRUE(fs::exists(saved));
  EXPECT_EQ(FileType(saved), kSoundFileType);
  const std::string text = view_->SoundText();

  Enter(GroupField(kAxGroup, 2), "0.1");
  answer = saved;
  Dispatch(*view_, {Command::LoadSound});
  EXPECT_STREQ(F(GroupField(kAxGroup, 2))->value(), "0.5");
  EXPECT_EQ(synth_.Params().ax.key.load(), 0.5f);
  EXPECT_EQ(view_->SoundText(), text);
  EXPECT_TRUE(alerts_.empty());

  // A function may not take a compiler file's name; a load names the file and reason.
  answer = "/x/addon.c";
  Dispatch(*view_, {Command::SaveFunction});
  answer = saved;
  Dispatch(*view_, {Command::LoadFunction});
  fs::create_directories(user_ / "sounds/locked");
  // A directory already has this name, so the file cannot be written.
  EXPECT_FALSE(view_->SaveSoundFile(user_ / "sounds/locked"));
  ASSERT_EQ(alerts_.size(), 3u);
  EXPECT_EQ(alerts_[0], "addon.c: could not be saved (the name is one of the compiler's own files)");
  EXPECT_EQ(alerts_[1], "pad.xml: not a function document (the root element is kvosound)");
  // rfind with position 0 tests for a prefix; the reason in brackets comes after it and is left
  // open.
  EXPECT_EQ(alerts_[2].rfind("locked: could not be saved in " + user_.Path() + "/sounds (", 0), 0u) << alerts_[2];
  EXPECT_FALSE(fs::exists(app_ / "functions/addon.c.xml"));
}

TEST_F(SheetWindowTest, UndoAndRedoWalkTheChanges) {
  struct change {
    const char* what;
    std::function<void()> make;
    std::function<std::string()> read;
  };
  const change changes[] = {
      {"field", [&] { Enter(GroupField(kDcydtGroup, 1), "0.3"); },
       [&] { return std::string(F(GroupField(kDcydtGroup, 1))->value()); }},
      {"ratio", [&] { Enter(kFyField, "3"); }, [&] { return std::to_string(synth_.Params().fy); }},
      {"envelope",
       [&] {
         EnvData& e = synth_.Envelope(2);
         ASSERT_GT(e.CountPoints(), 0);
         // The point is written straight into the envelope's data, so the calculated points are
         // renewed and edited() is called by hand, to give the sheet a step to undo.
         e.PointAt(e.CountPoints() - 1)->val = 0.25f;
         e.ProduceCalcPts();
         view_->EnvelopeView(2)->edited();
       },
       [&] {
         const EnvData& e = synth_.Envelope(2);
         return e.CountPoints() ? std::to_string(e.PointAt(e.CountPoints() - 1)->val) : std::string("none");
       }},
      {"expression", [&] { Enter(kExpressionField, "x*y"); },
       [&] { return std::string(F(kExpressionField)->value()); }},
  };
  std::vector<std::string> before, after;
  for (const change& c : changes) {
    before.push_back(c.read());
    c.make();
    after.push_back(c.read());
    // A change that left the value as it was would make the undo check below prove nothing.
    EXPECT_NE(before.back(), after.back()) << c.what;
  }
  EXPECT_EQ(view_->UndoSteps(), 4u);
  // Undo runs newest first, so step i must bring back before[i]; redo then runs oldest first
  // against after[i].
  for (int i = 3; i >= 0; --i) {
    ASSERT_TRUE(view_->Undo());
    EXPECT_EQ(changes[i].read(), before[i]) << changes[i].what;
  }
  EXPECT_FALSE(view_->Undo());
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(view_->Redo());
    EXPECT_EQ(changes[i].read(), after[i]) << changes[i].what;
  }
  EXPECT_FALSE(view_->Redo());
  // A change after an undo drops what could be redone; the history keeps 100 steps.
  view_->Undo();
  Enter(kFxField, "5");
  EXPECT_EQ(view_->RedoSteps(), 0u);
  // Each value differs from the last, so each entry is a change. With the four steps already
  // there, 114 are made.
  for (int i = 0; i < 110; ++i) Enter(GroupField(kCx0Group, 1), std::to_string(i + 1));
  int undone = 0;
  while (view_->Undo()) ++undone;
  // This is a lower bound only: at least 100 of the 114 steps must still be there to undo.
  EXPECT_GE(undone, 100);
  EXPECT_TRUE(alerts_.empty());
}

TEST_F(SheetWindowTest, AnExpressionCompilesInTheBackgroundAndInstalls) {
  if (std::system("command -v gcc >/dev/null 2>&1") != 0) GTEST_SKIP() << "no gcc";
  const terrain_function before = synth_.Function();
  Enter(kExpressionField, "x*x-y*y");
  // DeliverCompile is not called here, so the event loop alone has to install the new function.
  for (int i = 0; i < 3000 && synth_.Function() == before; ++i) Fl::wait(0.01);
  ASSERT_NE(synth_.Function(), before);
  EXPECT_EQ(view_->FunctionView()->Function(), synth_.Function());
  EXPECT_NEAR(synth_.Function()(0.5f, 0.25f), 0.25f - 0.0625f, 1e-6);
  // A newer request supersedes an older one.
  Enter(kExpressionField, "x+1");
  Enter(kExpressionField, "y+2");
  WaitForCompile();
  // The point tells the two apart: "x+1" would give 1.5, "y+2" gives 2.25.
  EXPECT_NEAR(synth_.Function()(0.5f, 0.25f), 2.25f, 1e-6);
  // The message is built only on failure, when there is at least one alert, so front() is never
  // called on an empty list.
  EXPECT_TRUE(alerts_.empty()) << alerts_.front();
}

// Typing on while a compile runs: the compile's end neither rewrites the field nor
// takes the keys from it, and Enter compiles what was typed.
TEST_F(SheetWindowTest, ACompileNeverTouchesTheTextBeingTyped) {
  if (std::system("command -v gcc >/dev/null 2>&1") != 0) GTEST_SKIP() << "no gcc";
  Enter(kExpressionField, "cos(x*y)*0.33");
  ASSERT_TRUE(view_->CompileBusy());
  Fl_Input* field = F(kExpressionField);
  field->value("y*0.5+x");  // Ctrl+A and typing, at once
  field->position(7);
  WaitForCompile();
  EXPECT_STREQ(field->value(), "y*0.5+x");
  EXPECT_EQ(field->position(), 7);
  EXPECT_EQ(Fl::focus(), field);
  EXPECT_TRUE(field->active());
  EXPECT_NEAR(synth_.Function()(0.5f, 0.25f), std::cos(0.125f) * 0.33f, 1e-6) << "the first compile installed";
  Fl::e_keysym = FL_Enter;
  field->handle(FL_KEYBOARD);
  WaitForCompile();
  EXPECT_NEAR(synth_.Function()(0.5f, 0.25f), 0.625f, 1e-6);
  EXPECT_STREQ(field->value(), "y*0.5+x");
  EXPECT_TRUE(alerts_.empty()) << alerts_.front();
}

}  // namespace
