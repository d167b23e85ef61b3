// What a user interface of the plugin does, through patch messages alone (as a UI in
// another process would): ask for every property, edit the sheet's fields and the
// envelopes, save the sound and load it again, and follow the sounding voices at most
// 30 times a second. Every edit is heard, reported back, and kept in the state.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>

#include "engine/SampleTerrain.h"
#include "plugin/Protocol.h"
#include "tests/plugin/Lv2TestHost.h"

namespace fs = std::filesystem;
using namespace lv2test;

namespace {

const std::string kBuild = KVO_BINARY_DIR;

std::vector<timed_event> Notes() {
  return {NoteOn(10, 69, 100), NoteOn(300, 76, 90), NoteOff(9000, 69), NoteOff(12000, 76)};
}

bool Same(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// Every voice faded out and gone, so that the next render starts as a fresh one.
void Settle(Instance& instance) {
  instance.Run(64, {Control(0, 120, 0)});
  for (int i = 0; i < 40; ++i) instance.Run(64);
}

std::vector<float> Fresh() {
  Instance fresh;
  return fresh.Render(16000, 128, Notes());
}

// Saves through the property into a scratch file and loads it into a new instance
// through the sound document property; that instance's render.
std::vector<float> SavedAndReloaded(Instance& instance, const std::string& name) {
  const fs::path file = fs::temp_directory_path() / ("kvo-protocol-" + std::to_string(getpid()) + name + ".xml");
  instance.Run(64, {SetProperty(0, kSaveSound, file.string(), true)});
  instance.Run(64);
  EXPECT_EQ(instance.Notified().at(kMessage), "The sound was saved as " + file.string() + ".");
  Instance reloaded;
  reloaded.Run(64, {SetProperty(0, kSoundDocument, file.string(), true)});
  reloaded.Run(64);
  EXPECT_TRUE(reloaded.Errors().empty()) << reloaded.Errors().front();
  fs::remove(file);
  return reloaded.Render(16000, 128, Notes());
}

// A window opening: it asks for everything, which starts the display's reports.
void OpenWindow(Instance& instance) { instance.Run(64, {SetProperty(0, "get", "", false)}); }

TEST(PluginProtocol, AGetReportsEveryProperty) {
  Instance instance;
  ASSERT_TRUE(instance.Ok());
  OpenWindow(instance);
  instance.Run(64);  // the envelopes come from the worker
  for (const char* field : {"sampleFrequency", "displayWidth", "linkFunctionX", "linkFunctionY", "linkScreenX",
                            "linkScreenY", "bendRange", "fx", "ax_env", "cy0_ctlnum"})
    EXPECT_EQ(instance.Numbers().count(field), 1u) << field;
  for (const char* text : {kExpression, kSample, kSoundDocument, kTuning, kKeymap})
    EXPECT_EQ(instance.Notified().count(text), 1u) << text;
  for (const char* envelope : {"dcxdtEnvelope", "dcydtEnvelope", "axEnvelope", "ayEnvelope"}) {
    ASSERT_EQ(instance.Vectors().count(envelope), 1u) << envelope;
    const std::vector<float>& points = instance.Vectors().at(envelope).back();
    EXPECT_TRUE(!points.empty() && points.size() % 3 == 0) << envelope << " " << points.size();
  }
  // Every envelope starts with its key-down point at 0 s.
  for (const auto& [name, seen] : instance.Vectors()) {
    if (name.find("Envelope") == std::string::npos) continue;
    EXPECT_EQ(seen.back()[0], 0.0f) << name;
    EXPECT_EQ(seen.back()[1], 0.0f) << name;
  }
}

TEST(PluginProtocol, AnEnvelopeEditIsHeardReportedAndSaved) {
  Instance instance;
  ASSERT_TRUE(instance.Ok());
  // Ax: up to 1 in 50 ms, held, released over 0.3 s.
  const std::vector<float> points = {0, 0, 0, 0.05f, 0, 1, 0.2f, 0, 0.8f, 0.3f, 1, 0};
  instance.Run(64, {SetVector(0, "axEnvelope", points)});
  instance.Run(64);
  ASSERT_EQ(instance.Vectors().count("axEnvelope"), 1u);
  EXPECT_EQ(instance.Vectors().at("axEnvelope").back(), points);
  const std::vector<float> out = instance.Render(16000, 128, Notes());
  EXPECT_FALSE(Same(Fresh(), out));
  EXPECT_TRUE(Same(out, SavedAndReloaded(instance, "envelope")));

  // What is no envelope changes nothing and says why.
  struct bad_case {
    const char* name;
    std::vector<float> floats;
    const char* said;
  } cases[] = {{"two numbers a point", {0, 0, 1, 0.5f}, "three numbers a point"},
               {"NaN", {0, 0, NAN}, "no point"},
               {"negative time", {-1, 0, 0.5f}, "no point"},
               {"key-up flag 2", {0, 2, 0.5f}, "no point"},
               {"5000 points", std::vector<float>(15000, 0.0f), "5000 points"}};
  for (const bad_case& c : cases) {
    instance.Run(64, {SetVector(0, "axEnvelope", c.floats)});
    instance.Run(64);
    EXPECT_NE(instance.Notified().at(kMessage).find(c.said), std::string::npos)
        << c.name << ": " << instance.Notified().at(kMessage);
    EXPECT_EQ(instance.Vectors().at("axEnvelope").back(), points) << c.name;
  }
  Settle(instance);
  EXPECT_TRUE(Same(out, instance.Render(16000, 128, Notes())));
}

TEST(PluginProtocol, TheSamplesFrequencyAndTheViewFieldsAreKept) {
  Instance instance;
  ASSERT_TRUE(instance.Ok());
  instance.Run(64, {SetProperty(0, kSample, kBuild + "/samples/vowel.wav", true)});
  instance.Run(64);
  const std::vector<float> at440 = instance.Render(16000, 128, Notes());
  Settle(instance);
  instance.Run(64, {SetNumber(0, "sampleFrequency", 220.0f), SetNumber(1, "displayWidth", 12.5f),
                    SetNumber(2, "linkScreenX", 0.25f)});
  instance.Run(64);
  EXPECT_EQ(instance.Numbers().at("sampleFrequency"), 220.0f);
  EXPECT_EQ(instance.Numbers().at("displayWidth"), 12.5f);
  EXPECT_EQ(instance.Numbers().at("linkScreenX"), 0.25f);
  const std::vector<float> at220 = instance.Render(16000, 128, Notes());
  EXPECT_FALSE(Same(at440, at220));
  EXPECT_TRUE(Same(at220, SavedAndReloaded(instance, "frequency")));
  // The state keeps the fields: a new instance restored from it reports them.
  const fs::path dir = fs::temp_directory_path() / ("kvo-protocol-state-" + std::to_string(getpid()));
  fs::create_directories(dir);
  World& w = World::Get();
  LilvState* saved = instance.Save(dir.string());
  ASSERT_NE(saved, nullptr);
  ASSERT_EQ(lilv_state_save(w.world, w.urids.map(), w.urids.unmap(), saved, nullptr, dir.c_str(), "state.ttl"), 0);
  lilv_state_free(saved);
  LilvState* loaded = lilv_state_new_from_file(w.world, w.urids.map(), nullptr, (dir / "state.ttl").c_str());
  ASSERT_NE(loaded, nullptr);
  Instance restored;
  restored.Restore(loaded);
  lilv_state_free(loaded);
  restored.Run(64);
  EXPECT_EQ(restored.Numbers().at("sampleFrequency"), 220.0f);
  EXPECT_EQ(restored.Numbers().at("displayWidth"), 12.5f);
  EXPECT_TRUE(Same(at220, restored.Render(16000, 128, Notes())));
  EXPECT_TRUE(restored.Errors().empty()) << restored.Errors().front();
  fs::remove_all(dir);
}

TEST(PluginProtocol, SavingWhereNothingCanBeWrittenSaysSo) {
  Instance instance;
  ASSERT_TRUE(instance.Ok());
  instance.Run(64, {SetProperty(0, kSaveSound, "/nonexistent-folder/sound.xml", true)});
  instance.Run(64);
  EXPECT_EQ(instance.Notified().at(kMessage), "The sound could not be saved as /nonexistent-folder/sound.xml.");
  EXPECT_EQ(instance.Errors().size(), 1u);
}

// The orbit display's data: each sounding voice's next revolution, at most 30 times a
// second, and once with none when the last has ended.
TEST(PluginProtocol, TheOrbitsAreSentAtMost30TimesASecondOnceAsked) {
  Instance instance;
  ASSERT_TRUE(instance.Ok());
  // Until someone asks, a host hears of no orbits and no envelopes, not even after a
  // document.
  instance.Render(44100, 64,
                  {NoteOn(0, 60, 100), SetProperty(1, kSoundDocument, kBuild + "/sounds/round-bass.xml", true),
                   NoteOff(22050, 60)});
  ASSERT_EQ(instance.Numbers().at("fy"), 2.0f);
  EXPECT_EQ(instance.Vectors().count("orbits"), 0u);
  EXPECT_EQ(instance.Vectors().count("axEnvelope"), 0u);
  Settle(instance);
  OpenWindow(instance);
  instance.Render(
      44100, 64,
      {NoteOn(0, 60, 100), NoteOn(0, 67, 100), NoteOff(22050, 60), NoteOff(22050, 67), Control(30000, 120, 0)});
  const std::vector<std::vector<float>>& orbits = instance.Vectors()["orbits"];
  EXPECT_LE(orbits.size(), 30u);
  EXPECT_GE(orbits.size(), 10u);
  ASSERT_FALSE(orbits.empty());
  // Two voices of 51 points each (one revolution at the window's step): the count,
  // then the points; the default sound's orbit circles the centre at radius Ax.
  const std::vector<float>& first = orbits.front();
  ASSERT_EQ(first.size(), 2 * (1 + 2 * 51u));
  EXPECT_EQ(first[0], 51.0f);
  EXPECT_EQ(first[1 + 2 * 51], 51.0f);
  double farthest = 0;
  for (size_t i = 1; i < 1 + 2 * 51; i += 2)
    farthest = std::max(farthest, std::hypot(double(first[i]), double(first[i + 1])));
  EXPECT_GT(farthest, 0.05);
  EXPECT_LT(farthest, 10.0);
  EXPECT_TRUE(orbits.back().empty()) << orbits.back().size();  // all gone
  // Nothing more is sent while nothing sounds.
  const size_t sent = orbits.size();
  instance.Render(44100, 64, {});
  EXPECT_EQ(instance.Vectors()["orbits"].size(), sent);
}

// A window learning a controller hears the number of each controller message the
// plugin accepts; a host without a window hears nothing of them.
TEST(PluginProtocol, AWindowHearsTheLatestControllerOnTheChannelListenedTo) {
  Instance instance;
  ASSERT_TRUE(instance.Ok());
  instance.Run(64, {Control(0, 74, 100)});
  instance.Run(64);
  EXPECT_EQ(instance.Numbers().count("latestController"), 0u);
  OpenWindow(instance);
  instance.Run(64, {Control(0, 74, 100)});
  ASSERT_EQ(instance.Numbers().count("latestController"), 1u);
  EXPECT_EQ(instance.Numbers().at("latestController"), 74.0f);
  instance.Run(64, {Control(10, 1, 5), Control(20, 11, 90)});  // the block's latest
  EXPECT_EQ(instance.Numbers().at("latestController"), 11.0f);
  // Listening to channel 2 only: channel 1's knob is not heard.
  instance.Control("channel") = 2;
  instance.Run(64, {Control(0, 21, 64)});
  EXPECT_EQ(instance.Numbers().at("latestController"), 11.0f);
}

}  // namespace

namespace {

// How far one sample terrain is from another over the disc the spiral fills: the RMS
// of their difference against the first's RMS.
double Distance(const SampleTerrain& a, const SampleTerrain& b) {
  const sample_view va = a.View(), vb = b.View();
  double difference = 0, sum = 0;
  for (int i = -60; i <= 60; ++i)
    for (int j = -60; j <= 60; ++j) {
      const float x = float(i) / 12.5f, y = float(j) / 12.5f;
      if (x * x + y * y > 4.9f * 4.9f) continue;
      const double v = va.Value(x, y), w = vb.Value(x, y);
      difference += (v - w) * (v - w);
      sum += v * v;
    }
  return std::sqrt(difference / sum);
}

void Show(SampleTerrain& terrain, const std::vector<float>& frames, float turn, float spacing) {
  std::unique_ptr<sample_record> record = sample_record::Create(int32_t(frames.size()));
  std::copy(frames.begin(), frames.end(), record->frames.get());
  terrain.Publish(std::move(record));
  terrain.SetShape(turn, spacing);
}

}  // namespace

// A window cannot decode the sample, so the plugin draws it for it: the preview is the
// sample terrain over the same disc, close to it everywhere; it follows the sample
// frequency and is empty once an expression replaces the sample.
TEST(PluginProtocol, AWindowGetsAPreviewOfTheSampleTerrain) {
  // 40,000 frames, three cycles each 100 frames, growing slowly; the peak is 1, so the
  // loader's normalising leaves the frames as they are.
  constexpr int32_t kLength = 40000;
  std::vector<float> frames(kLength);
  float peak = 0;
  for (int32_t f = 0; f < kLength; ++f) {
    frames[size_t(f)] = float((0.2 + 0.8 * f / (kLength - 1)) * std::sin(2 * M_PI * 3 * f / 100.0 + 0.5));
    peak = std::max(peak, std::fabs(frames[size_t(f)]));
  }
  for (float& v : frames) v /= peak;
  const fs::path wav = fs::temp_directory_path() / ("kvo-protocol-preview-" + std::to_string(getpid()) + ".wav");
  SF_INFO info{};
  info.samplerate = 44100;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* file = sf_open(wav.c_str(), SFM_WRITE, &info);
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(sf_writef_float(file, frames.data(), kLength), kLength);
  sf_close(file);

  Instance instance;
  ASSERT_TRUE(instance.Ok());
  OpenWindow(instance);
  instance.Run(64, {SetProperty(0, kSample, wav.string(), true)});
  instance.Run(64);
  SampleTerrain real, shown;
  Show(real, frames, 100, 0.1f);
  for (const float hz : {441.0f, 220.5f}) {
    instance.Run(64, {SetNumber(0, "sampleFrequency", hz)});
    instance.Run(64);
    ASSERT_EQ(instance.Vectors().count("samplePreview"), 1u);
    const std::vector<float>& preview = instance.Vectors().at("samplePreview").back();
    ASSERT_EQ(preview.size(), 2 + kvo_lv2::kPreviewFrames) << hz;
    ASSERT_TRUE(real.SetSpiral(hz, 44100.0f));
    Show(shown, std::vector<float>(preview.begin() + 2, preview.end()), preview[0], preview[1]);
    EXPECT_LT(Distance(real, shown), 0.05) << hz;
  }

  instance.Run(64, {SetProperty(0, kExpression, "x*y", false)});
  for (int i = 0; i < 4; ++i) instance.Run(64);
  EXPECT_EQ(instance.Notified().at(kExpression), "x*y");
  EXPECT_TRUE(instance.Vectors().at("samplePreview").back().empty());
  fs::remove(wav);
  EXPECT_TRUE(instance.Errors().empty()) << instance.Errors().front();
}
