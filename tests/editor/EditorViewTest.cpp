// The editor view headless: the sheet laid out from the measured font, the record it
// starts with, its menus acting on the synth, the "midi input" menu over a MIDI
// service, and its drawing.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "AlertCapture.h"
#include "EnvView.h"
#include "InterfaceKit.h"
#include "KvoView.h"
#include "R2RFView.h"
#include "engine/Synth.h"
#include "io/midi/MidiInput.h"

namespace {

// Fixed-width metrics with a chosen width per character, ascent 10 and height 14.
class FixedMetrics : public FontMetrics {
 public:
  explicit FixedMetrics(float perChar) : perChar_(perChar) {}
  float StringWidth(const BFont&, const char*, int32 length) const override { return perChar_ * float(length); }
  font_height Height(const BFont&) const override { return font_height{10, 3, 1}; }

 private:
  float perChar_;
};

struct Metrics {
  float a, h;
  BFont font;
  float W(const char* s) const { return font.StringWidth(s); }
};

Metrics Measure(const BView* view) {
  Metrics m;
  view->GetFont(&m.font);
  m.font.SetFace(B_ITALIC_FACE);
  m.font.SetSize(12);
  font_height fh;
  m.font.GetHeight(&fh);
  m.a = fh.ascent;
  m.h = fh.ascent + fh.descent + fh.leading;
  return m;
}

uint32 Code(const char* s) {
  return uint32(uint8(s[0])) << 24 | uint32(uint8(s[1])) << 16 | uint32(uint8(s[2])) << 8 | uint8(s[3]);
}

BTextControl* Field(KvoView* view, const char* name) {
  return dynamic_cast<BTextControl*>(view->FindView(name));
}

// A MIDI service whose sources the test sets; it writes down what the view asks.
class FakeMidiInput : public MidiInput {
 public:
  const char* Name() const override { return "fake"; }
  std::vector<midi_source> Sources() override { return sources; }
  bool Connect(const std::string& key) override {
    calls.push_back("connect " + key);
    return key != refused;
  }
  bool Disconnect(const std::string& key) override {
    calls.push_back("disconnect " + key);
    return true;
  }
  void SetSourcesChanged(std::function<void()> f) override { changed = std::move(f); }

  std::vector<midi_source> sources;
  std::string refused;  // the key Connect refuses
  std::vector<std::string> calls;
  std::function<void()> changed;
};

class EditorViewTest : public ::testing::Test {
 protected:
  void Build() {
    window_ = new BWindow(BRect(64, 100, 999, 610), "Kvo", B_TITLED_WINDOW, 0);
    view_ = new KvoView(BRect(0, 41, 935, 510), "KvoView", synth_);
    window_->AddChild(view_);
  }
  void TearDown() override {
    // Without a running application the creator owns a window: deleting it runs the
    // editor view's teardown and frees everything.
    delete window_;
    window_ = nullptr;
    BFont::SetMetrics(nullptr);
  }
  // Renders one period of the synth, as its audio thread would.
  void Render() {
    float out[256];
    synth_.Render(out, 256);
  }

  AlertCapture alerts_;
  Synth synth_;
  BWindow* window_ = nullptr;
  KvoView* view_ = nullptr;
};

// The layout rules hold for the default metrics and for metrics twice as wide.
TEST_F(EditorViewTest, FieldsFollowTheMeasuredFont) {
  FixedMetrics wide(14.4f);
  for (const FontMetrics* metrics : {static_cast<const FontMetrics*>(nullptr), static_cast<const FontMetrics*>(&wide)}) {
    SCOPED_TRACE(metrics ? "wide metrics" : "default metrics");
    BFont::SetMetrics(metrics);
    Build();
    const Metrics m = Measure(view_);

    EXPECT_FLOAT_EQ(Field(view_, "Cx0")->Frame().bottom, m.a + m.h / 2 + 7);
    EXPECT_FLOAT_EQ(Field(view_, "Cx0")->Frame().left, 318 + m.W("dCx = "));
    EXPECT_FLOAT_EQ(Field(view_, "Ax0")->Frame().left, 318 + m.W("Ax = Env * ("));
    EXPECT_FLOAT_EQ(Field(view_, "Ay4")->Frame().bottom, 310 + m.a + 4 * (m.h + 6));
    EXPECT_FLOAT_EQ(Field(view_, "Ay4")->Frame().left, 350 + m.W("+  * Ctl "));
    EXPECT_FLOAT_EQ(Field(view_, "Cy2")->Frame().bottom, 102 + m.a + 3 * (m.h + 6));
    EXPECT_FLOAT_EQ(Field(view_, "Cx3")->Frame().bottom, Field(view_, "Cx4")->Frame().bottom);
    EXPECT_FLOAT_EQ(Field(view_, "Cx0")->Frame().Width(), 30);

    // Each y field of the orbit lines stands under its x field, one row lower.
    EXPECT_FLOAT_EQ(Field(view_, "Fx")->Frame().left, 320 + m.W("x(t) = Cx(t) + Ax(t) * cos(2*pi*"));
    EXPECT_FLOAT_EQ(Field(view_, "Fy")->Frame().left, Field(view_, "Fx")->Frame().left);
    EXPECT_FLOAT_EQ(Field(view_, "Fx")->Frame().bottom, 419 + m.a);
    EXPECT_FLOAT_EQ(Field(view_, "Fy")->Frame().bottom, 425 + m.a + m.h);
    for (int k = 0; k < 5; ++k) {
      const std::string x = "C0x" + std::to_string(k), y = "C0y" + std::to_string(k);
      EXPECT_FLOAT_EQ(Field(view_, y.c_str())->Frame().left, Field(view_, x.c_str())->Frame().left) << k;
      EXPECT_FLOAT_EQ(Field(view_, y.c_str())->Frame().Width(), 30) << k;
    }
    EXPECT_FLOAT_EQ(Field(view_, "C0x4")->Frame().left,
                    500 + m.W("x(t) = Cx(t) + Ax(t) * cos(2*pi* *f*t)  Cx(0) =  +  * Vel +  * Key +  * Ctl "));

    // The display width field starts after its label but always ends at 230.
    EXPECT_FLOAT_EQ(Field(view_, "Sc")->Frame().left, 10 + m.W("displaywidth ="));
    EXPECT_FLOAT_EQ(Field(view_, "Sc")->Frame().right, 230);
    EXPECT_FLOAT_EQ(Field(view_, "LSy")->Frame().left, 100 + m.W("link ( , ) to ( ,"));
    EXPECT_FLOAT_EQ(Field(view_, "LFx")->Frame().bottom, 351 + m.a + m.h);
    EXPECT_FLOAT_EQ(Field(view_, "SFreq")->Frame().left, 10 + m.W("frequency:"));
    EXPECT_FLOAT_EQ(Field(view_, "SFreq")->Frame().Width(), 60);
    EXPECT_FLOAT_EQ(view_->FindView("Load Sample")->Frame().top, 365 + m.a + m.h);
    TearDown();
    window_ = nullptr;
  }
}

TEST_F(EditorViewTest, RecordAndFieldsStartAtTheDefaults) {
  Build();
  const sound_param& p = view_->params;
  EXPECT_EQ(p.dcxdt.env, 1.0f);
  EXPECT_EQ(p.dcydt.env, 1.0f);
  EXPECT_EQ(p.ax.one, 1.0f);
  EXPECT_EQ(p.ay.one, 1.0f);
  EXPECT_EQ(p.fx, 1.0f);
  EXPECT_EQ(p.fy, 1.0f);
  const float zeros[] = {p.dcxdt.vel, p.dcxdt.key, p.dcxdt.ctl, p.dcydt.vel, p.dcydt.key, p.dcydt.ctl,
                         p.ax.vel,    p.ax.key,    p.ax.ctl,    p.ay.vel,    p.ay.key,    p.ay.ctl,
                         p.cx0.one,   p.cx0.vel,   p.cx0.key,   p.cx0.ctl,   p.cy0.one,   p.cy0.vel,
                         p.cy0.key,   p.cy0.ctl};
  for (float z : zeros) EXPECT_EQ(z, 0.0f);
  for (int32 n : {p.dcxdt.ctlnum.load(), p.dcydt.ctlnum.load(), p.ax.ctlnum.load(), p.ay.ctlnum.load(),
                  p.cx0.ctlnum.load(), p.cy0.ctlnum.load()})
    EXPECT_EQ(n, 0);
  EXPECT_EQ(p.dcxdtenv.load(), static_cast<EnvData*>(view_->dcxEnvView));
  EXPECT_EQ(p.dcydtenv.load(), static_cast<EnvData*>(view_->dcyEnvView));
  EXPECT_EQ(p.axenv.load(), static_cast<EnvData*>(view_->axEnvView));
  EXPECT_EQ(p.ayenv.load(), static_cast<EnvData*>(view_->ayEnvView));

  // The texts agree with the record.
  BTextControl* const* groups[] = {view_->dcxdtFields, view_->dcydtFields, view_->axFields, view_->ayFields};
  for (auto fields : groups) {
    EXPECT_STREQ(fields[0]->Text(), "1");
    for (int i = 1; i < 5; ++i) EXPECT_STREQ(fields[i]->Text(), "0");
  }
  for (int i = 0; i < 5; ++i) {
    EXPECT_STREQ(view_->cx0Fields[i]->Text(), "0");
    EXPECT_STREQ(view_->cy0Fields[i]->Text(), "0");
  }
  EXPECT_STREQ(view_->fxField->Text(), "1");
  EXPECT_STREQ(view_->displayWidthField->Text(), "15");
  EXPECT_STREQ(view_->linkScreenYField->Text(), "0.5");
  EXPECT_STREQ(view_->soundAuthor.String(), "Beta User");
  EXPECT_STREQ(view_->functionAuthor.String(), "Beta User");
  EXPECT_EQ(view_->sampleFunction, 0);

  // "SFreq" waits for a sample; everything else is live.
  EXPECT_STREQ(view_->sampleFrequencyField->Text(), "440");
  EXPECT_FALSE(view_->sampleFrequencyField->IsEnabled());
  EXPECT_TRUE(view_->expressionField->IsEnabled());
  // The record is the synth's; the view leaves the gain to whoever runs the device.
  EXPECT_EQ(&view_->params, &synth_.Params());
  EXPECT_EQ(synth_.Gain(), 0.0f);
  EXPECT_EQ(alerts_.Count(), 0u);

  // The synth outlives the view: its references go back to its own envelopes.
  delete window_;
  window_ = nullptr;
  EXPECT_EQ(p.dcxdtenv.load(), &synth_.Envelope(0));
  EXPECT_EQ(p.ayenv.load(), &synth_.Envelope(3));
}

TEST_F(EditorViewTest, MenusStartUnmarkedWithTheirItemsAndCodes) {
  Build();
  ASSERT_NE(view_->voicesMenu, nullptr);
  ASSERT_NE(view_->channelMenu, nullptr);
  EXPECT_EQ(view_->voicesMenu->FindMarked(), nullptr);
  EXPECT_EQ(view_->channelMenu->FindMarked(), nullptr);
  EXPECT_STREQ(view_->voicesMenu->Superitem()->Label(), "voices");
  EXPECT_STREQ(view_->channelMenu->Superitem()->Label(), "midi channel");
  EXPECT_TRUE(view_->voicesMenu->IsRadioMode());
  EXPECT_TRUE(view_->channelMenu->IsLabelFromMarked());

  struct item_case {
    BMenu* menu;
    int32 index;
    const char* label;
    const char* code;
  };
  const item_case items[] = {
      {view_->voicesMenu, 0, "max. 1 voice", "VOX1"},   {view_->voicesMenu, 1, "max. 2 voices", "VOX2"},
      {view_->voicesMenu, 8, "max. 9 voices", "VOX9"},  {view_->voicesMenu, 9, "max. 10 voices", "VO10"},
      {view_->voicesMenu, 19, "max. 20 voices", "VO20"}, {view_->channelMenu, 0, "all channels", "MC_A"},
      {view_->channelMenu, 2, "channel 1", "MC_1"},     {view_->channelMenu, 10, "channel 9", "MC_9"},
      {view_->channelMenu, 11, "channel 10", "MC10"},   {view_->channelMenu, 17, "channel 16", "MC16"},
  };
  for (const item_case& c : items) {
    BMenuItem* item = c.menu->ItemAt(c.index);
    ASSERT_NE(item, nullptr) << c.label;
    EXPECT_STREQ(item->Label(), c.label);
    ASSERT_NE(item->Message(), nullptr) << c.label;
    EXPECT_EQ(item->Message()->what, Code(c.code)) << c.label;
  }
  EXPECT_EQ(view_->voicesMenu->ItemAt(20), nullptr);
  EXPECT_TRUE(view_->channelMenu->ItemAt(1)->IsSeparator());
  // After the channels, a separator, the all-notes-off and keyboard commands.
  EXPECT_TRUE(view_->channelMenu->ItemAt(18)->IsSeparator());
  ASSERT_NE(view_->channelMenu->ItemAt(19), nullptr);
  EXPECT_STREQ(view_->channelMenu->ItemAt(19)->Label(), "all notes off (Esc)");
  EXPECT_EQ(view_->channelMenu->ItemAt(19)->Command(), kPanicCode);
  ASSERT_NE(view_->channelMenu->ItemAt(20), nullptr);
  EXPECT_STREQ(view_->channelMenu->ItemAt(20)->Label(), "computer keyboard (F2)");
  EXPECT_EQ(view_->channelMenu->ItemAt(20)->Command(), kKeyboardCode);
  EXPECT_EQ(view_->channelMenu->ItemAt(21), nullptr);
  EXPECT_EQ(view_->channelMenu->ItemAt(2)->Target(), view_);

  // A channel item goes to the view itself; the voice items go through the main
  // window (tested with it).
  view_->channelMenu->ItemAt(2)->Choose();
  window_->DispatchPending();
  EXPECT_STREQ(view_->channelMenu->Superitem()->Label(), "channel 1");
  EXPECT_EQ(synth_.Channel(), 0);
  view_->channelMenu->ItemAt(0)->Choose();
  window_->DispatchPending();
  EXPECT_EQ(synth_.Channel(), -1);
}

// The channel and voice menus act on what the synth plays: notes of other channels
// start nothing, and the limit caps the voices at once and for later notes.
TEST_F(EditorViewTest, ChannelAndVoiceMenusActOnTheSynth) {
  Build();
  auto send = [&](const char* code) {
    BMessage m(Code(code));
    view_->MessageReceived(&m);
  };
  send("VO12");
  send("MC_3");  // channel byte 2
  for (uint8 note = 40; note < 44; ++note) synth_.NoteOn(0, note, 100);
  Render();
  EXPECT_EQ(synth_.CountVox(), 0) << "notes of channel 1 with channel 3 chosen";
  for (uint8 note = 40; note < 54; ++note) synth_.NoteOn(2, note, 100);
  Render();
  EXPECT_EQ(synth_.CountVox(), 12) << "14 notes held, 12 voices allowed";

  send("VOX3");
  Render();
  EXPECT_EQ(synth_.CountVox(), 3) << "the voices beyond the new limit go at once";
  synth_.NoteOn(2, 60, 100);
  Render();
  EXPECT_EQ(synth_.CountVox(), 3);

  send("MC_A");
  send("VO20");
  for (uint8 note = 70; note < 76; ++note) synth_.NoteOn(uint8(note % 16), note, 100);
  Render();
  EXPECT_EQ(synth_.CountVox(), 9) << "every channel accepted again";
}

// The "midi input" menu: "none", then the service's sources; picking one connects it
// (after disconnecting the one before), "none" disconnects, the list follows the
// service's notice, and letting the service go takes the connection away.
TEST_F(EditorViewTest, MidiInputMenuConnectsTheSourcesOfTheService) {
  Build();
  ASSERT_NE(view_->deviceMenu, nullptr);
  // Without a service: "none" alone, and no alert.
  ASSERT_EQ(view_->deviceMenu->CountItems(), 1);
  EXPECT_STREQ(view_->deviceMenu->ItemAt(0)->Label(), "none");
  EXPECT_EQ(view_->deviceMenu->ItemAt(0)->Message()->what, kMidiNoneCode);

  FakeMidiInput midi;
  midi.sources = {{"20:0", "Keystation"}, {"24:0", "Sequencer"}};
  view_->SetMidiInput(&midi);
  ASSERT_TRUE(midi.changed);
  ASSERT_EQ(view_->deviceMenu->CountItems(), 3);
  EXPECT_STREQ(view_->deviceMenu->ItemAt(0)->Label(), "none");
  BMenuItem* keystation = view_->deviceMenu->ItemAt(1);
  EXPECT_STREQ(keystation->Label(), "Keystation");
  EXPECT_STREQ(view_->deviceMenu->ItemAt(2)->Label(), "Sequencer");
  EXPECT_EQ(keystation->Target(), view_);

  keystation->Choose();
  window_->DispatchPending();
  view_->deviceMenu->ItemAt(2)->Choose();
  window_->DispatchPending();
  EXPECT_EQ(view_->ChosenMidiSource(), "24:0");
  view_->deviceMenu->ItemAt(0)->Choose();
  window_->DispatchPending();
  EXPECT_EQ(view_->ChosenMidiSource(), "");
  EXPECT_EQ(midi.calls, (std::vector<std::string>{"connect 20:0", "disconnect 20:0", "connect 24:0",
                                                   "disconnect 24:0"}));
  EXPECT_EQ(alerts_.Count(), 0u);

  // A refused connection says so and leaves nothing chosen.
  midi.refused = "20:0";
  EXPECT_NE(view_->ChooseMidiSource("20:0"), B_OK);
  ASSERT_EQ(alerts_.Count(), 1u);
  EXPECT_EQ(alerts_.Alerts()[0].text, "Could not connect \"Keystation\" to \"Kvo midi in\".");
  EXPECT_EQ(view_->ChosenMidiSource(), "");

  // The notice comes from another thread and only posts; the window thread rebuilds
  // the list. The item clicked names its own source even after the list changed.
  ASSERT_EQ(view_->ChooseMidiSource("24:0"), B_OK);
  BMessage clicked(*view_->deviceMenu->ItemAt(2)->Message());
  midi.sources = {{"28:0", "Synth pad"}, {"24:0", "Sequencer"}};
  std::thread([&] { midi.changed(); }).join();
  EXPECT_EQ(view_->deviceMenu->CountItems(), 3) << "not rebuilt before the window thread runs";
  window_->DispatchPending();
  ASSERT_EQ(view_->deviceMenu->CountItems(), 3);
  EXPECT_STREQ(view_->deviceMenu->ItemAt(1)->Label(), "Synth pad");
  EXPECT_TRUE(view_->deviceMenu->ItemAt(2)->IsMarked()) << "the chosen source stays marked";
  midi.calls.clear();
  view_->MessageReceived(&clicked);
  EXPECT_EQ(midi.calls, (std::vector<std::string>{"disconnect 24:0", "connect 24:0"}));

  // A source that went away took its connection with it.
  midi.sources = {{"28:0", "Synth pad"}};
  midi.changed();
  window_->DispatchPending();
  EXPECT_EQ(view_->ChosenMidiSource(), "");
  ASSERT_EQ(view_->ChooseMidiSource("28:0"), B_OK);

  // Letting the service go disconnects and stops its notice.
  midi.calls.clear();
  view_->SetMidiInput(nullptr);
  EXPECT_EQ(midi.calls, std::vector<std::string>{"disconnect 28:0"});
  EXPECT_FALSE(midi.changed);
  EXPECT_EQ(view_->deviceMenu->CountItems(), 1);
  for (const char* code : {"MIDI", "MidO"}) {
    BMessage m(Code(code));
    view_->MessageReceived(&m);
  }
}

// Records what Draw paints.
class RecordingPainter : public Painter {
 public:
  struct text {
    std::string s;
    BPoint at;
    rgb_color colour;
  };
  struct line {
    BPoint from, to;
    rgb_color colour;
  };
  void SetClip(BRect) override {}
  void StrokeLine(BPoint from, BPoint to, rgb_color c) override { lines.push_back({from, to, c}); }
  void FillRect(BRect, rgb_color) override {}
  void StrokeRect(BRect, rgb_color) override {}
  void DrawString(const char* t, int32 length, BPoint baseline, const BFont&, rgb_color c) override {
    texts.push_back({std::string(t, size_t(length)), baseline, c});
  }
  void DrawBitmap(const BBitmap&, BRect, BRect) override {}
  std::vector<text> texts;
  std::vector<line> lines;
};

bool Same(rgb_color a, rgb_color b) { return a.red == b.red && a.green == b.green && a.blue == b.blue; }

TEST_F(EditorViewTest, DrawsTheFormulasInGreyAndTheEnvWordsInTheirColours) {
  FixedMetrics metrics(6.0f);
  BFont::SetMetrics(&metrics);
  Build();
  // Only the editor view draws: its children are left out by drawing it alone.
  RecordingPainter painter;
  BView* parent = view_;
  std::vector<BView*> children;
  while (BView* c = parent->ChildAt(0)) {
    parent->RemoveChild(c);
    children.push_back(c);
  }
  window_->DrawViews(&painter, window_->Bounds(), false);
  for (BView* c : children) view_->AddChild(c);

  // Window coordinates: the editor view sits 41 below the window's top.
  auto at = [&](const char* s, float x, float y) {
    for (const auto& t : painter.texts)
      if (t.s == s && std::fabs(t.at.x - x) < 0.01f && std::fabs(t.at.y - (y + 41)) < 0.01f) return &t;
    return static_cast<const RecordingPainter::text*>(nullptr);
  };
  const rgb_color grey = {80, 80, 80, 0};
  ASSERT_NE(at("dCx", 320, 20), nullptr);
  ASSERT_NE(at("dt", 320, 34), nullptr);
  ASSERT_NE(at("+", 320, 53), nullptr);
  ASSERT_NE(at("* Vel", 350 + 18, 53), nullptr);
  ASSERT_NE(at("dCy", 320, 122), nullptr);
  ASSERT_NE(at(")", 380 + 18 + 42, 10 + 211 + 80), nullptr);
  ASSERT_NE(at("displaywidth =", 10, 355), nullptr);
  // The frequency line stands 3 below its field's bottom (402 + a + h, or lower
  // where the field had to clear the "Load Sample" button).
  const float frequencyY = Field(view_, "SFreq")->Frame().bottom + 3;
  EXPECT_GE(frequencyY, 10 + 405 + 14);
  ASSERT_NE(at("frequency: ", 10, frequencyY), nullptr);
  ASSERT_NE(at("Hz", 70 + 66, frequencyY), nullptr);
  bool barFound = false;
  for (const auto& l : painter.lines)
    if (l.from.y == 22 + 41 && l.to.x - l.from.x == 18) {
      barFound = true;
      EXPECT_TRUE(Same(l.colour, grey));
    }
  EXPECT_TRUE(barFound);

  // The y line's texts stand at the x line's positions.
  const char* pairs[][2] = {{"Cx(0) = ", "Cy(0) = "}, {"*f*t)", "*f*t)"}, {" * Ctl", " * Ctl"}};
  for (auto& p : pairs) {
    std::vector<float> xs, ys;
    for (const auto& t : painter.texts)
      if (t.s == p[0] && t.at.y == 10 + 422 + 41) xs.push_back(t.at.x);
    for (const auto& t : painter.texts)
      if (t.s == p[1] && t.at.y == 10 + 428 + 14 + 41) ys.push_back(t.at.x);
    ASSERT_EQ(xs.size(), 1u) << p[0];
    ASSERT_EQ(ys.size(), 1u) << p[1];
    EXPECT_EQ(xs[0], ys[0]) << p[0];
  }

  // Four "Env" words in the four curve colours; every other text in grey.
  const rgb_color envColours[] = {{128, 0, 0, 0}, {0, 0, 128, 0}, {192, 64, 64, 0}, {64, 64, 192, 0}};
  std::vector<rgb_color> found;
  for (const auto& t : painter.texts) {
    if (t.s == "Env")
      found.push_back(t.colour);
    else
      EXPECT_TRUE(Same(t.colour, grey)) << t.s;
  }
  ASSERT_EQ(found.size(), 4u);
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(Same(found[i], envColours[i])) << i;
  // The dCx/dt "Env" follows " * " directly.
  const auto* times = at(" * ", 350 + 18 + 18, 10 + 10 + 7);
  ASSERT_NE(times, nullptr);
  EXPECT_NE(at("Env", times->at.x + 18, 10 + 10 + 7), nullptr);
}

// Widening the window stretches the envelope editors and moves nothing else.
TEST_F(EditorViewTest, WideningStretchesOnlyTheEnvelopeEditors) {
  Build();
  const BRect env = view_->axEnvView->Frame();
  const BRect fx = view_->fxField->Frame();
  const BRect function = view_->functionView->Frame();
  window_->ResizeBy(200, 0);
  EXPECT_FLOAT_EQ(view_->axEnvView->Frame().right, env.right + 200);
  EXPECT_FLOAT_EQ(view_->axEnvView->Frame().left, env.left);
  EXPECT_EQ(view_->fxField->Frame(), fx);
  EXPECT_EQ(view_->functionView->Frame(), function);
}

}  // namespace
