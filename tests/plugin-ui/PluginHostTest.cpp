// The UI's sheet host over a recorded write function and a URID map of its own: what
// each request puts on which port, and what each report of the plugin's does.
#include "plugin-ui/PluginHost.h"

#include <gtest/gtest.h>
#include <lv2/atom/util.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "engine/EnvData.h"
#include "plugin-ui/KvoUI.h"
#include "plugin/PluginPorts.h"
#include "presets/SoundModel.h"
#include "presets/SoundState.h"
#include "tests/compiler/TestAppDirectory.h"
#include "tests/support/TempDir.h"
#include "tests/plugin-ui/UridTable.h"

using namespace kvo_lv2;

namespace {

struct written {
  uint32_t port, protocol;
  std::vector<uint8_t> bytes;
  const LV2_Atom* Atom() const { return reinterpret_cast<const LV2_Atom*>(bytes.data()); }
  float Float() const {
    float v;
    std::memcpy(&v, bytes.data(), sizeof v);
    return v;
  }
};

class PluginHostTest : public ::testing::Test {
 protected:
  PluginHostTest()
      : host_(
            &table_.map,
            [this](uint32_t port, uint32_t size, uint32_t protocol, const void* buffer) {
              const auto* b = static_cast<const uint8_t*>(buffer);
              sent_.push_back({port, protocol, std::vector<uint8_t>(b, b + size)});
            },
            app_.Path()) {
    uris_.Map(&table_.map);
    transfer_ = table_.map.map(table_.map.handle, LV2_ATOM__eventTransfer);
  }

  // The property and value of a patch:Set the host sent to the events port.
  LV2_URID SetKey(const written& w, const LV2_Atom** value) {
    EXPECT_EQ(w.port, kEventsPort);
    EXPECT_EQ(w.protocol, transfer_);
    LV2_URID key = 0;
    *value = nullptr;
    EXPECT_TRUE(ReadPatch(uris_, reinterpret_cast<const LV2_Atom_Object*>(w.Atom()), &key, value));
    return key;
  }

  // A report of the plugin's, forged as its notify port carries it.
  template <class F>
  void Report(F write) {
    uint8_t buffer[8192];
    LV2_Atom_Forge forge;
    lv2_atom_forge_init(&forge, &table_.map);
    lv2_atom_forge_set_buffer(&forge, buffer, sizeof buffer);
    ASSERT_TRUE(write(&forge));
    host_.Receive(reinterpret_cast<const LV2_Atom*>(buffer));
  }

  urid_table table_;
  TestAppDirectory app_{ShippedTemplate()};
  std::vector<written> sent_;
  PluginHost host_;
  uris uris_{};
  LV2_URID transfer_ = 0;
};

TEST_F(PluginHostTest, FieldsReachThePluginAsTheSheetReadsThem) {
  struct row {
    preset_field field;
    const char* text;
    field_outcome outcome;
    int sentType;  // 0 nothing, 1 float, 2 int
    float value;
    LV2_URID Key(const uris& u) const {
      return field < int32(kNumberCount) ? u.numbers[field] : u.fields[field == kDisplayWidthField ? 1 : 2];
    }
  };
  const row rows[] = {
      {GroupField(kAxGroup, 0), "0.25", kFieldStored, 1, 0.25f},
      {GroupField(kCx0Group, 4), "64", kFieldStored, 2, 64},
      {GroupField(kCx0Group, 4), "300", kControllerRejected, 0, 0},
      {GroupField(kAyGroup, 4), "-1", kControllerRejected, 0, 0},
      {kFxField, "nan", kFieldKeptNaN, 0, 0},
      {kFyField, "two", kFieldStored, 1, 0},  // a text without a number reads as 0
      {kDisplayWidthField, "12", kNotParameterField, 1, 12},
      {kLinkFunctionXField, "-0.5", kNotParameterField, 1, -0.5f},
      {kExpressionField, "x", kNotParameterField, 0, 0},  // compiled through InstallExpression
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::string("field ") + std::to_string(r.field) + " text " + r.text);
    sent_.clear();
    EXPECT_EQ(host_.SetField(r.field, r.text), r.outcome);
    ASSERT_EQ(sent_.size(), r.sentType ? 1u : 0u);
    if (!r.sentType) continue;
    const LV2_Atom* value;
    EXPECT_EQ(SetKey(sent_[0], &value), r.Key(uris_));
    ASSERT_EQ(value->type, r.sentType == 2 ? uris_.atomInt : uris_.atomFloat);
    float v;
    ASSERT_TRUE(ReadNumber(uris_, value, &v));
    EXPECT_EQ(v, r.value);
  }
}

TEST_F(PluginHostTest, AQuietHostSendsNothing) {
  host_.SetQuiet(true);
  host_.SetField(kFxField, "2");
  host_.SetEnvelope(0, {{0, 1, false}});
  host_.SetChannel(3);
  host_.KeyboardNote(true, 0, 60, 100);
  EXPECT_TRUE(sent_.empty());
  host_.SetQuiet(false);
  host_.SetField(kFxField, "2");
  EXPECT_EQ(sent_.size(), 1u);
}

// A sound document applied in the sheet gives the plugin its bend range (a document
// without one the default two semitones); the range the plugin reports is the one the
// sheet's sound then has, as Save Sound writes it.
TEST_F(PluginHostTest, ADocumentsBendRangeGoesToThePlugin) {
  struct front : SoundFront {
    void Alert(const std::string& text) override { ADD_FAILURE() << text; }
  } shown;
  SoundModel model(host_, shown, app_.Path());
  std::ifstream in(std::string(KVO_SOURCE_DIR) + "/resources/sounds/default.xml");
  const std::string sound((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_NE(sound.rfind("</kvosound>"), std::string::npos);
  std::string bent = sound;
  bent.insert(bent.rfind("</kvosound>"), "<bendrange>7.5</bendrange>");
  auto rangesSent = [&] {
    std::vector<float> ranges;
    for (const written& w : sent_) {
      LV2_URID key = 0;
      const LV2_Atom* value = nullptr;
      float v = 0;
      if (w.port == kEventsPort && ReadPatch(uris_, reinterpret_cast<const LV2_Atom_Object*>(w.Atom()), &key, &value) &&
          value && key == uris_.bendRange && ReadNumber(uris_, value, &v))
        ranges.push_back(v);
    }
    sent_.clear();
    return ranges;
  };
  ASSERT_TRUE(model.ApplySoundText(bent));
  EXPECT_EQ(rangesSent(), std::vector<float>{7.5f});
  ASSERT_TRUE(model.ApplySoundText(sound));
  EXPECT_EQ(rangesSent(), std::vector<float>{2.0f});

  Report([&](LV2_Atom_Forge* f) { return WriteSetNumber(f, uris_, uris_.bendRange, 12.0f, false); });
  EXPECT_EQ(model.State().bendRange, 12.0f);
  Report([&](LV2_Atom_Forge* f) { return WriteSetNumber(f, uris_, uris_.bendRange, 99.0f, false); });
  EXPECT_EQ(model.State().bendRange, 12.0f) << "no range a sound may have";
  EXPECT_TRUE(rangesSent().empty()) << "a report is not echoed";
}

// The function view draws the plugin's preview of the sample: frame f where the spiral
// puts it (radius spacing * f / T, angle 2 pi f / T); an empty or malformed preview is
// no sample.
TEST_F(PluginHostTest, TheSamplePreviewIsTheTerrainTheViewDraws) {
  int32_t heard = 0;
  host_.heard.preview = [&] { ++heard; };
  auto preview = [&](std::vector<float> values) {
    Report([&](LV2_Atom_Forge* f) {
      return WriteSetVector(f, uris_, uris_.samplePreview, values.data(), uint32_t(values.size()));
    });
  };
  const float turn = 10, spacing = 0.5f;
  std::vector<float> values = {turn, spacing};
  for (int f = 0; f < 40; ++f) values.push_back(std::sin(float(f)));
  preview(values);
  const SampleTerrain* terrain = host_.SharedSample();
  ASSERT_NE(terrain, nullptr);
  ASSERT_EQ(terrain->Length(), 40);
  for (int f : {3, 17, 25}) {
    const double r = spacing * f / turn, angle = 2 * M_PI * f / turn;
    EXPECT_NEAR(terrain->View().Value(float(r * std::cos(angle)), float(r * std::sin(angle))), std::sin(float(f)), 1e-4)
        << f;
  }
  for (const std::vector<float>& none :
       {std::vector<float>{}, std::vector<float>{0.0f, 0.5f, 1.0f}, std::vector<float>{10.0f, NAN, 1.0f}}) {
    preview(values);
    preview(none);
    EXPECT_EQ(terrain->Length(), 0) << none.size();
    EXPECT_EQ(terrain->View().Value(0.3f, 0.1f), 0.0f);
  }
  EXPECT_EQ(heard, 7);
}

TEST_F(PluginHostTest, EnvelopesTravelAsThePluginsVectors) {
  const std::vector<envelope_point> points = {{0, 0, false}, {0.5f, 1, false}, {0.25f, 0.1f, true}};
  host_.SetEnvelope(2, points);
  ASSERT_EQ(sent_.size(), 1u);
  const LV2_Atom* value;
  EXPECT_EQ(SetKey(sent_[0], &value), uris_.envelopes[2]);
  const float* floats;
  uint32_t count;
  ASSERT_TRUE(ReadFloats(uris_, value, &floats, &count));
  EXPECT_EQ(std::vector<float>(floats, floats + count), (std::vector<float>{0, 0, 0, 0.5f, 0, 1, 0.25f, 1, 0.1f}));
  EXPECT_EQ(host_.Envelope(2), points);

  std::vector<int32_t> heard;
  host_.heard.envelope = [&](int32_t e) { heard.push_back(e); };
  const float reported[] = {0, 0, 0.2f, 1.5f, 1, 0};  // (t, key-up, value): (0, 0.2), (1.5 up, 0)
  Report([&](LV2_Atom_Forge* f) { return WriteSetVector(f, uris_, uris_.envelopes[1], reported, 6); });
  EXPECT_EQ(host_.Envelope(1), (std::vector<envelope_point>{{0, 0.2f, false}, {1.5f, 0, true}}));
  // Not three floats a point: no envelope, so nothing changes.
  Report([&](LV2_Atom_Forge* f) { return WriteSetVector(f, uris_, uris_.envelopes[1], reported, 4); });
  EXPECT_EQ(heard, std::vector<int32_t>{1});
  EXPECT_EQ(host_.Envelope(1).size(), 2u);
}

TEST_F(PluginHostTest, EnvelopesSetTogetherGoOneAtATime) {
  // A document sets all four at once; the plugin takes two at a time.
  for (int32_t e = 0; e < 4; ++e) host_.SetEnvelope(e, {{0, 0.1f * float(e), false}});
  host_.SetEnvelope(1, {{0, 0.5f, false}});  // edited again before it went: the newest goes
  EXPECT_EQ(sent_.size(), 1u);
  host_.Tick();
  EXPECT_EQ(sent_.size(), 1u);
  std::vector<int32_t> reported;
  host_.heard.envelope = [&](int32_t e) { reported.push_back(e); };
  // The report of an older envelope 2 does not undo the edit still waiting.
  const float older[] = {0, 0, 0.9f};
  Report([&](LV2_Atom_Forge* f) { return WriteSetVector(f, uris_, uris_.envelopes[2], older, 3); });
  EXPECT_TRUE(reported.empty());
  EXPECT_EQ(host_.Envelope(2), (std::vector<envelope_point>{{0, 0.2f, false}}));
  for (int i = 0; i < 3; ++i) {
    std::this_thread::sleep_for(PluginHost::kEnvelopeGap + std::chrono::milliseconds(5));
    host_.Tick();
  }
  ASSERT_EQ(sent_.size(), 4u);
  for (int32_t e = 0; e < 4; ++e) {
    const LV2_Atom* value;
    EXPECT_EQ(SetKey(sent_[size_t(e)], &value), uris_.envelopes[e]);
    const float* floats;
    uint32_t count;
    ASSERT_TRUE(ReadFloats(uris_, value, &floats, &count));
    ASSERT_EQ(count, 3u);
    EXPECT_FLOAT_EQ(floats[2], e == 1 ? 0.5f : 0.1f * float(e));
  }
  // Once sent, the plugin's reports show again.
  Report([&](LV2_Atom_Forge* f) { return WriteSetVector(f, uris_, uris_.envelopes[2], older, 3); });
  EXPECT_EQ(reported, std::vector<int32_t>{2});
}

TEST_F(PluginHostTest, ReportedNumbersShowAsFieldTexts) {
  std::vector<std::pair<preset_field, std::string>> shown;
  host_.heard.number = [&](preset_field f, const std::string& t) { shown.push_back({f, t}); };
  host_.heard.field = [&](preset_field f, const std::string& t) { shown.push_back({f, t}); };
  Report([&](LV2_Atom_Forge* f) { return WriteSetNumber(f, uris_, uris_.numbers[kFxField], 0.7f, false); });
  Report([&](LV2_Atom_Forge* f) { return WriteSetNumber(f, uris_, uris_.numbers[GroupField(kAxGroup, 4)], 12, true); });
  Report([&](LV2_Atom_Forge* f) { return WriteSetNumber(f, uris_, uris_.numbers[kFyField], std::nanf(""), false); });
  Report([&](LV2_Atom_Forge* f) { return WriteSetNumber(f, uris_, uris_.fields[0], 220, false); });
  const std::vector<std::pair<preset_field, std::string>> expected = {
      {kFxField, "0.7"}, {GroupField(kAxGroup, 4), "12"}, {kSampleFrequencyField, "220"}};
  EXPECT_EQ(shown, expected);
  // The reported number is what a later edit starts from: a NaN keeps it.
  sent_.clear();
  EXPECT_EQ(host_.SetField(kFxField, "nan"), kFieldKeptNaN);
  EXPECT_TRUE(sent_.empty());
}

TEST_F(PluginHostTest, ControlsAndKeysGoToTheirPorts) {
  host_.SetChannel(-1);
  host_.SetChannel(3);
  host_.SetVoiceLimit(5);
  host_.SetOversample(4);
  ASSERT_EQ(sent_.size(), 4u);
  EXPECT_EQ(sent_[0].port, kChannelPort);
  EXPECT_EQ(sent_[0].protocol, 0u);
  EXPECT_EQ(sent_[0].Float(), 0.0f);  // every channel
  EXPECT_EQ(sent_[1].Float(), 4.0f);  // channel index 3 is the port's channel 4
  EXPECT_EQ(sent_[2].port, kVoicesPort);
  EXPECT_EQ(sent_[2].Float(), 5.0f);
  EXPECT_EQ(sent_[3].port, kQualityPort);
  EXPECT_EQ(sent_[3].Float(), 4.0f);

  sent_.clear();
  EXPECT_TRUE(host_.KeyboardNote(true, 2, 60, 100));
  EXPECT_FALSE(host_.KeyboardNote(true, 2, 128, 100));
  EXPECT_FALSE(host_.KeyboardNote(true, 16, 60, 100));
  host_.Panic();
  ASSERT_EQ(sent_.size(), 17u);
  for (size_t i = 0; i < sent_.size(); ++i) {
    const LV2_Atom* atom = sent_[i].Atom();
    ASSERT_EQ(atom->type, uris_.midiEvent);
    ASSERT_EQ(atom->size, 3u);
    const auto* midi = static_cast<const uint8_t*>(LV2_ATOM_BODY_CONST(atom));
    const std::vector<uint8_t> bytes(midi, midi + 3);
    // The note, then all notes off on each of the 16 channels.
    const std::vector<uint8_t> expected =
        i == 0 ? std::vector<uint8_t>{0x92, 60, 100} : std::vector<uint8_t>{uint8_t(0xB0 + i - 1), 123, 0};
    EXPECT_EQ(bytes, expected);
  }

  std::vector<int32_t> channels;
  host_.heard.channel = [&](int32_t c) { channels.push_back(c); };
  host_.ReceiveControl(kChannelPort, 0);
  host_.ReceiveControl(kChannelPort, 16);
  host_.ReceiveControl(kChannelPort, std::nanf(""));
  EXPECT_EQ(channels, (std::vector<int32_t>{-1, 15}));

  // The factor the plugin plays comes back as the nearest it takes.
  std::vector<int32_t> factors;
  host_.heard.quality = [&](int32_t f) { factors.push_back(f); };
  for (float v : {8.0f, 3.0f, 0.0f}) host_.ReceiveControl(kQualityPort, v);
  EXPECT_EQ(factors, (std::vector<int32_t>{8, 4, 1}));
  EXPECT_EQ(host_.Oversample(), 1);
}

TEST_F(PluginHostTest, OrbitsAreThoseThePluginReports) {
  // Two voices (three points, then two), then a count that runs past the vector's end,
  // which is dropped with what follows it.
  const float reported[] = {3, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 2, -1, 1, 1, -1, 9, 0.0f, 0.0f};
  Report([&](LV2_Atom_Forge* f) {
    return WriteSetVector(f, uris_, uris_.orbits, reported, uint32_t(std::size(reported)));
  });
  EXPECT_EQ(host_.CountVoices(), 2);
  voice_orbit orbits[4];
  ASSERT_EQ(host_.Orbits(orbits, 4), 2);
  ASSERT_EQ(orbits[0].count, 3);
  ASSERT_EQ(orbits[1].count, 2);
  EXPECT_EQ(orbits[0].points[2].x, 0.5f);
  EXPECT_EQ(orbits[0].points[2].y, 0.6f);
  EXPECT_EQ(orbits[1].points[1].x, 1.0f);
  EXPECT_EQ(orbits[1].points[1].y, -1.0f);
  EXPECT_EQ(host_.Orbits(orbits, 1), 1) << "no more than the caller has room for";

  // The last voice ended: the plugin says so with an empty vector.
  Report([&](LV2_Atom_Forge* f) { return WriteSetVector(f, uris_, uris_.orbits, reported, 0); });
  EXPECT_EQ(host_.CountVoices(), 0);
  EXPECT_EQ(host_.Orbits(orbits, 4), 0);
}

TEST_F(PluginHostTest, TextsThePluginReports) {
  std::string expression, message, scala, keymap;
  host_.heard.expression = [&](const std::string& t) { expression = t; };
  host_.heard.message = [&](const std::string& t) { message = t; };
  host_.heard.tuning = [&](const std::string& s, const std::string& k) { scala = s, keymap = k; };
  auto text = [&](LV2_URID key, const char* t, bool path) {
    Report([&](LV2_Atom_Forge* f) { return WriteSetText(f, uris_, key, t, uint32_t(std::strlen(t)), path); });
  };
  text(uris_.expression, "x*y", false);
  text(uris_.message, "The expression was refused.", false);
  text(uris_.keymap, "/k.kbm", true);
  text(uris_.tuning, "/s.scl", true);
  EXPECT_EQ(expression, "x*y");
  EXPECT_EQ(message, "The expression was refused.");
  EXPECT_EQ(scala, "/s.scl");
  EXPECT_EQ(keymap, "/k.kbm");
  // The terrain the plugin plays is built here for the image.
  EXPECT_TRUE(host_.CompileBusy());
}

// MIDI learn's source: each report of the latest controller is news once, the same
// number reported again included; a number out of range is no report.
TEST_F(PluginHostTest, EachLatestControllerReportIsTakenOnce) {
  uint64_t seen = 0;
  int32_t controller = -1;
  EXPECT_FALSE(host_.TakeControlChange(&controller, &seen));
  auto report = [&](float n) {
    Report([&](LV2_Atom_Forge* f) { return WriteSetNumber(f, uris_, uris_.latestController, n, true); });
  };
  report(74);
  ASSERT_TRUE(host_.TakeControlChange(&controller, &seen));
  EXPECT_EQ(controller, 74);
  EXPECT_FALSE(host_.TakeControlChange(&controller, &seen));
  report(74);
  EXPECT_TRUE(host_.TakeControlChange(&controller, &seen));
  report(200);
  EXPECT_FALSE(host_.TakeControlChange(&controller, &seen));
  report(1);
  report(11);  // two before the sheet looks: the latest
  ASSERT_TRUE(host_.TakeControlChange(&controller, &seen));
  EXPECT_EQ(controller, 11);
}

TEST_F(PluginHostTest, ATuningSendsItsMapFirstAndAsksWhatPlays) {
  EXPECT_TRUE(host_.SetTuning("/t/just.scl", "/t/white.kbm", nullptr));
  ASSERT_EQ(sent_.size(), 3u);
  const LV2_Atom* value;
  EXPECT_EQ(SetKey(sent_[0], &value), uris_.keymap);
  EXPECT_STREQ(static_cast<const char*>(LV2_ATOM_BODY_CONST(value)), "/t/white.kbm");
  EXPECT_EQ(SetKey(sent_[1], &value), uris_.tuning);
  EXPECT_STREQ(static_cast<const char*>(LV2_ATOM_BODY_CONST(value)), "/t/just.scl");
  EXPECT_EQ(SetKey(sent_[2], &value), uris_.tuning);
  EXPECT_EQ(value, nullptr);  // a patch:Get
}

TEST_F(PluginHostTest, AnExpressionGoesToThePluginAndIsCompiledHereForTheImage) {
  std::vector<compile_result> results;
  std::atomic<int> wakes{0};
  host_.SetCompileDone([&](const compile_result& r) { results.push_back(r); }, [&] { ++wakes; });
  auto deliver = [&] {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!host_.DeliverCompile() && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  };
  host_.InstallExpression("x*0.5");
  ASSERT_EQ(sent_.size(), 1u);
  const LV2_Atom* value;
  EXPECT_EQ(SetKey(sent_[0], &value), uris_.expression);
  EXPECT_STREQ(static_cast<const char*>(LV2_ATOM_BODY_CONST(value)), "x*0.5");
  deliver();
  ASSERT_EQ(results.size(), 1u);
  ASSERT_TRUE(results[0].ok);
  EXPECT_TRUE(results[0].installed);
  ASSERT_NE(results[0].function, nullptr);
  EXPECT_FLOAT_EQ(results[0].function(0.8f, 3.0f), 0.4f);
  EXPECT_GT(wakes.load(), 0);

  // A refused one: the plugin hears it too, and the sheet gets the checker's words.
  host_.InstallExpression("x+");
  deliver();
  ASSERT_EQ(results.size(), 2u);
  EXPECT_FALSE(results[1].ok);
  ASSERT_FALSE(results[1].alerts.empty());
  EXPECT_FALSE(results[1].alerts[0].empty());
  EXPECT_EQ(sent_.size(), 2u);
  host_.SetCompileDone(nullptr, nullptr);
}

TEST_F(PluginHostTest, ASampleIsNamedToThePluginByItsFullPath) {
  sample_result missing = host_.LoadSample("/no/such/sample.wav");
  EXPECT_FALSE(missing.loaded);
  EXPECT_FALSE(missing.error.empty());
  EXPECT_TRUE(sent_.empty());

  TempDir dir;
  dir.Write("bell.wav", "RIFF");
  const std::string relative = std::filesystem::relative(dir / "bell.wav").string();
  const sample_result loaded = host_.LoadSample(relative);
  EXPECT_TRUE(loaded.loaded);
  ASSERT_EQ(sent_.size(), 1u);
  const LV2_Atom* value;
  EXPECT_EQ(SetKey(sent_[0], &value), uris_.sample);
  EXPECT_EQ(value->type, uris_.atomPath);
  EXPECT_EQ(std::filesystem::path(static_cast<const char*>(LV2_ATOM_BODY_CONST(value))),
            std::filesystem::absolute(relative));
}

// A host whose process has no display loses the UI, never the process (FLTK would
// end it).
TEST(KvoUIWithoutDisplay, RefusesToStart) {
  urid_table table;
  unsetenv("DISPLAY");
  const LV2_Feature map{LV2_URID__map, &table.map};
  const LV2_Feature parent{LV2_UI__parent, reinterpret_cast<void*>(uintptr_t(1))};
  const LV2_Feature* features[] = {&map, &parent, nullptr};
  KvoUI ui(
      ".", [](LV2UI_Controller, uint32_t, uint32_t, uint32_t, const void*) {}, nullptr, features);
  EXPECT_FALSE(ui.Ok());
  EXPECT_NE(ui.why().find("display"), std::string::npos) << ui.why();
}

}  // namespace
