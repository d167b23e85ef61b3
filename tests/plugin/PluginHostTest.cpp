// The LV2 plugin in a host of our own on lilv: found by its URI in the build's lv2
// folder; the same events give the same samples as kvo-render, bit for bit, at block
// lengths 1, 64 and 4096 with events inside blocks; the sound-document, expression and
// sample properties; state saved to a session folder and restored into a new
// instance; every preset sounds; the tuning properties, a document's bend range and
// program changes.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "tests/support/WavFile.h"
#include "tests/support/TextFile.h"
#include "tests/plugin/Lv2TestHost.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace lv2test;

namespace {

using kvotest::ReadText;

const std::string kBuild = KVO_BINARY_DIR;

// A chord with notes starting and ending inside blocks, a controller move and a
// re-struck note.
std::vector<timed_event> Chord() {
  return {NoteOn(100, 60, 100), NoteOn(1003, 64, 90),   Control(3001, 1, 80), NoteOn(5000, 67, 70),
          NoteOff(22050, 60),   NoteOn(26411, 72, 127), NoteOff(30011, 64),   Control(33333, 1, 10),
          NoteOff(40000, 67),   NoteOn(44101, 60, 64)};
}

std::string EventList(const std::vector<timed_event>& events) {
  std::string text;
  for (const timed_event& e : events) {
    const int kind = e.midi[0] & 0xF0, channel = e.midi[0] & 0x0F;
    if (kind == 0xC0 || kind == 0xE0) {
      const int value = kind == 0xC0 ? e.midi[1] : (e.midi[1] | e.midi[2] << 7) - 8192;
      text += std::to_string(e.frame) + (kind == 0xC0 ? " program " : " bend ") + std::to_string(channel) + " " +
              std::to_string(value) + "\n";
      continue;
    }
    const char* word = kind == 0x90 ? "on" : kind == 0x80 ? "off" : "cc";
    text += std::to_string(e.frame) + " " + word + " " + std::to_string(channel) + " " + std::to_string(e.midi[1]) +
            " " + std::to_string(e.midi[2]) + "\n";
  }
  return text;
}

// kvo-render with these arguments, the events and the length; its samples.
std::vector<float> KvoRender(std::vector<std::string> args, const std::vector<timed_event>& events, uint64_t frames) {
  static int counter = 0;
  const std::string stem = kBuild + "/plugin-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
  std::ofstream(stem + ".events") << EventList(events);
  args.insert(args.begin(), KVO_RENDER_PATH);
  for (const std::string& a : {std::string("--events"), stem + ".events", std::string("--frames"),
                               std::to_string(frames), std::string("-o"), stem + ".wav"})
    args.push_back(a);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  int status = -1;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0) waitpid(pid, &status, 0);
  std::vector<float> samples = status == 0 ? ReadWav(stem + ".wav") : std::vector<float>();
  fs::remove(stem + ".events");
  fs::remove(stem + ".wav");
  return samples;
}

// Bit for bit, with where and by how much it first differs.
::testing::AssertionResult SameSamples(const std::vector<float>& expected, const std::vector<float>& actual) {
  if (expected.size() != actual.size())
    return ::testing::AssertionFailure() << "lengths " << expected.size() << " and " << actual.size();
  size_t differing = 0, first = 0;
  double worst = 0;
  for (size_t i = 0; i < expected.size(); ++i) {
    if (std::memcmp(&expected[i], &actual[i], sizeof(float)) == 0) continue;
    if (differing++ == 0) first = i;
    worst = std::max(worst, std::fabs(double(expected[i]) - actual[i]));
  }
  if (differing == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << differing << " samples differ, the first at frame " << first << " (expected "
                                       << expected[first] << ", got " << actual[first] << "), largest difference "
                                       << worst;
}

// The period of the steady part of a render in frames, by the first autocorrelation
// peak after its first dip below zero; fractional by a parabola through the peak.
double Period(const std::vector<float>& s, size_t from, size_t length) {
  auto corr = [&](size_t lag) {
    double sum = 0;
    for (size_t i = from; i < from + length; ++i) sum += double(s[i]) * s[i + lag];
    return sum;
  };
  size_t lag = 1;
  while (lag < 2000 && corr(lag) > 0) ++lag;
  size_t best = lag;
  double bestValue = corr(lag);
  for (; lag < 2000; ++lag)
    if (const double c = corr(lag); c > bestValue) bestValue = c, best = lag;
  const double a = corr(best - 1), b = bestValue, c = corr(best + 1);
  return double(best) + 0.5 * (a - c) / (a - 2 * b + c);
}

double Rms(const std::vector<float>& s) {
  double sum = 0;
  for (float v : s) sum += double(v) * v;
  return s.empty() ? 0 : std::sqrt(sum / double(s.size()));
}

const LilvNode* PresetNamed(const std::string& name) {
  static std::vector<std::string> labels;
  static std::vector<const LilvNode*> presets = Instance::Presets(&labels);
  for (size_t i = 0; i < labels.size(); ++i)
    if (labels[i] == name) return presets[i];
  return nullptr;
}

// Applies a preset as a host does: its port values and its state.
bool ApplyPreset(Instance& instance, const std::string& name) {
  const LilvNode* preset = PresetNamed(name);
  if (!preset) return false;
  LilvState* state = lilv_state_new_from_world(World::Get().world, World::Get().urids.map(), preset);
  if (!state) return false;
  instance.Restore(state);
  lilv_state_free(state);
  return true;
}

constexpr uint64_t kFrames = 52000;

void Settle(Instance& instance);
// A number as documents write it ("2", "-0.25").
std::string FormatNumber(float v) {
  std::ostringstream s;
  s << v;
  return s.str();
}

class PluginHostTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(World::Get().plugin, nullptr) << "no " << kURI << " under " << KVO_LV2_DIR; }
};

TEST_F(PluginHostTest, AnInstrumentWithTheSheetsNumbersAsProperties) {
  World& w = World::Get();
  LilvNode* type = lilv_new_uri(w.world, LILV_NS_RDF "type");
  LilvNode* instrument = lilv_new_uri(w.world, LV2_CORE__InstrumentPlugin);
  LilvNodes* types = lilv_plugin_get_value(w.plugin, type);
  EXPECT_TRUE(types && lilv_nodes_contains(types, instrument));
  lilv_nodes_free(types);
  lilv_node_free(instrument);
  lilv_node_free(type);
  // Every number a host can set and show, declared writable.
  LilvNode* writable = lilv_new_uri(w.world, LV2_PATCH__writable);
  LilvNodes* properties = lilv_plugin_get_value(w.plugin, writable);
  Instance instance;
  ASSERT_TRUE(instance.Ok());
  for (const char* symbol : {"dcxdt_env", "dcxdt_ctlnum", "dcydt_key", "ax_env", "ay_vel", "cx0_one", "cy0_ctl",
                             "cy0_ctlnum", "fx", "fy", "bendRange"}) {
    LilvNode* uri = lilv_new_uri(w.world, NumberURI(symbol).c_str());
    EXPECT_TRUE(properties && lilv_nodes_contains(properties, uri)) << symbol;
    lilv_node_free(uri);
  }
  lilv_nodes_free(properties);
  lilv_node_free(writable);
  // A host clamps what it sends to the declared range: the bend range's is the sound's.
  LilvNode* bend = lilv_new_uri(w.world, NumberURI("bendRange").c_str());
  for (const auto& [predicate, value] :
       {std::pair{LV2_CORE__minimum, 0.0f}, {LV2_CORE__default, 2.0f}, {LV2_CORE__maximum, 24.0f}}) {
    LilvNode* p = lilv_new_uri(w.world, predicate);
    LilvNode* v = lilv_world_get(w.world, bend, p, nullptr);
    EXPECT_TRUE(v && lilv_node_as_float(v) == value) << predicate;
    lilv_node_free(v);
    lilv_node_free(p);
  }
  lilv_node_free(bend);
  for (const char* symbol : {"voices", "channel", "gain"}) EXPECT_TRUE(instance.HasPort(symbol)) << symbol;
  // The defaults are the default sound's and kvo-render's; a patch:Get reports them.
  EXPECT_EQ(instance.Control("voices"), 20.0f);
  EXPECT_EQ(instance.Control("gain"), 0.25f);
  instance.Run(64, {SetProperty(0, "get", "", false)});
  EXPECT_EQ(instance.Numbers().size(), 32u + 6u + 1u);  // and the sheet's other six fields, and the bend range
  EXPECT_EQ(instance.Numbers().at("ax_env"), 0.7f);
  EXPECT_EQ(instance.Numbers().at("cy0_one"), 0.4f);
}

TEST_F(PluginHostTest, ANewInstanceSoundsTheDefaultSound) {
  Instance instance;
  ASSERT_TRUE(instance.Ok());
  const std::vector<float> out = instance.Render(kFrames, 256, Chord());
  EXPECT_TRUE(SameSamples(KvoRender({"--sound", "sounds/default.xml", "--block", "256"}, Chord(), kFrames), out));
  EXPECT_GT(Rms(out), 1e-3);
}

struct block_case {
  const char* sound;
  uint32_t block;
};

class SameAsKvoRender : public PluginHostTest, public ::testing::WithParamInterface<block_case> {};

TEST_P(SameAsKvoRender, BitForBitThroughThePreset) {
  const block_case c = GetParam();
  Instance instance;
  ASSERT_TRUE(instance.Ok());
  ASSERT_TRUE(ApplyPreset(instance, c.sound));
  const std::vector<float> out = instance.Render(kFrames, c.block, Chord());
  const std::vector<float> expected = KvoRender(
      {"--sound", std::string("sounds/") + c.sound + ".xml", "--block", std::to_string(c.block)}, Chord(), kFrames);
  ASSERT_EQ(expected.size(), kFrames);
  EXPECT_GT(Rms(expected), 1e-3);
  EXPECT_TRUE(SameSamples(expected, out));
}

// vowel-choir plays a sample terrain; the other two are expressions.
INSTANTIATE_TEST_SUITE_P(Sounds, SameAsKvoRender,
                         ::testing::Values(block_case{"glass-bell", 1}, block_case{"glass-bell", 64},
                                           block_case{"glass-bell", 4096}, block_case{"round-bass", 1},
                                           block_case{"round-bass", 64}, block_case{"round-bass", 4096},
                                           block_case{"vowel-choir", 1}, block_case{"vowel-choir", 64},
                                           block_case{"vowel-choir", 4096}),
                         [](const auto& test) {
                           std::string name = std::string(test.param.sound) + "_" + std::to_string(test.param.block);
                           for (char& ch : name)
                             if (ch == '-') ch = '_';
                           return name;
                         });

// The worker installs what a property asks for before the next block; the host hears
// about it on the notification port.
TEST_F(PluginHostTest, TheSoundDocumentPropertyLoadsAStandaloneSound) {
  Instance instance;
  ASSERT_TRUE(instance.Ok());
  const std::string path = kBuild + "/sounds/round-bass.xml";
  instance.Run(64, {SetProperty(10, kSoundDocument, path, true)});
  const std::vector<float> out = instance.Render(kFrames, 64, Chord());
  EXPECT_TRUE(SameSamples(KvoRender({"--sound", "sounds/round-bass.xml", "--block", "64"}, Chord(), kFrames), out));
  EXPECT_EQ(instance.Notified().at(kSoundDocument), path);
  instance.Run(64, {SetProperty(0, "get", "", false)});
  EXPECT_NE(instance.Notified().at(kExpression), "");
  EXPECT_TRUE(instance.Errors().empty()) << instance.Errors().front();
}

TEST_F(PluginHostTest, TheExpressionPropertyCompilesAndARefusedOneKeepsTheTerrain) {
  const std::string expression = "sin(3*x)*cos(2*y)-0.2*x";
  Instance instance;
  ASSERT_TRUE(instance.Ok());
  ASSERT_TRUE(ApplyPreset(instance, "glass-pad"));
  instance.Run(64, {SetProperty(0, kExpression, expression, false)});
  instance.Run(64);  // installed at the start of this block, and reported
  EXPECT_EQ(instance.Notified().at(kExpression), expression);
  // Mid-render, an expression the checker refuses: an error in the host's log, and
  // the compiled terrain plays on.
  std::vector<timed_event> events = Chord();
  events.insert(events.begin() + 4, SetProperty(6000, kExpression, "system(\"true\")", false));
  const std::vector<float> out = instance.Render(kFrames, 64, events);
  EXPECT_TRUE(SameSamples(
      KvoRender({"--sound", "sounds/glass-pad.xml", "--expression", expression, "--block", "64"}, Chord(), kFrames),
      out));
  ASSERT_FALSE(instance.Errors().empty());
  EXPECT_EQ(instance.Notified().at(kExpression), expression);
}

// The compiled terrains this process has mapped (each from its compiler's own folder).
int MappedAddons() {
  std::ifstream maps("/proc/self/maps");
  std::set<std::string> files;
  std::string line;
  while (std::getline(maps, line)) {
    const size_t at = line.find("/kvo-addons-");
    if (at != std::string::npos) files.insert(line.substr(line.rfind(' ', at) + 1));
  }
  return int(files.size());
}

// An expression set under held notes: the terrain cross-fades from the add-on it
// replaces, with no step, and the worker unloads that add-on once the fade is over,
// without waiting for another change.
TEST_F(PluginHostTest, AnExpressionUnderHeldNotesCrossFadesAndTheOldAddonGoes) {
  Instance instance;
  ASSERT_TRUE(instance.Ok());
  ASSERT_TRUE(ApplyPreset(instance, "glass-pad"));
  instance.Run(64);
  const int mapped = MappedAddons();
  ASSERT_GE(mapped, 1);
  // The new terrain lies 0.5 above anything the old one plays: switched at once, a jump.
  const uint32_t at = 12000;
  const std::vector<float> out = instance.Render(at + 8000, 64,
                                                 {NoteOn(0, 48, 100), NoteOn(0, 55, 100), NoteOn(0, 60, 100),
                                                  SetProperty(at, kExpression, "0.5 + 0.3*sin(3*x)*cos(2*y)", false)});
  auto largestStep = [&](uint32_t from, uint32_t to) {
    float step = 0;
    for (uint32_t i = from; i + 1 < to; ++i) step = std::fmax(step, std::fabs(out[i + 1] - out[i]));
    return step;
  };
  const float steady = largestStep(at - 4000, at);
  ASSERT_GT(steady, 0.0f);
  EXPECT_LE(largestStep(at, at + 4000), 1.5f * steady) << "steady " << steady;
  EXPECT_EQ(instance.Notified().at(kExpression), "0.5 + 0.3*sin(3*x)*cos(2*y)");
  EXPECT_EQ(MappedAddons(), mapped) << "the replaced add-on is still mapped";
  EXPECT_TRUE(instance.Errors().empty()) << instance.Errors().front();
}

TEST_F(PluginHostTest, TheSamplePropertyLoadsASample) {
  Instance instance;
  ASSERT_TRUE(instance.Ok());
  const std::string path = kBuild + "/samples/vowel.wav";
  instance.Run(64, {SetProperty(0, kSample, path, true)});
  instance.Run(64);
  EXPECT_EQ(instance.Notified().at(kSample), path);
  const std::vector<float> out = instance.Render(kFrames, 64, Chord());
  EXPECT_TRUE(SameSamples(
      KvoRender({"--sound", "sounds/default.xml", "--sample", "samples/vowel.wav", "--block", "64"}, Chord(), kFrames),
      out));
  // A file that is no sound: logged, the sample plays on.
  instance.Run(64, {SetProperty(0, kSample, kBuild + "/sounds/default.xml", true)});
  instance.Run(64);
  EXPECT_FALSE(instance.Errors().empty());
  EXPECT_EQ(instance.Notified().at(kSample), path);
}

// A session: the sound as changed in the host (a preset, an expression or a sample,
// moved controls) saved into a folder, and a new instance restored from it.
struct state_case {
  const char* name;
  const char* preset;
  const char* property;  // set before saving, with value
  const char* value;
};

class StateRoundTrip : public PluginHostTest, public ::testing::WithParamInterface<state_case> {};

TEST_P(StateRoundTrip, ANewInstanceRestoredFromTheSessionSoundsTheSame) {
  const state_case c = GetParam();
  const fs::path dir = fs::temp_directory_path() / ("kvo-plugin-state-" + std::to_string(getpid()) + c.name);
  fs::remove_all(dir);
  fs::create_directories(dir);
  Instance a;
  ASSERT_TRUE(a.Ok());
  ASSERT_TRUE(ApplyPreset(a, c.preset));
  std::string value = c.value ? c.value : "";
  if (value.rfind("samples/", 0) == 0) value = kBuild + "/" + value;
  if (c.property) {
    a.Run(64, {SetProperty(0, c.property, value, c.property != std::string(kExpression))});
  }
  // A host runs the instance after a restore before anyone can move a control: that
  // first block takes the ports as the restored sound has them.
  a.Run(64);
  if (c.property) {
    ASSERT_EQ(a.Notified().at(c.property), value);
  }
  a.Run(64, {SetNumber(0, "ax_env", 0.45f), SetNumber(0, "fy", 1.25f), SetNumber(0, "dcydt_ctlnum", 1.0f)});

  LilvState* saved = a.Save(dir.string());
  ASSERT_NE(saved, nullptr);
  World& w = World::Get();
  ASSERT_EQ(lilv_state_save(w.world, w.urids.map(), w.urids.unmap(), saved, nullptr, dir.c_str(), "state.ttl"), 0);
  lilv_state_free(saved);
  std::ifstream file(dir / "state.ttl");
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("envpoint"), std::string::npos) << "the envelopes are part of the sound";

  LilvState* loaded = lilv_state_new_from_file(w.world, w.urids.map(), nullptr, (dir / "state.ttl").c_str());
  ASSERT_NE(loaded, nullptr);
  Instance b;
  ASSERT_TRUE(b.Ok());
  b.Restore(loaded);
  lilv_state_free(loaded);
  b.Run(64);  // the host hears the restored numbers
  EXPECT_EQ(b.Numbers().at("ax_env"), 0.45f);
  EXPECT_EQ(b.Numbers().at("dcydt_ctlnum"), 1.0f);

  const std::vector<float> outA = a.Render(kFrames, 64, Chord());
  const std::vector<float> outB = b.Render(kFrames, 64, Chord());
  EXPECT_GT(Rms(outA), 1e-3);
  EXPECT_TRUE(SameSamples(outA, outB));
  // ...and the moved controls did change the sound.
  Instance plain;
  ASSERT_TRUE(ApplyPreset(plain, c.preset));
  if (c.property == nullptr) {
    EXPECT_FALSE(SameSamples(plain.Render(kFrames, 64, Chord()), outA));
  }
  for (const Instance* i : {&a, &b})
    for (const std::string& e : i->Errors()) ADD_FAILURE() << e;
  fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Sessions, StateRoundTrip,
                         ::testing::Values(state_case{"preset", "glass-bell", nullptr, nullptr},
                                           state_case{"expression", "tide-drone", kExpression,
                                                      "0.5*sin(2*x+y)*cos(x-3*y)"},
                                           state_case{"sample", "default", kSample, "samples/pluck.wav"},
                                           state_case{"samplesound", "vowel-choir", nullptr, nullptr}),
                         [](const auto& test) { return std::string(test.param.name); });

// The bundle's sounds in program order: program n plays the n-th by name.
std::vector<std::string> BundleSounds() {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(kBuild + "/sounds"))
    if (e.path().extension() == ".xml") names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The session file a host writes for this instance, as text.
std::string SavedSession(Instance& instance, const std::string& name) {
  const fs::path dir = fs::temp_directory_path() / ("kvo-plugin-saved-" + std::to_string(getpid()) + name);
  fs::remove_all(dir);
  fs::create_directories(dir);
  World& w = World::Get();
  LilvState* saved = instance.Save(dir.string());
  std::string text;
  if (saved && lilv_state_save(w.world, w.urids.map(), w.urids.unmap(), saved, nullptr, dir.c_str(), "s.ttl") == 0)
    text = ReadText(dir / "s.ttl");
  lilv_state_free(saved);
  fs::remove_all(dir);
  return text;
}

// The oversampling factor is part of the sound: the quality port sets it, a document
// sets it too (the later of the two holds), the state keeps it, a restore brings it
// back, and a sound with the factor 1 writes no element.
TEST_F(PluginHostTest, TheQualityPortAndDocumentsSetTheFactorTheStateKeeps) {
  auto factorIn = [](const std::string& session) {
    const size_t at = session.find("<oversample>");
    return at == std::string::npos ? 1 : std::atoi(session.c_str() + at + 12);
  };
  Instance a;
  ASSERT_TRUE(a.Ok());
  a.Run(64);
  EXPECT_EQ(factorIn(SavedSession(a, "q1")), 2) << "the start-up sound renders at twice the rate";
  struct {
    float port;
    int factor;
    float latency;  // what the latency port reports: the decimator's delay, rounded
  } const ports[] = {{4, 4, 36}, {2, 2, 32}, {8, 8, 37}, {5, 4, 36}, {1, 1, 0}};
  for (const auto& p : ports) {
    a.Control("quality") = p.port;
    a.Run(64);
    EXPECT_EQ(factorIn(SavedSession(a, "qp")), p.factor) << p.port;
    EXPECT_EQ(a.Control("latency"), p.latency) << p.port;
  }

  std::string text = ReadText(kBuild + "/sounds/glass-pad.xml");  // a sound without a factor
  text.insert(text.rfind("</kvosound>"), "  <oversample>8</oversample>\n");
  const std::string document = kBuild + "/plugin-test-quality-" + std::to_string(getpid()) + ".xml";
  std::ofstream(document) << text;
  a.Run(64, {SetProperty(0, kSoundDocument, document, true)});
  Settle(a);
  EXPECT_EQ(factorIn(SavedSession(a, "qd")), 8) << "the document's factor, the port unmoved";

  const fs::path dir = fs::temp_directory_path() / ("kvo-plugin-quality-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  Instance b;
  ASSERT_TRUE(b.Ok());
  ASSERT_TRUE(b.RestoreFrom(a, dir.string()));
  b.Run(64);
  EXPECT_EQ(factorIn(SavedSession(b, "qr")), 8);
  fs::remove(document);
  fs::remove_all(dir);
  for (const Instance* i : {&a, &b})
    for (const std::string& e : i->Errors()) ADD_FAILURE() << e;
}

// Whatever changes the sound, the host hears every number as it now plays (and so
// shows and saves what plays): round-bass has Ax envelope 1.3 and fy 2 where the
// default sound has 0.7 and 1.
TEST_F(PluginHostTest, TheHostHearsTheNumbersThatPlay) {
  const std::vector<std::string> names = BundleSounds();
  const uint8_t program = uint8_t(std::find(names.begin(), names.end(), "round-bass.xml") - names.begin());
  struct way {
    const char* name;
    std::function<void(Instance&)> change;
    float axEnv, fy, bendRange;
  } ways[] = {
      {"document",
       [](Instance& i) { i.Run(64, {SetProperty(0, kSoundDocument, kBuild + "/sounds/round-bass.xml", true)}); }, 1.3f,
       2.0f, 2.0f},
      {"preset", [](Instance& i) { ASSERT_TRUE(ApplyPreset(i, "round-bass")); }, 1.3f, 2.0f, 2.0f},
      {"program", [&](Instance& i) { i.Run(64, {Program(5, program)}); }, 1.3f, 2.0f, 2.0f},
      {"edit",
       [](Instance& i) {
         i.Run(64, {SetNumber(0, "fy", 3.0f), SetNumber(9, "ax_env", -0.25f)});
       },
       -0.25f, 3.0f, 7.0f},
  };
  for (const way& w : ways) {
    Instance instance;
    ASSERT_TRUE(instance.Ok());
    instance.Run(64, {SetProperty(0, "get", "", false), SetNumber(1, "bendRange", 7.0f)});
    instance.Run(64);
    ASSERT_EQ(instance.Numbers().at("fy"), 1.0f);
    ASSERT_EQ(instance.Numbers().at("bendRange"), 7.0f);
    w.change(instance);
    instance.Run(64);
    instance.Run(64);
    EXPECT_EQ(instance.Numbers().at("ax_env"), w.axEnv) << w.name;
    EXPECT_EQ(instance.Numbers().at("fy"), w.fy) << w.name;
    EXPECT_EQ(instance.Numbers().at("bendRange"), w.bendRange) << w.name;
    const std::string session = SavedSession(instance, w.name);
    EXPECT_NE(session.find("<fy>" + FormatNumber(w.fy) + "</fy>"), std::string::npos) << w.name << "\n" << session;
    // What the host heard is what plays: the same render as that sound's own.
    Instance reference;
    ASSERT_TRUE(ApplyPreset(reference, "round-bass"));
    if (w.fy == 2.0f) {
      Settle(instance);
      EXPECT_TRUE(SameSamples(reference.Render(20000, 64, Chord()), instance.Render(20000, 64, Chord()))) << w.name;
    }
  }
}

TEST_F(PluginHostTest, EveryShippedSoundIsAPresetThatSounds) {
  std::vector<std::string> labels;
  Instance::Presets(&labels);
  size_t sounds = 0;
  for (const auto& e : fs::directory_iterator(kBuild + "/sounds")) sounds += e.path().extension() == ".xml";
  EXPECT_EQ(labels.size(), sounds);
  for (const char* name : {"glass-bell", "round-bass", "default", "vowel-choir"})
    EXPECT_NE(std::find(labels.begin(), labels.end(), name), labels.end()) << name;
  for (const std::string& name : labels) {
    Instance instance;
    ASSERT_TRUE(instance.Ok());
    ASSERT_TRUE(ApplyPreset(instance, name)) << name;
    const std::vector<float> out =
        instance.Render(44100, 512, {NoteOn(0, 60, 100), Control(0, 1, 64), NoteOff(30000, 60)});
    size_t finite = 0;
    for (float v : out) finite += std::isfinite(v);
    EXPECT_EQ(finite, out.size()) << name;
    EXPECT_GT(Rms(out), 1e-4) << name;
    EXPECT_TRUE(instance.Errors().empty()) << name << ": " << instance.Errors().front();
  }
}

// The ports outside the sound: each setting against the same render without it.
TEST_F(PluginHostTest, VoicesChannelAndGainPorts) {
  const std::vector<timed_event> chord = {NoteOn(0, 60, 100), NoteOn(10, 64, 100, 1), NoteOn(20, 67, 100, 1)};
  struct port_case {
    const char* symbol;
    float value;
    std::vector<std::string> renderArgs;
  } cases[] = {
      {"voices", 1, {"--voices", "1"}},
      {"channel", 2, {"--channel", "2"}},
      {"channel", 16, {"--channel", "16"}},
      {"gain", 0.5f, {"--gain", "0.5", "--clip"}},  // loud enough to be clamped, as the plugin does
  };
  for (const port_case& c : cases) {
    Instance instance;
    ASSERT_TRUE(instance.Ok());
    instance.Control(c.symbol) = c.value;
    std::vector<std::string> args = {"--sound", "sounds/default.xml", "--block", "128"};
    args.insert(args.end(), c.renderArgs.begin(), c.renderArgs.end());
    EXPECT_TRUE(SameSamples(KvoRender(args, chord, 20000), instance.Render(20000, 128, chord)))
        << c.symbol << " " << c.value;
  }
}

}  // namespace

namespace {

// --- Tunings, the bend range of a document, program changes -----------------------

const std::string kNineteen = kBuild + "/tunings/19-equal.scl";

std::vector<timed_event> Note61() { return {NoteOn(100, 61, 100), NoteOff(30000, 61)}; }

// Between two renders on one instance: every voice faded out and gone, the wheel and
// the controller Chord() moves back where a fresh render starts, so that the next
// render is comparable with kvo-render's.
void Settle(Instance& instance) {
  instance.Run(64, {Control(0, 120, 0), Control(0, 1, 0), Bend(0, 0)});
  for (int i = 0; i < 40; ++i) instance.Run(64);
}

TEST_F(PluginHostTest, TheTuningPropertyRetunesAsKvoRenderDoes) {
  Instance instance;
  ASSERT_TRUE(instance.Ok());
  const std::vector<float> equal = instance.Render(kFrames, 64, Note61());
  Settle(instance);
  instance.Run(64, {SetProperty(3, kTuning, kNineteen, true)});
  instance.Run(64);
  EXPECT_EQ(instance.Notified().at(kTuning), kNineteen);
  const std::vector<float> nineteen = instance.Render(kFrames, 64, Note61());
  Settle(instance);
  EXPECT_TRUE(
      SameSamples(KvoRender({"--sound", "sounds/default.xml", "--tuning", "tunings/19-equal.scl", "--block", "64"},
                            Note61(), kFrames),
                  nineteen));
  // Note 61 a nineteenth of an octave over 261.63 Hz, where twelve-step 61 is a twelfth.
  const double ratio = Period(equal, 8000, 8000) / Period(nineteen, 8000, 8000);
  EXPECT_NEAR(ratio, std::exp2(1.0 / 19 - 1.0 / 12), 1e-3);

  // A malformed file: an error naming its line, and the 19 steps play on.
  const std::string bad = kBuild + "/plugin-test-bad-" + std::to_string(getpid()) + ".scl";
  std::ofstream(bad) << "! bad.scl\n!\nnot quite a scale\n 3\n 100.0\n three hundred\n 2/1\n";
  instance.Run(64, {SetProperty(0, kTuning, bad, true)});
  instance.Run(64);
  fs::remove(bad);
  ASSERT_EQ(instance.Errors().size(), 1u);
  EXPECT_NE(instance.Errors()[0].find("line 6"), std::string::npos) << instance.Errors()[0];
  EXPECT_EQ(instance.Notified().at(kTuning), kNineteen);
  EXPECT_TRUE(SameSamples(nineteen, instance.Render(kFrames, 64, Note61())));
  Settle(instance);

  // An empty path: twelve equal steps again, the very samples of before.
  instance.Run(64, {SetProperty(0, kTuning, "", true)});
  instance.Run(64);
  EXPECT_EQ(instance.Notified().at(kTuning), "");
  EXPECT_TRUE(SameSamples(equal, instance.Render(kFrames, 64, Note61())));
}

// The tuning is the instance's, not the sound's: a session keeps it (scale and keyboard
// map), a session without one restores the default, and a preset leaves it alone.
TEST_F(PluginHostTest, TheTuningSurvivesASessionAndAPresetKeepsIt) {
  const fs::path dir = fs::temp_directory_path() / ("kvo-plugin-tuning-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  World& w = World::Get();
  auto saveAndLoad = [&](Instance& from, const char* name) {
    LilvState* saved = from.Save(dir.string());
    EXPECT_EQ(lilv_state_save(w.world, w.urids.map(), w.urids.unmap(), saved, nullptr, dir.c_str(), name), 0);
    lilv_state_free(saved);
    return lilv_state_new_from_file(w.world, w.urids.map(), nullptr, (dir / name).c_str());
  };
  const std::string keymap = kBuild + "/tunings/a440-on-a.kbm";
  Instance a;
  ASSERT_TRUE(a.Ok());
  a.Run(64, {SetProperty(0, kKeymap, keymap, true), SetProperty(1, kTuning, kNineteen, true)});
  a.Run(64);
  ASSERT_EQ(a.Notified().at(kKeymap), keymap);
  LilvState* tuned = saveAndLoad(a, "tuned.ttl");
  ASSERT_NE(tuned, nullptr);
  Instance plain;
  LilvState* untuned = saveAndLoad(plain, "untuned.ttl");
  ASSERT_NE(untuned, nullptr);

  const std::vector<float> expected = KvoRender({"--sound", "sounds/default.xml", "--tuning", "tunings/19-equal.scl",
                                                 "--keymap", "tunings/a440-on-a.kbm", "--block", "64"},
                                                Chord(), kFrames);
  Instance b;
  ASSERT_TRUE(b.Ok());
  b.Restore(tuned);
  EXPECT_TRUE(SameSamples(expected, b.Render(kFrames, 64, Chord())));
  Settle(b);
  // The session may have copied the files: the same names, wherever they are now.
  EXPECT_EQ(fs::path(b.Notified().at(kTuning)).filename(), "19-equal.scl");
  EXPECT_EQ(fs::path(b.Notified().at(kKeymap)).filename(), "a440-on-a.kbm");
  ASSERT_TRUE(ApplyPreset(b, "default"));
  EXPECT_TRUE(SameSamples(expected, b.Render(kFrames, 64, Chord())));
  Settle(b);
  b.Restore(untuned);
  EXPECT_TRUE(SameSamples(KvoRender({"--sound", "sounds/default.xml", "--block", "64"}, Chord(), kFrames),
                          b.Render(kFrames, 64, Chord())));
  lilv_state_free(tuned);
  lilv_state_free(untuned);
  for (const Instance* i : {&a, &b})
    for (const std::string& e : i->Errors()) ADD_FAILURE() << e;
  fs::remove_all(dir);
}

// A document's bendrange reaches the synth: 12 semitones make the full wheel (nearly)
// an octave. The state keeps it, since it is part of the sound.
TEST_F(PluginHostTest, ADocumentsBendRangeIsPlayedAndSaved) {
  std::string text = ReadText(kBuild + "/sounds/default.xml");
  const size_t end = text.rfind("</kvosound>");
  ASSERT_NE(end, std::string::npos);
  text.insert(end, "  <bendrange>12</bendrange>\n");
  const std::string document = kBuild + "/plugin-test-bend-" + std::to_string(getpid()) + ".xml";
  std::ofstream(document) << text;
  const std::vector<timed_event> bent = {Bend(0, 8191), NoteOn(100, 69, 100), NoteOff(30000, 69)};
  const std::vector<timed_event> octave = {NoteOn(100, 81, 100), NoteOff(30000, 81)};

  Instance instance;
  ASSERT_TRUE(instance.Ok());
  instance.Run(64, {SetProperty(0, kSoundDocument, document, true)});
  instance.Run(64);
  const std::vector<float> out = instance.Render(kFrames, 64, bent);
  EXPECT_TRUE(SameSamples(KvoRender({"--sound", document, "--block", "64"}, bent, kFrames), out));
  Settle(instance);
  const std::vector<float> up = instance.Render(kFrames, 64, octave);
  // 8191 of 8192 steps of 12 semitones: an octave less 0.15 cents.
  EXPECT_NEAR(Period(up, 8000, 8000) / Period(out, 8000, 8000), std::exp2(-12.0 / 8192 / 12), 2e-4);

  const fs::path dir = fs::temp_directory_path() / ("kvo-plugin-bend-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  Instance restored;
  ASSERT_TRUE(restored.Ok());
  ASSERT_TRUE(restored.RestoreFrom(instance, dir.string()));
  EXPECT_TRUE(SameSamples(out, restored.Render(kFrames, 64, bent)));
  Settle(restored);
  // A sound without the element plays the default two semitones again.
  restored.Run(64, {SetProperty(0, kSoundDocument, kBuild + "/sounds/default.xml", true)});
  restored.Run(64);
  EXPECT_TRUE(SameSamples(KvoRender({"--sound", "sounds/default.xml", "--block", "64"}, bent, kFrames),
                          restored.Render(kFrames, 64, bent)));
  fs::remove(document);
  fs::remove_all(dir);
  for (const Instance* i : {&instance, &restored})
    for (const std::string& e : i->Errors()) ADD_FAILURE() << e;
}

// The bend range as a property: the wheel bends by it from the next block on, the host
// hears it as it plays (kept within 0..24 semitones), and the state keeps it, so that
// a restored instance plays it and reports it without being asked.
TEST_F(PluginHostTest, TheBendRangePropertyIsPlayedReportedAndSaved) {
  const std::vector<timed_event> bent = {Bend(0, 8191), NoteOn(100, 69, 100), NoteOff(30000, 69)};
  // Whether the instance plays the bent note as kvo-render plays the default sound
  // with this bendrange in its document.
  const std::string sound = ReadText(kBuild + "/sounds/default.xml");
  auto bendsBy = [&](Instance& i, float range) {
    std::string text = sound;
    text.insert(text.rfind("</kvosound>"), "  <bendrange>" + FormatNumber(range) + "</bendrange>\n");
    const std::string document = kBuild + "/plugin-test-bendprop-" + std::to_string(getpid()) + ".xml";
    std::ofstream(document) << text;
    const std::vector<float> expected = KvoRender({"--sound", document, "--block", "64"}, bent, kFrames);
    fs::remove(document);
    Settle(i);
    return SameSamples(expected, i.Render(kFrames, 64, bent));
  };
  Instance instance;
  ASSERT_TRUE(instance.Ok());
  instance.Run(64, {Get(0, std::string(kURI) + "#bendRange")});
  EXPECT_EQ(instance.Numbers().at("bendRange"), 2.0f);
  struct {
    float set, plays;
  } const rows[] = {{30.0f, 24.0f}, {-3.0f, 0.0f}, {0.5f, 0.5f}, {7.0f, 7.0f}};
  for (const auto& r : rows) {
    instance.Run(64, {SetNumber(0, "bendRange", r.set)});
    instance.Run(64);
    EXPECT_EQ(instance.Numbers().at("bendRange"), r.plays) << r.set;
    EXPECT_TRUE(bendsBy(instance, r.plays)) << r.set;
  }
  EXPECT_NE(SavedSession(instance, "bend").find("<bendrange>7</bendrange>"), std::string::npos);

  const fs::path dir = fs::temp_directory_path() / ("kvo-plugin-bendprop-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  Instance restored;
  ASSERT_TRUE(restored.Ok());
  ASSERT_TRUE(restored.RestoreFrom(instance, dir.string()));
  restored.Run(64);
  EXPECT_EQ(restored.Numbers().at("bendRange"), 7.0f);
  EXPECT_TRUE(bendsBy(restored, 7.0f));
  fs::remove_all(dir);
  for (const Instance* i : {&instance, &restored})
    for (const std::string& e : i->Errors()) ADD_FAILURE() << e;
}

// Program n loads the n-th bundled sound on the worker; it plays from the block after
// the one that carried the change, as kvo-render plays a change at that frame. The
// note sounding goes on with the new sound.
TEST_F(PluginHostTest, AProgramChangeSwitchesToTheNthBundledSound) {
  const std::vector<std::string> names = BundleSounds();
  const uint8_t program = uint8_t(std::find(names.begin(), names.end(), "round-bass.xml") - names.begin());
  ASSERT_LT(program, names.size());
  // kvo-render plays the user's sounds: copies seeded from this build's, in a data
  // folder of its own (a folder seeded by an older build keeps older copies).
  struct fresh_data {
    const fs::path dir = fs::temp_directory_path() / ("kvo-plugin-programs-" + std::to_string(getpid()));
    const char* keep = std::getenv("XDG_DATA_HOME");
    const std::string kept = keep ? keep : "";
    fresh_data() {
      fs::remove_all(dir);
      setenv("XDG_DATA_HOME", dir.c_str(), 1);
    }
    ~fresh_data() {
      if (keep)
        setenv("XDG_DATA_HOME", kept.c_str(), 1);
      else
        unsetenv("XDG_DATA_HOME");
      fs::remove_all(dir);
    }
  } data;

  for (uint32_t block : {64u, 1000u}) {
    const uint32_t at = 10001;
    const uint32_t heard = (at / block + 1) * block;  // the next block's first frame
    std::vector<timed_event> played = Chord(), rendered = Chord();
    played.insert(played.begin() + 4, Program(at, program));
    rendered.insert(rendered.begin() + 4, Program(heard, program));
    // A program with no sound: a warning, and nothing changes.
    played.insert(played.begin() + 5, Program(20000, 127));
    Instance instance;
    ASSERT_TRUE(instance.Ok());
    const std::vector<float> out = instance.Render(kFrames, block, played);
    const std::vector<float> expected =
        KvoRender({"--sound", "sounds/default.xml", "--block", std::to_string(block)}, rendered, kFrames);
    EXPECT_TRUE(SameSamples(expected, out)) << "block " << block;
    EXPECT_FALSE(SameSamples(
        KvoRender({"--sound", "sounds/default.xml", "--block", std::to_string(block)}, Chord(), kFrames), out));
    EXPECT_EQ(fs::path(instance.Notified().at(kSoundDocument)).filename(), "round-bass.xml");
    ASSERT_EQ(instance.Warnings().size(), 1u);
    EXPECT_NE(instance.Warnings()[0].find("program 127"), std::string::npos) << instance.Warnings()[0];
    EXPECT_TRUE(instance.Errors().empty()) << instance.Errors().front();
  }
}

}  // namespace
