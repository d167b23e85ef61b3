// The sheet's face on a window: fields placed by the measured formula font, the menus'
// items and their effect on what the synth plays, the "midi input" menu over a MIDI
// service, the formulas' colours read back from the display, the tuning menu, a sound's
// bend range, and a sound that goes out and comes back through the panels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "tests/support/UnitCircleDocument.h"
#include "engine/Tuning.h"
#include "engine/voice.h"
#include "ui/MidiSources.h"
#include "presets/Playing.h"
#include "ui/EnvView.h"
#include "ui/R2RFView.h"
#include "tests/ui/SheetFixture.h"

#include <FL/Fl_Button.H>
#include <FL/fl_draw.H>

namespace {

using namespace sheettest;

int Round(float v) { return int(std::floor(v + 0.5f)); }

class SheetViewTest : public SheetFixture {
 protected:
  // The formula font: italic 12, its ascent and height.
  void Measure() {
    fl_font(FL_HELVETICA_ITALIC, 12);
    a_ = float(fl_height() - fl_descent());
    h_ = float(fl_height());
  }
  float W(const char* s) {
    fl_font(FL_HELVETICA_ITALIC, 12);
    return float(fl_width(s));
  }
  // Positions in the sheet's own coordinates; bottom is the last row of pixels.
  int Left(const Fl_Widget* w) { return w->x() - view_->x(); }
  int Bottom(const Fl_Widget* w) { return w->y() + w->h() - 1 - view_->y(); }
  void Render() {
    float out[256];
    synth_.Render(out, 256);
  }
  // The sheet with its built-in defaults (no default sound), without the alert that
  // start says.
  void OpenPlain() {
    Open(false);
    alerts_.clear();
  }
  float a_ = 0, h_ = 0;
};

TEST_F(SheetViewTest, FieldsFollowTheMeasuredFont) {
  OpenPlain();
  Measure();
  const float a = a_, h = h_;
  const float centre4 = 500 + W("x(t) = Cx(t) + Ax(t) * cos(2*pi* *f*t)  Cx(0) =  +  * Vel +  * Key +  * Ctl ");
  const struct {
    preset_field field;
    float left, bottom;  // where the field's rule puts it; a negative bottom is not checked
  } rows[] = {
      {GroupField(kDcxdtGroup, 0), 318 + W("dCx = "), a + h / 2 + 7},
      {GroupField(kDcydtGroup, 2), 320 + W("+"), 102 + a + 3 * (h + 6)},
      {GroupField(kAxGroup, 0), 318 + W("Ax = Env * ("), 208 + a + h / 2 + 7},
      {GroupField(kAyGroup, 4), 350 + W("+  * Ctl "), 310 + a + 4 * (h + 6)},
      {kFxField, 320 + W("x(t) = Cx(t) + Ax(t) * cos(2*pi*"), 419 + a},
      {kFyField, 320 + W("x(t) = Cx(t) + Ax(t) * cos(2*pi*"), 425 + a + h},
      {GroupField(kCx0Group, 4), centre4, 419 + a},
      {GroupField(kCy0Group, 4), centre4, 425 + a + h},
      {kDisplayWidthField, 10 + W("displaywidth ="), 355},
      {kLinkFunctionXField, 10 + W("link ("), 351 + a + h},
      {kLinkScreenYField, 100 + W("link ( , ) to ( ,"), 351 + a + h},
      {kSampleFrequencyField, 10 + W("frequency:"), -1},
  };
  for (const auto& r : rows) {
    const Fl_Input* f = F(r.field);
    SCOPED_TRACE("field " + std::to_string(r.field));
    EXPECT_EQ(Left(f), Round(r.left));
    if (r.bottom >= 0) {
      EXPECT_EQ(Bottom(f), Round(r.bottom));
    }
  }
  // Each field of a coefficient group or of the orbit lines is 30 wide; each y field of
  // the orbit lines stands under its x field; the frequency field is 60 wide and the
  // display width field ends at 230 whatever its label takes.
  for (int k = 0; k < 5; ++k) {
    const Fl_Input *x = F(GroupField(kCx0Group, k)), *y = F(GroupField(kCy0Group, k));
    EXPECT_EQ(y->x(), x->x()) << k;
    EXPECT_NEAR(x->w(), 31, 1) << k;
    EXPECT_NEAR(F(GroupField(kAxGroup, k))->w(), 31, 1) << k;
  }
  EXPECT_EQ(Bottom(F(GroupField(kDcxdtGroup, 3))), Bottom(F(GroupField(kDcxdtGroup, 4))));
  EXPECT_NEAR(F(kSampleFrequencyField)->w(), 61, 1);
  EXPECT_EQ(Left(F(kDisplayWidthField)) + F(kDisplayWidthField)->w() - 1, 230);
  EXPECT_EQ(view_->Button(Command::LoadSample)->y() - view_->y(), Round(365 + a + h));
  // The frequency field clears the button above it.
  EXPECT_GT(F(kSampleFrequencyField)->y(), Bottom(view_->Button(Command::LoadSample)) + view_->y());
}

// At a scale s the fonts are measured at s times their size, and every frame the
// layout rules give (in scale-1 units, from those metrics divided by s) is s times as
// large; the texts then fit their controls as they do at 1.
TEST_F(SheetViewTest, AtAScaleTheFontsAndTheLayoutGrowTogether) {
  for (const float s : {1.5f, 2.0f}) {
    SCOPED_TRACE("scale " + std::to_string(s));
    Close();
    Open(false, s);
    alerts_.clear();
    ASSERT_EQ(view_->Scale(), s);
    const int formulaSize = Round(12 * s);
    fl_font(FL_HELVETICA_ITALIC, formulaSize);
    const float a = float(fl_height() - fl_descent()) / s, h = float(fl_height()) / s;
    auto W = [&](const char* text) {
      fl_font(FL_HELVETICA_ITALIC, formulaSize);
      return float(fl_width(text)) / s;
    };
    // A scale-1 edge at s: the left edge of pixel `left`, the last row of `bottom`.
    auto left = [&](float x) { return Round(x * s); };
    auto bottom = [&](float y) { return Round((y + 1) * s) - 1; };
    const float centre4 = 500 + W("x(t) = Cx(t) + Ax(t) * cos(2*pi* *f*t)  Cx(0) =  +  * Vel +  * Key +  * Ctl ");
    const struct {
      preset_field field;
      float left, bottom;
    } rows[] = {
        {GroupField(kDcxdtGroup, 0), 318 + W("dCx = "), a + h / 2 + 7},
        {GroupField(kDcydtGroup, 2), 320 + W("+"), 102 + a + 3 * (h + 6)},
        {GroupField(kAyGroup, 4), 350 + W("+  * Ctl "), 310 + a + 4 * (h + 6)},
        {kFyField, 320 + W("x(t) = Cx(t) + Ax(t) * cos(2*pi*"), 425 + a + h},
        {GroupField(kCx0Group, 4), centre4, 419 + a},
        {kDisplayWidthField, 10 + W("displaywidth ="), 355},
        {kLinkScreenYField, 100 + W("link ( , ) to ( ,"), 351 + a + h},
    };
    for (const auto& r : rows) {
      SCOPED_TRACE("field " + std::to_string(r.field));
      EXPECT_EQ(Left(F(r.field)), left(r.left));
      EXPECT_EQ(Bottom(F(r.field)), bottom(r.bottom));
      EXPECT_EQ(F(r.field)->textsize(), Round(11 * s));
    }
    EXPECT_EQ(Left(F(kDisplayWidthField)) + F(kDisplayWidthField)->w() - 1, bottom(230)) << "ends at 230 scaled";
    EXPECT_NEAR(F(GroupField(kCx0Group, 2))->w(), 31 * s, 1) << "30 wide scaled";
    // The terrain, the envelopes and the buttons' column, scaled.
    const Fl_Widget* terrain = view_->FunctionView();
    EXPECT_EQ(Left(terrain), left(10));
    EXPECT_EQ(terrain->w(), Round(301 * s));
    EXPECT_EQ(terrain->h(), Round(301 * s));
    const Fl_Widget* ay = view_->EnvelopeView(3);
    EXPECT_EQ(Left(ay), left(440));
    EXPECT_EQ(ay->y() - view_->y(), left(320));
    EXPECT_EQ(Bottom(ay), bottom(412));
    EXPECT_EQ(view_->Button(Command::LoadSample)->y() - view_->y(), left(365 + a + h));

    // Every control inside the sheet and apart from the others; every label fits.
    std::vector<const Fl_Widget*> controls;
    fl_font(FL_HELVETICA, Round(12 * s));
    const int fieldHeight = fl_height() + 4;
    for (int i = 0; i < view_->children(); ++i) {
      const Fl_Widget* c = view_->child(i);
      if (dynamic_cast<const EnvView*>(c)) continue;
      controls.push_back(c);
      fl_font(FL_HELVETICA, Round(12 * s));
      if (dynamic_cast<const Fl_Input*>(c)) {
        EXPECT_GE(c->h(), fieldHeight) << "field at " << c->x() << "," << c->y();
      } else if (const auto* m = dynamic_cast<const Fl_Menu_Button*>(c)) {
        EXPECT_EQ(m->textsize(), Round(12 * s));
        for (int k = 0; k < m->size() - 1; ++k)
          if (m->menu()[k].text && m->menu()[k].radio()) {
            EXPECT_GE(c->w(), int(std::ceil(fl_width(m->menu()[k].text))) + 2 + 6 + 15) << m->menu()[k].text;
          }
      } else if (dynamic_cast<const Fl_Button*>(c)) {
        EXPECT_EQ(c->labelsize(), Round(12 * s));
        EXPECT_GE(c->w(), int(std::ceil(fl_width(c->label()))) + 10) << c->label();
      }
    }
    for (size_t i = 0; i < controls.size(); ++i) {
      const Fl_Widget* c = controls[i];
      EXPECT_LE(c->x() + c->w() - view_->x(), view_->SheetWidth());
      EXPECT_LE(c->y() + c->h() - view_->y(), view_->h());
      for (size_t j = i + 1; j < controls.size(); ++j) {
        const Fl_Widget* d = controls[j];
        const bool apart = c->x() + c->w() <= d->x() || d->x() + d->w() <= c->x() || c->y() + c->h() <= d->y() ||
                           d->y() + d->h() <= c->y();
        EXPECT_TRUE(apart) << i << " and " << j << " at " << c->x() << "," << c->y() << " / " << d->x() << ","
                           << d->y();
      }
    }

    // The formulas are drawn at the scaled places, in the scaled font: the ink of
    // "displaywidth =" fills its measured box there, up to the field after it.
    const int width = view_->w(), height = view_->h();
    window_->make_current();
    Fl_Offscreen offscreen = fl_create_offscreen(width, height);
    fl_begin_offscreen(offscreen);
    view_->damage(FL_DAMAGE_ALL);
    view_->draw();
    std::vector<uchar> sheet(size_t(width) * height * 3);
    fl_read_image(sheet.data(), 0, 0, width, height);
    fl_end_offscreen();
    fl_delete_offscreen(offscreen);
    auto inkColumns = [&](int x0, int x1, int top, int bottomRow) {
      int columns = 0, last = -1;
      for (int x = x0; x < x1; ++x) {
        bool dark = false;
        for (int y = top; y <= bottomRow; ++y) {
          const uchar* p = &sheet[(size_t(y) * width + x) * 3];
          dark = dark || p[0] + p[1] + p[2] < 3 * 150;
        }
        if (dark) {
          ++columns;
          last = x;
        }
      }
      return std::pair{columns, last};
    };
    const int baseline = Round((a + 345) * s);
    const auto [columns, last] = inkColumns(0, Left(F(kDisplayWidthField)), baseline - Round(a * s), baseline);
    EXPECT_GT(columns, Round(W("displaywidth =") * s) / 2) << "the label's ink";
    EXPECT_GE(last, left(10 + W("displaywidth =")) - Round(3 * s)) << "the label reaches its measured end";
  }
}

TEST_F(SheetViewTest, MenusHoldTheirItemsAndActOnWhatTheSynthPlays) {
  OpenPlain();
  const Fl_Menu_Button* voices = view_->VoicesMenu();
  const Fl_Menu_Button* channel = view_->ChannelMenu();
  ASSERT_EQ(voices->size() - 1, 20);
  ASSERT_EQ(channel->size() - 1, 19);
  const struct {
    const Fl_Menu_Button* menu;
    int index;
    const char* label;
  } items[] = {
      {voices, 0, "max. 1 voice"},          {voices, 1, "max. 2 voices"},
      {voices, 9, "max. 10 voices"},        {voices, 19, "max. 20 voices"},
      {channel, 0, "all channels"},         {channel, 1, "channel 1"},
      {channel, 10, "channel 10"},          {channel, 16, "channel 16"},
      {channel, 17, "all notes off (Esc)"}, {channel, 18, "computer keyboard (F2)"},
  };
  for (const auto& i : items) {
    const Fl_Menu_Item& item = i.menu->menu()[i.index];
    EXPECT_STREQ(item.label(), i.label);
    // The start's choices are marked from the start: one voice, every channel.
    const bool start = i.index == 0;
    EXPECT_EQ(item.value() != 0, start) << i.label << ": only the choice in force is marked at first";
    // Voices and channels are radio items; the two commands take no mark.
    EXPECT_EQ(item.radio() != 0, i.index < 17 || i.menu == voices) << i.label;
  }
  // A divider after "all channels" and after "channel 16".
  for (int i = 0; i < 19; ++i) EXPECT_EQ((channel->menu()[i].flags & FL_MENU_DIVIDER) != 0, i == 0 || i == 16) << i;

  auto pick = [](Fl_Menu_Button* menu, int index) { menu->picked(&menu->menu()[index]); };
  pick(view_->VoicesMenu(), 11);  // 12 voices
  pick(view_->ChannelMenu(), 3);  // channel 3
  for (uint8_t note = 40; note < 44; ++note) synth_.NoteOn(0, note, 100);
  Render();
  EXPECT_EQ(synth_.CountVox(), 0) << "notes of channel 1 with channel 3 chosen";
  for (uint8_t note = 40; note < 54; ++note) synth_.NoteOn(2, note, 100);
  Render();
  EXPECT_EQ(synth_.CountVox(), 12) << "14 notes held, 12 voices allowed";
  pick(view_->VoicesMenu(), 2);
  Render();
  EXPECT_EQ(synth_.CountVox(), 3) << "the voices beyond the new limit go at once";
  pick(view_->ChannelMenu(), 0);
  pick(view_->VoicesMenu(), 19);
  for (uint8_t note = 70; note < 76; ++note) synth_.NoteOn(uint8_t(note % 16), note, 100);
  Render();
  EXPECT_EQ(synth_.CountVox(), 9) << "every channel accepted again";
  EXPECT_EQ(KvoView::MenuText(view_->ChannelMenu()), "all channels");

  // The keyboard item is a command, not a channel: the channel and its mark stay.
  int toggles = 0;
  view_->toggleKeyboard = [&] { ++toggles; };
  pick(view_->ChannelMenu(), 3);
  pick(view_->ChannelMenu(), 18);
  EXPECT_EQ(toggles, 1);
  EXPECT_EQ(synth_.Channel(), 2);
  EXPECT_EQ(KvoView::MenuText(view_->ChannelMenu()), "channel 3");
  EXPECT_FALSE(view_->ChannelMenu()->menu()[18].value());
  int marked = 0;
  for (int i = 0; i < 19; ++i) marked += view_->ChannelMenu()->menu()[i].value() ? 1 : 0;
  EXPECT_EQ(marked, 1) << "one channel marked, across the divider after \"all channels\"";
}

// The sheet puts the synth's record to its own defaults, whatever it held before, and
// points the record's envelopes at the synth's own, which its editors edit.
TEST_F(SheetViewTest, TheRecordAndTheFieldsStartAtTheDefaults) {
  sound_param& p = synth_.Params();
  for (int f = 0; f < kGroupFieldCount; ++f) {
    if (relaxed<float>* m = RealMember(p, preset_field(f))) *m = 9.0f;
    if (relaxed<int32>* m = ControllerMember(p, preset_field(f))) *m = 9;
  }
  p.fx = 9.0f;
  p.fy = 9.0f;
  synth_.SetGain(0.5f);
  OpenPlain();
  for (int f = 0; f < kGroupFieldCount; ++f) {
    SCOPED_TRACE("field " + std::to_string(f));
    const int group = f / 5, index = f % 5;
    // The first coefficient of the envelope groups is 1; every other one and every
    // controller number is 0.
    const bool one = index == 0 && group != kCx0Group && group != kCy0Group;
    EXPECT_STREQ(F(preset_field(f))->value(), one ? "1" : "0");
    if (relaxed<float>* m = RealMember(p, preset_field(f))) {
      EXPECT_EQ(float(*m), one ? 1.0f : 0.0f);
    }
    if (relaxed<int32>* m = ControllerMember(p, preset_field(f))) {
      EXPECT_EQ(int32(*m), 0);
    }
  }
  EXPECT_EQ(float(p.fx), 1.0f);
  EXPECT_EQ(float(p.fy), 1.0f);
  EXPECT_STREQ(F(kFxField)->value(), "1");
  EXPECT_TRUE(F(kExpressionField)->active());
  EXPECT_EQ(view_->functionAuthor, kDefaultAuthor);
  EXPECT_FALSE(view_->sampleFunction);
  for (int e = 0; e < 4; ++e) {
    EXPECT_EQ(&view_->EnvelopeView(e)->Data(), &synth_.Envelope(e)) << e;
  }
  EXPECT_EQ(p.dcxdtenv.load(), &synth_.Envelope(0));
  EXPECT_EQ(p.ayenv.load(), &synth_.Envelope(3));
  EXPECT_EQ(synth_.Gain(), 0.5f);  // the gain is whoever runs the device's
}

// A MIDI service whose sources the test sets; it writes down what the sheet asks.
class FakeMidi : public MidiSourceList {
 public:
  std::vector<MidiSourceName> Sources() override { return sources; }
  bool Connect(const std::string& key) override {
    calls.push_back("connect " + key);
    return key != refused;
  }
  bool Disconnect(const std::string& key) override {
    calls.push_back("disconnect " + key);
    return true;
  }
  void SetSourcesChanged(std::function<void()> f) override { changed = std::move(f); }
  std::vector<MidiSourceName> sources;
  std::string refused;
  std::vector<std::string> calls;
  std::function<void()> changed;
};

// "none", then the service's sources: picking one connects it after disconnecting the
// one before, "none" disconnects, a source that went away takes its connection with
// it, and letting the service go disconnects and stops its notice.
TEST_F(SheetViewTest, MidiInputMenuConnectsTheSourcesOfTheService) {
  OpenPlain();
  Fl_Menu_Button* menu = view_->MidiMenu();
  ASSERT_EQ(menu->size() - 1, 1);
  EXPECT_STREQ(menu->menu()[0].label(), "none");

  FakeMidi midi;
  midi.sources = {{"20:0", "Keystation"}, {"24:0", "Sequencer"}};
  view_->SetMidiInput(&midi);
  ASSERT_TRUE(midi.changed);
  ASSERT_EQ(menu->size() - 1, 3);
  EXPECT_STREQ(menu->menu()[1].label(), "Keystation");
  menu->picked(&menu->menu()[1]);
  menu->picked(&menu->menu()[2]);
  EXPECT_EQ(view_->ChosenMidiSource(), "24:0");
  menu->picked(&menu->menu()[0]);
  EXPECT_EQ(view_->ChosenMidiSource(), "");
  EXPECT_EQ(midi.calls,
            (std::vector<std::string>{"connect 20:0", "disconnect 20:0", "connect 24:0", "disconnect 24:0"}));

  // A refused source is not shown as the input: the one before is disconnected, so
  // the input is none. A source chosen by the program is shown as a click shows it.
  menu->picked(&menu->menu()[2]);
  midi.refused = "20:0";
  menu->picked(&menu->menu()[1]);
  ASSERT_EQ(alerts_.size(), 1u);
  EXPECT_EQ(view_->ChosenMidiSource(), "");
  EXPECT_EQ(KvoView::MenuText(menu), "none");
  EXPECT_FALSE(menu->menu()[1].value());
  alerts_.clear();
  ASSERT_TRUE(view_->ChooseMidiSource("24:0"));
  EXPECT_EQ(KvoView::MenuText(menu), "Sequencer");

  // Rebuilt with the chosen source still there, it stays marked.
  midi.sources = {{"28:0", "Synth pad"}, {"24:0", "Sequencer"}};
  view_->SetupMidiMenu();
  EXPECT_STREQ(menu->menu()[1].label(), "Synth pad");
  EXPECT_TRUE(menu->menu()[2].value());
  EXPECT_EQ(KvoView::MenuText(menu), "Sequencer");
  midi.sources = {{"28:0", "Synth pad"}};
  view_->SetupMidiMenu();
  EXPECT_EQ(view_->ChosenMidiSource(), "");
  EXPECT_EQ(KvoView::MenuText(menu), "midi input");

  ASSERT_TRUE(view_->ChooseMidiSource("28:0"));
  midi.calls.clear();
  view_->SetMidiInput(nullptr);
  EXPECT_EQ(midi.calls, std::vector<std::string>{"disconnect 28:0"});
  EXPECT_FALSE(midi.changed);
  EXPECT_EQ(menu->size() - 1, 1);
  EXPECT_TRUE(alerts_.empty()) << LastAlert();
}

// The formulas are drawn in grey, each "Env" in the colour of its envelope's curve: the
// sheet drawn into an offscreen image of the display's, which no other window on the
// display can cover, and its pixels read back.
TEST_F(SheetViewTest, DrawsTheFormulasInGreyAndTheEnvWordsInTheirColours) {
  OpenPlain();
  Measure();
  const float a = a_, h = h_;
  const int width = view_->w(), height = view_->h();
  window_->make_current();
  Fl_Offscreen offscreen = fl_create_offscreen(width, height);
  fl_begin_offscreen(offscreen);
  view_->damage(FL_DAMAGE_ALL);
  view_->draw();
  std::vector<uchar> sheet(size_t(width) * height * 3);
  fl_read_image(sheet.data(), 0, 0, width, height);
  fl_end_offscreen();
  fl_delete_offscreen(offscreen);
  Settle();
  // The pixels of a text drawn with its baseline at (x, baseline), in sheet coordinates.
  struct ink {
    int count = 0;    // pixels darker than the sheet
    int tinted = 0;   // of those, how many lean towards the colour
    int neutral = 0;  // of those, how many are grey
  };
  auto read = [&](const char* s, float x, float baseline, int r, int g, int b) {
    const int left = Round(x), top = Round(baseline - a), w = std::max(1, Round(W(s))), hh = Round(a) + 1;
    std::vector<uchar> rgb;
    for (int y = top; y < top + hh && y < height; ++y)
      for (int col = left; col < left + w && col < width; ++col)
        for (int c = 0; c < 3; ++c) rgb.push_back(sheet[(size_t(y) * width + col) * 3 + c]);
    ink k;
    for (size_t p = 0; p < rgb.size(); p += 3) {
      const int pr = rgb[p], pg = rgb[p + 1], pb = rgb[p + 2];
      if (pr + pg + pb > 3 * 190) continue;  // the sheet (204) or nearly
      ++k.count;
      const int spread = std::max({pr, pg, pb}) - std::min({pr, pg, pb});
      if (spread <= 12) ++k.neutral;
      // Towards the colour: the channels the colour raises stand above the others.
      const int want = r + g + b;
      if (want && spread > 24 && (pr - pg) * (r - g) >= 0 && (pg - pb) * (g - b) >= 0 && (pr - pb) * (r - b) >= 0)
        ++k.tinted;
    }
    return k;
  };
  const struct {
    const char* what;
    float x, y;
    int r, g, b;
  } envs[] = {
      {"dCx", 350 + W("dCx") + W(" = ") + W(" * "), a + 10 + h / 2, 128, 0, 0},
      {"dCy", 350 + W("dCy") + W(" = ") + W(" * "), a + 10 + h / 2 + 102, 0, 0, 128},
      {"Ax", 320 + W("Ax = "), a + 218 + h / 2, 192, 64, 64},
      {"Ay", 320 + W("Ay = "), a + 218 + h / 2 + 102, 64, 64, 192},
  };
  for (const auto& e : envs) {
    SCOPED_TRACE(std::string("Env of ") + e.what);
    const ink k = read("Env", e.x, e.y, e.r, e.g, e.b);
    ASSERT_GT(k.count, 10) << "no text drawn there";
    EXPECT_GT(k.tinted * 2, k.count) << k.tinted << " of " << k.count;
  }
  const struct {
    const char* text;
    float x, y;
  } greys[] = {
      {"dCx", 320, a + 10},
      {"x(t) = Cx(t) + Ax(t) * cos(2*pi*", 320, a + 422},
      {"displaywidth =", 10, a + 345},
      {"link (", 10, a + 354 + h},
      {"y(t) = Cy(t) + Ay(t) * sin(2*pi*", 320, a + 428 + h},
      // The frequency line stands 3 below its field, wherever the field had to go.
      {"frequency: ", 10, float(Bottom(F(kSampleFrequencyField)) + 3)},
  };
  for (const auto& g : greys) {
    SCOPED_TRACE(g.text);
    const ink k = read(g.text, g.x, g.y, 80, 80, 80);
    ASSERT_GT(k.count, 10) << "no text drawn there";
    EXPECT_EQ(k.neutral, k.count);
  }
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

// "12 equal (default)" and the scales of the program's tunings/ by name; choosing one
// tunes the synth, a malformed one alerts with its line and the old tuning stays.
TEST_F(SheetViewTest, TheTuningMenuListsTheScalesAndKeepsTheOldOneOnAnError) {
  WriteText(app_ / "tunings/nineteen.scl", NineteenEqual());
  WriteText(app_ / "tunings/broken.scl", "! broken\nbroken\n2\n100.0\nabc\n");
  WriteText(app_ / "tunings/readme.txt", "not a scale\n");
  OpenPlain();
  Fl_Menu_Button* menu = view_->TuningMenu();
  ASSERT_EQ(menu->size() - 1, 3);
  EXPECT_STREQ(menu->menu()[0].label(), "12 equal (default)");
  EXPECT_STREQ(menu->menu()[1].label(), "broken");
  EXPECT_STREQ(menu->menu()[2].label(), "nineteen");
  EXPECT_TRUE(menu->menu()[0].value());
  EXPECT_FALSE(synth_.HasTuning());

  auto note69 = [&]() {
    synth_.Panic();
    Render();
    synth_.NoteOn(0, 69, 100);
    Render();
    std::vector<float> held;
    for (int i = 0; i < kVoiceSlots; ++i) {
      const voice& v = synth_.Voices()[i];
      if (v.active.load() && !v.released.load()) held.push_back(v.freq.load());
    }
    synth_.NoteOff(0, 69);
    Render();
    return held.size() == 1 ? held[0] : -1.0f;
  };
  // Note 60 is degree 0 at 261.63 Hz; note 69 is nine steps of 19 up.
  const double nineteen69 = 261.625565300598635 * std::pow(2.0, 9.0 / 19.0);
  const size_t before = alerts_.size();
  menu->picked(&menu->menu()[2]);
  EXPECT_TRUE(synth_.HasTuning());
  EXPECT_TRUE(menu->menu()[2].value());
  EXPECT_NEAR(note69(), nineteen69, 0.01);

  menu->picked(&menu->menu()[1]);
  ASSERT_EQ(alerts_.size(), before + 1);
  EXPECT_NE(alerts_.back().text.find("broken.scl"), std::string::npos) << alerts_.back().text;
  EXPECT_NE(alerts_.back().text.find("line 5"), std::string::npos) << alerts_.back().text;
  EXPECT_TRUE(menu->menu()[2].value()) << "the tuning in force stays marked";
  EXPECT_FALSE(menu->menu()[1].value());
  EXPECT_NEAR(note69(), nineteen69, 0.01) << "and stays in force";

  menu->picked(&menu->menu()[0]);
  EXPECT_FALSE(synth_.HasTuning());
  EXPECT_EQ(note69(), EqualTemperedFrequency(69));

  // A scale given at start-up from elsewhere is listed and marked.
  WriteText(app_ / "mine.scl", NineteenEqual());
  view_->SetTuningShown(app_ / "mine.scl");
  ASSERT_EQ(menu->size() - 1, 4);
  EXPECT_STREQ(menu->menu()[3].label(), "mine");
  EXPECT_TRUE(menu->menu()[3].value());
  EXPECT_EQ(KvoView::MenuText(menu), "mine");
}

TEST_F(SheetViewTest, TheTuningMenuListsTheShippedScales) {
  fs::create_directory_symlink(Resources() + "/tunings", app_ / "tunings");
  OpenPlain();
  const Fl_Menu_Button* menu = view_->TuningMenu();
  const std::vector<std::string> shipped = ShippedTunings(app_.Path());
  ASSERT_GE(shipped.size(), 3u);
  ASSERT_EQ(size_t(menu->size() - 1), shipped.size() + 1);
  for (size_t i = 0; i < shipped.size(); ++i)
    EXPECT_EQ(std::string(menu->menu()[i + 1].label()) + ".scl", fs::path(shipped[i]).filename().string());
}

// A sound's bend range reaches the synth when the sheet loads it and is saved with the
// sound; a sound without one plays with 2 semitones.
TEST_F(SheetViewTest, ASoundsBendRangeGoesToTheSynthAndIsSaved) {
  OpenPlain();
  std::string wide = kvotest::UnitCircleDocument();
  const size_t end = wide.rfind("</kvosound>");
  ASSERT_NE(end, std::string::npos);
  wide.insert(end, "<bendrange>12</bendrange>\n");
  WriteText(app_ / "wide.xml", wide);
  WriteText(app_ / "plain.xml", kvotest::UnitCircleDocument());

  ASSERT_TRUE(view_->LoadSoundFile(app_ / "wide.xml"));
  EXPECT_EQ(synth_.BendRange(), 12.0f);
  ASSERT_TRUE(view_->SaveSoundFile(app_ / "saved.xml"));
  synth_.SetBendRange(2.0f);
  ASSERT_TRUE(view_->LoadSoundFile(app_ / "saved.xml"));
  EXPECT_EQ(synth_.BendRange(), 12.0f) << "the saved sound kept its range";
  ASSERT_TRUE(view_->LoadSoundFile(app_ / "plain.xml"));
  EXPECT_EQ(synth_.BendRange(), 2.0f);
  WaitForCompile();
  EXPECT_TRUE(alerts_.empty()) << LastAlert();
}

// The quality menu is the sound's oversampling factor: it always shows the sound's,
// gives the host the factor picked, goes into the saved sound, comes back with a load
// and is undone and redone as an edit.
TEST_F(SheetViewTest, TheQualityMenuIsTheSoundsFactor) {
  OpenPlain();
  WriteText(app_ / "plain.xml", kvotest::UnitCircleDocument());
  ASSERT_TRUE(view_->LoadSoundFile(app_ / "plain.xml"));
  Fl_Menu_Button* quality = view_->QualityMenu();
  ASSERT_NE(quality, nullptr);
  ASSERT_EQ(quality->size() - 1, 4);
  const char* labels[] = {"no oversampling", "2x oversampling", "4x oversampling", "8x oversampling"};
  for (int i = 0; i < 4; ++i) EXPECT_STREQ(quality->menu()[i].label(), labels[i]);
  EXPECT_EQ(KvoView::MenuText(quality), "no oversampling");
  view_->Model().ResetHistory();

  auto pick = [&](int index) { quality->picked(&quality->menu()[index]); };
  pick(2);
  EXPECT_EQ(view_->host().Oversample(), 4);
  EXPECT_EQ(KvoView::MenuText(quality), "4x oversampling");
  ASSERT_TRUE(view_->SaveSoundFile(app_ / "saved.xml"));
  EXPECT_NE(ReadText(app_ / "saved.xml").find("<oversample>4</oversample>"), std::string::npos);
  pick(3);
  EXPECT_EQ(view_->UndoSteps(), 2u);
  ASSERT_TRUE(view_->Undo());
  EXPECT_EQ(view_->host().Oversample(), 4);
  EXPECT_EQ(KvoView::MenuText(quality), "4x oversampling");
  ASSERT_TRUE(view_->Undo());
  EXPECT_EQ(view_->host().Oversample(), 1);
  EXPECT_EQ(KvoView::MenuText(quality), "no oversampling");
  ASSERT_TRUE(view_->Redo());
  EXPECT_EQ(view_->host().Oversample(), 4);

  ASSERT_TRUE(view_->LoadSoundFile(app_ / "plain.xml"));
  EXPECT_EQ(view_->host().Oversample(), 1) << "a sound without a factor has none";
  EXPECT_EQ(KvoView::MenuText(quality), "no oversampling");
  ASSERT_TRUE(view_->LoadSoundFile(app_ / "saved.xml"));
  EXPECT_EQ(view_->host().Oversample(), 4);
  EXPECT_EQ(KvoView::MenuText(quality), "4x oversampling");
  WaitForCompile();
  EXPECT_TRUE(alerts_.empty()) << LastAlert();
}

// A sound saved through the Save Sound panel and loaded back through the Load Sound
// panel shows the same texts in every field.
TEST_F(SheetViewTest, ASoundSavedAndLoadedThroughThePanelsShowsTheSameTexts) {
  Open();
  ASSERT_TRUE(view_->LoadSoundFile(Resources() + "/sounds/tide-drone.xml"));
  WaitForCompile();
  const std::vector<std::string> saved = FieldTexts();
  EXPECT_EQ(saved[GroupField(kAxGroup, 0)], "1.5");
  Run(Command::SaveSound, "/somewhere/roundtrip");
  ASSERT_EQ(RootOf(user_ / "sounds/roundtrip"), "kvosound");

  ASSERT_TRUE(view_->LoadSoundFile(app_ / "sounds/default.xml"));
  WaitForCompile();
  EXPECT_NE(FieldTexts(), saved);
  Run(Command::LoadSound, user_ / "sounds/roundtrip");
  EXPECT_EQ(FieldTexts(), saved);
  EXPECT_TRUE(alerts_.empty()) << LastAlert();
}

}  // namespace
