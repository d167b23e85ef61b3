// What a host (or whoever writes its session files and messages) may throw at the
// plugin: values too long, files that are no files or too large, states too large or
// of the wrong kind, terrains that compute infinities, MIDI events cut short. Each is
// refused or clamped, says why where a user should hear of it, and the instance plays
// on exactly as before.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "tests/plugin/Lv2TestHost.h"
#include "tests/support/TextFile.h"

namespace fs = std::filesystem;
using namespace lv2test;

namespace {

const std::string kBuild = KVO_BINARY_DIR;

std::vector<timed_event> Notes() {
  return {NoteOn(10, 60, 100), NoteOn(300, 67, 90), NoteOff(9000, 60), NoteOff(12000, 67)};
}

bool Same(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

double Peak(const std::vector<float>& s) {
  double peak = 0;
  for (float v : s) peak = std::max(peak, double(std::fabs(v)));
  return peak;
}

// The default sound's render of Notes(), from an instance nobody has touched.
const std::vector<float>& Untouched() {
  static const std::vector<float> out = [] {
    Instance fresh;
    return fresh.Render(16000, 128, Notes());
  }();
  return out;
}

// A scratch folder for this process's hostile files.
struct scratch {
  fs::path dir = fs::temp_directory_path() / ("kvo-plugin-bounds-" + std::to_string(getpid()));
  scratch() { fs::create_directories(dir); }
  ~scratch() { fs::remove_all(dir); }
};

struct hostile_value {
  const char* name;
  const char* property;
  bool path;
  std::function<std::string(const fs::path& dir)> make;  // the value, made in dir
  const char* said;                                      // in the log and the message
};

class HostileValue : public ::testing::TestWithParam<hostile_value> {};

TEST_P(HostileValue, IsRefusedAndTheSoundPlaysOn) {
  const hostile_value& c = GetParam();
  scratch files;
  Instance instance;
  ASSERT_TRUE(instance.Ok());
  const std::string value = c.make(files.dir);
  // (A read that waited on the FIFO or read the device to its end would never return.)
  instance.Run(64, {SetProperty(0, c.property, value, c.path)});
  instance.Run(64);  // the worker's message reaches the notify port
  ASSERT_EQ(instance.Errors().size(), 1u);
  EXPECT_NE(instance.Errors()[0].find(c.said), std::string::npos) << instance.Errors()[0];
  ASSERT_EQ(instance.Notified().count(kMessage), 1u);
  EXPECT_NE(instance.Notified().at(kMessage).find(c.said), std::string::npos) << instance.Notified().at(kMessage);
  EXPECT_EQ(instance.Notified().count(c.property), 0u) << "a refused value is never reported as taken";
  EXPECT_TRUE(Same(Untouched(), instance.Render(16000, 128, Notes())));
}

std::string Fifo(const fs::path& dir) {
  const fs::path p = dir / "pipe.xml";
  mkfifo(p.c_str(), 0600);
  return p.string();
}
std::string Large(const fs::path& dir) {  // 17 MiB, sparse
  const fs::path p = dir / "large.xml";
  std::ofstream(p) << "<kvosound>";
  fs::resize_file(p, 17u << 20);
  return p.string();
}

INSTANTIATE_TEST_SUITE_P(
    Properties, HostileValue,
    ::testing::Values(hostile_value{"expression_over_4096", kExpression, false,
                                    [](const fs::path&) { return "x" + std::string(4096, ' '); }, "4097 characters"},
                      hostile_value{"document_path_over_4096", kSoundDocument, true,
                                    [](const fs::path&) { return "/" + std::string(5000, 'a'); }, "5001 characters"},
                      hostile_value{"document_dev_zero", kSoundDocument, true,
                                    [](const fs::path&) { return "/dev/zero"; }, "not a regular file"},
                      hostile_value{"document_fifo", kSoundDocument, true, Fifo, "not a regular file"},
                      hostile_value{"document_over_16_mib", kSoundDocument, true, Large, "larger than 16 MiB"},
                      hostile_value{"document_folder", kSoundDocument, true,
                                    [](const fs::path& d) { return d.string(); }, "not a regular file"},
                      hostile_value{"sample_dev_zero", kSample, true, [](const fs::path&) { return "/dev/zero"; },
                                    "not a regular file"},
                      hostile_value{"tuning_fifo", kTuning, true, Fifo, "not a regular file"}),
    [](const auto& test) { return std::string(test.param.name); });

// Numbers no sheet could hold: ignored when not finite, a controller number clamped to
// 0..127; the host hears what plays.
TEST(PluginBounds, HostileNumbersAreIgnoredOrClamped) {
  struct number_case {
    const char* symbol;
    float value;
    float plays;  // what the host then hears
  } cases[] = {{"fx", NAN, 1.0f},           {"fx", INFINITY, 1.0f},
               {"ax_env", -INFINITY, 0.7f}, {"ax_ctlnum", 500.0f, 127.0f},
               {"ax_ctlnum", -3.0f, 0.0f},  {"ax_ctlnum", 1e30f, 127.0f}};
  for (const number_case& c : cases) {
    Instance instance;
    ASSERT_TRUE(instance.Ok());
    instance.Run(64, {SetNumber(0, c.symbol, c.value), SetProperty(1, "get", "", false)});
    EXPECT_EQ(instance.Numbers().at(c.symbol), c.plays) << c.symbol << " " << c.value;
    const std::vector<float> out = instance.Render(16000, 128, Notes());
    size_t finite = 0;
    for (float v : out) finite += std::isfinite(v);
    EXPECT_EQ(finite, out.size()) << c.symbol << " " << c.value;
  }
}

// The longest value taken is 4,096 characters, as the standalone's expression field.
TEST(PluginBounds, An4096CharacterExpressionIsTaken) {
  const std::string expression = "0.5*sin(3*x)*cos(2*y)";
  const std::string padded = expression + std::string(4096 - expression.size(), ' ');
  Instance a, b;
  ASSERT_TRUE(a.Ok() && b.Ok());
  a.Run(64, {SetProperty(0, kExpression, padded, false)});
  b.Run(64, {SetProperty(0, kExpression, expression, false)});
  a.Run(64);
  b.Run(64);
  ASSERT_EQ(a.Notified().count(kExpression), 1u);
  EXPECT_EQ(a.Notified().at(kExpression).size(), 4096u);
  EXPECT_TRUE(a.Errors().empty()) << a.Errors().front();
  const std::vector<float> out = a.Render(16000, 128, Notes());
  EXPECT_TRUE(Same(b.Render(16000, 128, Notes()), out));
  EXPECT_FALSE(Same(Untouched(), out));
}

// A refused expression's checker message reaches the notify port, not only the log.
TEST(PluginBounds, ARefusedExpressionSaysWhyOnTheNotifyPort) {
  Instance instance;
  ASSERT_TRUE(instance.Ok());
  instance.Run(64, {SetProperty(0, kExpression, "system(\"true\")", false)});
  instance.Run(64);
  ASSERT_FALSE(instance.Errors().empty());
  ASSERT_EQ(instance.Notified().count(kMessage), 1u);
  EXPECT_NE(instance.Errors()[0].find(instance.Notified().at(kMessage)), std::string::npos)
      << instance.Notified().at(kMessage);
  EXPECT_TRUE(Same(Untouched(), instance.Render(16000, 128, Notes())));
}

// Terrains that compute what no host should get: clamped to full scale, or silence.
TEST(PluginBounds, TheOutputIsClampedAndNeverNonFinite) {
  struct terrain_case {
    const char* expression;
    bool silent;  // every sample non-finite before the clamp
  } cases[] = {{"3.4e38f*(x+y)", false}, {"1e30f*x*x*x*x", false}, {"(x-x)/(x-x)", true}};
  for (const terrain_case& c : cases) {
    Instance instance;
    ASSERT_TRUE(instance.Ok());
    instance.Run(64, {SetProperty(0, kExpression, c.expression, false)});
    instance.Run(64);
    ASSERT_EQ(instance.Notified().at(kExpression), c.expression);
    const std::vector<float> out = instance.Render(16000, 128, Notes());
    size_t inRange = 0;
    for (float v : out) inRange += v >= -1.0f && v <= 1.0f;
    EXPECT_EQ(inRange, out.size()) << c.expression;
    EXPECT_EQ(Peak(out), c.silent ? 0.0 : 1.0) << c.expression;
  }
}

timed_event Cut(std::vector<uint8_t> bytes) { return {10, std::move(bytes), "", "", false, true}; }

// An event shorter than its message does nothing; the same message whole does.
TEST(PluginBounds, TruncatedMidiEventsAreIgnored) {
  const fs::path sounds = kBuild + "/lv2/kvo.lv2/sounds";
  ASSERT_TRUE(fs::exists(sounds / "default.xml"));
  struct midi_case {
    const char* name;
    timed_event cut, whole;
  } cases[] = {
      {"program", Cut({0xC0}), Program(10, 0)},  // program 0 is not the default sound
      {"note on", Cut({0x90, 72}), NoteOn(10, 72, 100)},
      {"bend", Cut({0xE0, 0x7F}), Bend(10, 8191)},
      {"empty", Cut({}), NoteOn(10, 64, 100)},
  };
  for (const midi_case& c : cases) {
    Instance cut, whole;
    ASSERT_TRUE(cut.Ok() && whole.Ok());
    std::vector<timed_event> events = Notes(), wholeEvents = Notes();
    events.insert(events.begin(), c.cut);
    wholeEvents.insert(wholeEvents.begin(), c.whole);
    const std::vector<float> out = cut.Render(16000, 128, events);
    EXPECT_TRUE(Same(Untouched(), out)) << c.name;
    EXPECT_FALSE(Same(Untouched(), whole.Render(16000, 128, wholeEvents))) << c.name << ": the control case";
    EXPECT_EQ(cut.Notified().count(kSoundDocument), 0u) << c.name;
  }
}

// A state as a hostile session file or preset may hold it, restored through the state
// interface: refused, and the instance plays on.
struct hostile_state {
  const char* name;
  std::string text;
  const char* type;
  bool logged;
};

TEST(PluginBounds, HostileStatesAreRefused) {
  // A real sound, other than the default, made larger than 16 MiB by white space.
  std::string large = kvotest::ReadText(kBuild + "/sounds/round-bass.xml");
  ASSERT_NE(large.rfind("</kvosound>"), std::string::npos);
  large.insert(large.rfind("</kvosound>"), std::string(17u << 20, ' '));
  const hostile_state cases[] = {
      {"over 16 MiB", large, LV2_ATOM__String, true},
      {"not a sound", "no markup at all", LV2_ATOM__String, true},
      {"not a string", "<kvosound></kvosound>", LV2_ATOM__Int, false},
  };
  World& w = World::Get();
  const LV2_URID soundKey = w.urids.Map("https://kvo-synth.example.org/lv2/kvo#sound");
  for (const hostile_state& c : cases) {
    Instance instance;
    ASSERT_TRUE(instance.Ok());
    const auto* state =
        static_cast<const LV2_State_Interface*>(lilv_instance_get_extension_data(instance.Raw(), LV2_STATE__interface));
    ASSERT_NE(state, nullptr);
    struct stored {
      LV2_URID key, type;
      const std::string* text;
    } data{soundKey, w.urids.Map(c.type), &c.text};
    auto retrieve = [](LV2_State_Handle h, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags) -> const void* {
      const auto* d = static_cast<const stored*>(h);
      if (key != d->key) return nullptr;
      *size = d->text->size() + 1;
      *type = d->type;
      *flags = LV2_STATE_IS_POD;
      return d->text->c_str();
    };
    EXPECT_NE(state->restore(lilv_instance_get_handle(instance.Raw()), retrieve, &data, 0, nullptr), LV2_STATE_SUCCESS)
        << c.name;
    EXPECT_EQ(!instance.Errors().empty(), c.logged) << c.name;
    instance.Run(64);
    if (c.logged) {
      EXPECT_NE(instance.Notified().count(kMessage), 0u) << c.name;
    }
    EXPECT_TRUE(Same(Untouched(), instance.Render(16000, 128, Notes()))) << c.name;
  }
}

}  // namespace
