// The UI module as a host drives it, in this process: a window of the test's stands
// for the host's parent, the write function records what the UI sends, and port
// events stand for the plugin's notify port. Needs an X display.
#include "plugin-ui/KvoUI.h"

#include <gtest/gtest.h>
#include <FL/Enumerations.H>
#include <FL/Fl.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Window.H>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "plugin-ui/Embed.h"
#include "plugin/PluginPorts.h"
#include "plugin/Protocol.h"
#include "ui/Alert.h"
#include "ui/EnvView.h"
#include "ui/R2RFView.h"
#include "ui/KvoView.h"
#include "tests/plugin-ui/UridTable.h"

using namespace kvo_lv2;

namespace {

struct message {
  uint32_t port;
  std::vector<uint8_t> bytes;
};

class KvoUITest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(OpenDisplay());
    parent_ = std::make_unique<Fl_Window>(1000, 600, "host");
    parent_->end();
    parent_->show();
    Fl::check();
    uris_.Map(&table_.map);
    const LV2_Feature mapFeature{LV2_URID__map, &table_.map};
    const LV2_Feature parentFeature{LV2_UI__parent, reinterpret_cast<void*>(WindowId(parent_.get()))};
    const LV2_Feature resizeFeature{LV2_UI__resize, &resize_};
    const LV2_Feature* features[] = {&mapFeature, &parentFeature, &resizeFeature, nullptr};
    ui_ = std::make_unique<KvoUI>(KVO_LV2_DIR "/kvo.lv2/", &Write, this, features);
    ASSERT_TRUE(ui_->Ok()) << ui_->why();
    for (int i = 0; i < 5; ++i) ui_->Idle();
  }
  void TearDown() override {
    ui_.reset();
    parent_.reset();
    Fl::check();
  }

  static void Write(LV2UI_Controller controller, uint32_t port, uint32_t size, uint32_t, const void* buffer) {
    const auto* b = static_cast<const uint8_t*>(buffer);
    static_cast<KvoUITest*>(controller)->sent_.push_back({port, std::vector<uint8_t>(b, b + size)});
  }
  // The patch:Set messages sent so far, by key.
  std::vector<const LV2_Atom*> Sets(LV2_URID key) const {
    std::vector<const LV2_Atom*> values;
    for (const message& m : sent_) {
      if (m.port != kEventsPort) continue;
      LV2_URID k = 0;
      const LV2_Atom* value = nullptr;
      if (ReadPatch(uris_, reinterpret_cast<const LV2_Atom_Object*>(m.bytes.data()), &k, &value) && value && k == key)
        values.push_back(value);
    }
    return values;
  }
  // A report on the notify port, as the host hands it over.
  template <class F>
  void Report(F write) {
    uint8_t buffer[4096];
    LV2_Atom_Forge forge;
    lv2_atom_forge_init(&forge, &table_.map);
    lv2_atom_forge_set_buffer(&forge, buffer, sizeof buffer);
    ASSERT_TRUE(write(&forge));
    const auto* atom = reinterpret_cast<const LV2_Atom*>(buffer);
    ui_->PortEvent(kNotifyPort, uint32_t(lv2_atom_total_size(atom)),
                   table_.map.map(table_.map.handle, LV2_ATOM__eventTransfer), atom);
    ui_->Idle();
  }

  urid_table table_;
  uris uris_{};
  std::unique_ptr<Fl_Window> parent_;
  std::unique_ptr<KvoUI> ui_;
  std::vector<message> sent_;
  // The host's resize feature: the size the UI asks for.
  int askedWidth_ = 0, askedHeight_ = 0;
  LV2UI_Resize resize_{this, [](LV2UI_Feature_Handle h, int w, int height) {
                         auto* test = static_cast<KvoUITest*>(h);
                         test->askedWidth_ = w, test->askedHeight_ = height;
                         return 0;
                       }};
};

TEST_F(KvoUITest, StartingAsksThePluginAndOverwritesNothing) {
  // The sheet's built-in defaults stay here: the only messages are patch:Gets, of the
  // voices (which makes the plugin send a display's properties) and then of everything.
  std::vector<LV2_URID> asked;
  for (const message& m : sent_) {
    LV2_URID key = 1;
    const LV2_Atom* value = nullptr;
    ASSERT_TRUE(ReadPatch(uris_, reinterpret_cast<const LV2_Atom_Object*>(m.bytes.data()), &key, &value));
    EXPECT_EQ(value, nullptr);  // a patch:Get
    asked.push_back(key);
  }
  EXPECT_EQ(asked, (std::vector<LV2_URID>{uris_.orbits, 0}));
}

TEST_F(KvoUITest, ItsSizeIsTheSheetsAndGrowsWithTheHost) {
  KvoView* view = ui_->View();
  Fl_Window* sheet = view->window();
  // The host hears the size the sheet needs, the message line under it included.
  EXPECT_EQ(askedWidth_, std::max(936, view->SheetWidth()));
  EXPECT_EQ(askedHeight_, view->h() + KvoUI::kMessageHeight);
  EXPECT_EQ(sheet->w(), askedWidth_);
  // Wider: the envelope editors stretch. Smaller than the sheet: it keeps its size.
  const int envelopeWidth = view->EnvelopeView(2)->w();
  EXPECT_EQ(ui_->Resize(askedWidth_ + 200, askedHeight_ + 50), 0);
  EXPECT_EQ(sheet->w(), askedWidth_ + 200);
  EXPECT_EQ(view->EnvelopeView(2)->w(), envelopeWidth + 200);
  ui_->Resize(100, 100);
  EXPECT_EQ(sheet->w(), askedWidth_);
  EXPECT_EQ(sheet->h(), askedHeight_);
}

// A host that asks for a scale (ui:scaleFactor among its options) gets the sheet that
// many times as large; one the sheet cannot take, or none, leaves it at 1.
TEST_F(KvoUITest, TheHostsScaleFactorScalesTheSheet) {
  EXPECT_EQ(ui_->Scale(), 1.0f) << "no options: scale 1";
  const LV2_URID scaleKey = table_.map.map(table_.map.handle, LV2_UI__scaleFactor);
  const LV2_URID floatType = table_.map.map(table_.map.handle, LV2_ATOM__Float);
  for (const float asked : {2.0f, 7.0f}) {
    SCOPED_TRACE(asked);
    float value = asked;
    const LV2_Options_Option options[] = {
        {LV2_OPTIONS_INSTANCE, 0, scaleKey, sizeof(float), floatType, &value},
        {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr},
    };
    const LV2_Feature mapFeature{LV2_URID__map, &table_.map};
    const LV2_Feature parentFeature{LV2_UI__parent, reinterpret_cast<void*>(WindowId(parent_.get()))};
    const LV2_Feature resizeFeature{LV2_UI__resize, &resize_};
    const LV2_Feature optionsFeature{LV2_OPTIONS__options, const_cast<LV2_Options_Option*>(options)};
    const LV2_Feature* features[] = {&mapFeature, &parentFeature, &resizeFeature, &optionsFeature, nullptr};
    KvoUI scaled(KVO_LV2_DIR "/kvo.lv2/", &Write, this, features);
    ASSERT_TRUE(scaled.Ok()) << scaled.why();
    const float s = asked == 2.0f ? 2.0f : 1.0f;
    EXPECT_EQ(scaled.Scale(), s);
    EXPECT_EQ(scaled.View()->Scale(), s);
    EXPECT_EQ(DialogScale(), s) << "the file panels the sheet opens";
    EXPECT_EQ(askedWidth_, std::max(int(936 * s), scaled.View()->SheetWidth()));
    EXPECT_EQ(askedHeight_, int((494 + KvoUI::kMessageHeight) * s));
    EXPECT_EQ(scaled.View()->FunctionView()->w(), int(301 * s));
  }
}

TEST_F(KvoUITest, ReportsShowInTheSheetAndTheMessageLine) {
  Report([&](LV2_Atom_Forge* f) { return WriteSetNumber(f, uris_, uris_.numbers[kFxField], 3, false); });
  EXPECT_STREQ(ui_->View()->Field(kFxField)->value(), "3");
  const float voices = 5;
  ui_->PortEvent(kVoicesPort, sizeof voices, 0, &voices);
  EXPECT_EQ(KvoView::MenuText(ui_->View()->VoicesMenu()), "max. 5 voices");
  const float quality = 2;
  ui_->PortEvent(kQualityPort, sizeof quality, 0, &quality);
  EXPECT_EQ(KvoView::MenuText(ui_->View()->QualityMenu()), "2x oversampling");
  const char why[] = "The sample file could not be read.";
  Report([&](LV2_Atom_Forge* f) { return WriteSetText(f, uris_, uris_.message, why, sizeof why - 1, false); });
  EXPECT_EQ(ui_->Message(), why);
  // The reports were shown, not sent back.
  EXPECT_EQ(sent_.size(), 2u);
}

// A sample terrain is drawn from the plugin's preview of it: black before it comes,
// the sample's picture once it has.
TEST_F(KvoUITest, ASampleIsDrawnFromThePluginsPreview) {
  const char path[] = "/samples/bell.wav";
  Report([&](LV2_Atom_Forge* f) { return WriteSetText(f, uris_, uris_.sample, path, sizeof path - 1, true); });
  R2RFView* view = ui_->View()->FunctionView();
  ASSERT_NE(view, nullptr);
  auto lit = [&] {
    const std::vector<uint8_t>& rgb = view->Terrain().rgb;
    return std::count_if(rgb.begin(), rgb.end(), [](uint8_t c) { return c != 0; });
  };
  EXPECT_EQ(lit(), 0);
  // 600 frames of 20 a turn, spaced so that they fill the disc of radius 5.
  std::vector<float> preview = {20.0f, 5.0f * 20.0f / 600.0f};
  for (int f = 0; f < 600; ++f) preview.push_back(f % 20 < 10 ? 1.0f : -1.0f);
  Report([&](LV2_Atom_Forge* f) {
    return WriteSetVector(f, uris_, uris_.samplePreview, preview.data(), uint32_t(preview.size()));
  });
  EXPECT_GT(lit(), int(view->Terrain().rgb.size() / 20));
}

TEST_F(KvoUITest, EditsReachThePluginAsProperties) {
  // A number typed and confirmed.
  Fl_Input* fx = ui_->View()->Field(kFxField);
  fx->value("2");
  Fl::e_keysym = FL_Enter;
  fx->handle(FL_KEYBOARD);
  const std::vector<const LV2_Atom*> fxSets = Sets(uris_.numbers[kFxField]);
  ASSERT_EQ(fxSets.size(), 1u);
  float v = 0;
  ASSERT_TRUE(ReadNumber(uris_, fxSets[0], &v));
  EXPECT_EQ(v, 2.0f);

  // A point added to the Ax envelope with the mouse.
  EnvView* ax = ui_->View()->EnvelopeView(2);
  const int32_t before = ax->Data().CountPoints();
  Fl::e_x = ax->x() + ax->w() / 4;
  Fl::e_y = ax->y() + ax->h() / 2;
  Fl::e_keysym = FL_Button + FL_LEFT_MOUSE;
  Fl::e_state = FL_BUTTON1;
  ax->handle(FL_PUSH);
  Fl::e_state = 0;
  ax->handle(FL_RELEASE);
  ASSERT_EQ(ax->Data().CountPoints(), before + 1);
  const std::vector<const LV2_Atom*> envelopeSets = Sets(uris_.envelopes[2]);
  ASSERT_EQ(envelopeSets.size(), 1u);
  const float* floats = nullptr;
  uint32_t count = 0;
  ASSERT_TRUE(ReadFloats(uris_, envelopeSets[0], &floats, &count));
  EXPECT_EQ(count, uint32_t(before + 1) * kFloatsPerPoint);
  EXPECT_TRUE(Sets(uris_.envelopes[0]).empty());  // only the edited one
}

TEST_F(KvoUITest, TheWindowsShortcutsPlayThePlugin) {
  auto midi = [&] {
    std::vector<std::vector<uint8_t>> events;
    for (const message& m : sent_) {
      const auto* atom = reinterpret_cast<const LV2_Atom*>(m.bytes.data());
      if (m.port != kEventsPort || atom->type != uris_.midiEvent) continue;
      const auto* bytes = static_cast<const uint8_t*>(LV2_ATOM_BODY_CONST(atom));
      events.emplace_back(bytes, bytes + atom->size);
    }
    return events;
  };
  Fl_Window* sheet = ui_->View()->window();
  // Escape: all notes off on every channel, and the window stays (FLTK's default
  // would close it).
  Fl::e_keysym = FL_Escape;
  Fl::e_state = 0;
  Fl::handle(FL_KEYBOARD, sheet);
  std::vector<std::vector<uint8_t>> events = midi();
  ASSERT_EQ(events.size(), 16u);
  EXPECT_EQ(events[15], (std::vector<uint8_t>{0xBF, 123, 0}));
  EXPECT_TRUE(sheet->shown());

  // F2 opens the computer keyboard, whose Y plays note 69 into the plugin.
  Fl::e_keysym = FL_F + 2;
  Fl::handle(FL_KEYBOARD, sheet);
  Fl_Window* keyboard = nullptr;
  for (Fl_Window* w = Fl::first_window(); w; w = Fl::next_window(w))
    if (w != sheet && w != parent_.get()) keyboard = w;
  ASSERT_NE(keyboard, nullptr) << "no keyboard window";
  Fl::e_keysym = 'y';
  keyboard->handle(FL_KEYBOARD);
  events = midi();
  ASSERT_EQ(events.size(), 17u);
  EXPECT_EQ(events[16], (std::vector<uint8_t>{0x90, 69, 100}));
}

}  // namespace
