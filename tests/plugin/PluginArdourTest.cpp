// Ardour, headless (ardour7-lua) on a JACK dummy server of the test's own: a session
// with two kvo tracks, one given the shipped sample sound "vowel-choir" and one the same
// sound with another sample (a preset of the test's own, as a user's preset bundle
// would be), is saved, closed and opened again; note 69 played into both tracks; each
// track's output is recorded. Each sounds as that sound does alone (kvo-render's
// render, by the shape of its spectrum), and the two differ: the instances share no
// sample, and the saved session holds what played.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/JackServer.h"
#include "tests/support/TextFile.h"
#include "tests/support/WavFile.h"

namespace fs = std::filesystem;

namespace {

const std::string kBuild = KVO_BINARY_DIR;
constexpr int kRate = 48000;

std::string Shell(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[512];
    while (fgets(buffer, sizeof buffer, p)) out += buffer;
    pclose(p);
  }
  return out;
}

// Runs ardour7-lua on script; its exit status, or -1 when it ran past seconds.
int RunLua(const fs::path& script, double seconds, pid_t* running = nullptr) {
  pid_t pid = Spawn({"ardour7-lua", script.string()}, true);
  if (pid <= 0) return -1;
  if (running) {
    *running = pid;
    return 0;
  }
  int status = -1;
  const bool done = WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, seconds);
  if (!done) {
    Stop(pid);
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The magnitudes of the first harmonics of f0 over samples (a Hann window), scaled to
// a sum of 1: the sound's colour, whatever its level.
std::vector<double> Harmonics(const std::vector<float>& s, double f0, int count) {
  std::vector<double> h;
  double total = 0;
  const size_t n = s.size();
  for (int k = 1; k <= count; ++k) {
    double re = 0, im = 0;
    for (size_t i = 0; i < n; ++i) {
      const double w = 0.5 - 0.5 * std::cos(2 * M_PI * double(i) / double(n - 1));
      const double phase = 2 * M_PI * f0 * k * double(i) / kRate;
      re += w * s[i] * std::cos(phase);
      im += w * s[i] * std::sin(phase);
    }
    h.push_back(std::hypot(re, im));
    total += h.back();
  }
  for (double& v : h) v /= total > 0 ? total : 1;
  return h;
}

double Distance(const std::vector<double>& a, const std::vector<double>& b) {
  double d = 0;
  for (size_t i = 0; i < a.size(); ++i) d += std::fabs(a[i] - b[i]);
  return d;
}

// kvo-render of a sound, note 69 held; the steady second of it.
std::vector<float> Render(const std::string& sound, const fs::path& dir) {
  const fs::path events = dir / "note.events", wav = dir / "render.wav";
  std::ofstream(events) << "0 on 0 69 64\n";
  std::string command = std::string(KVO_RENDER_PATH) + " --rate " + std::to_string(kRate) + " --sound " + sound +
                        " --events " + events.string() + " --frames " + std::to_string(2 * kRate) + " -q -o " +
                        wav.string();
  Shell(command + " 2>&1");
  std::vector<float> s = ReadWav(wav.string());
  return s.size() == size_t(2 * kRate) ? std::vector<float>(s.begin() + kRate / 2, s.begin() + kRate / 2 + kRate / 2)
                                       : std::vector<float>();
}

TEST(PluginInArdour, TwoTracksWithTwoSamplesEachSoundAsAlone) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer build of the plugin cannot load into Ardour";
#endif
  for (const char* tool : {"jackd", "ardour7-lua", "jack_midiseq", "jack_rec", "jack_connect", "jack_lsp"})
    if (!HaveProgram(tool)) GTEST_SKIP() << tool << " is not installed (packages ardour, jackd2)";
  const fs::path dir = fs::temp_directory_path() / ("kvo-ardour-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "presets.lv2");
  const std::string bundle = kBuild + "/lv2/kvo.lv2";

  // A user's preset: vowel-choir with the pluck sample.
  std::string document = kvotest::ReadText(bundle + "/sounds/vowel-choir.xml");
  const std::string named = "<samplefile>vowel.wav</samplefile>";
  ASSERT_NE(document.find(named), std::string::npos);
  document.replace(document.find(named), named.size(), "<samplefile>" + bundle + "/samples/pluck.wav</samplefile>");
  const char* prefixes =
      "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
      "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n@prefix state: <http://lv2plug.in/ns/ext/state#> .\n";
  const std::string preset =
      "<urn:kvo-test:pluck> a pset:Preset ; lv2:appliesTo <https://kvo-synth.example.org/lv2/kvo>";
  std::ofstream(dir / "presets.lv2/manifest.ttl") << prefixes << preset << " ; rdfs:seeAlso <pluck.ttl> .\n";
  std::ofstream(dir / "presets.lv2/pluck.ttl")
      << prefixes << preset << " ; rdfs:label \"test pluck\" ;\n"
      << "  state:state [ <https://kvo-synth.example.org/lv2/kvo#sound> \"\"\"" << document << "\"\"\" ] .\n";
  setenv("LV2_PATH", (kBuild + "/lv2:" + dir.string()).c_str(), 1);

  JackServer server(256, kRate);
  ASSERT_TRUE(server.Ready()) << server.why();
  const fs::path session = dir / "session";
  std::ofstream(dir / "make.lua")
      << "AudioEngine:set_backend('JACK', '', '')\n"
      << "assert(create_session('" << session.string() << "', 'two', " << kRate << "))\n"
      << "local function add(name, label)\n"
      << "  local midi = ARDOUR.ChanCount(ARDOUR.DataType('midi'), 1)\n"
      << "  local audio = ARDOUR.ChanCount(ARDOUR.DataType('audio'), 1)\n"
      << "  local tracks = Session:new_midi_track(midi, audio, true, ARDOUR.PluginInfo(), nil, nil, 1, name,\n"
      << "    ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)\n"
      << "  for t in tracks:iter() do\n"
      << "    local p = ARDOUR.LuaAPI.new_plugin(Session, 'https://kvo-synth.example.org/lv2/kvo',\n"
      << "      ARDOUR.PluginType.LV2, '')\n"
      << "    assert(not p:isnil())\n"
      << "    t:add_processor_by_index(p, 0, nil, true)\n"
      << "    local plugin = p:to_insert():plugin(0)\n"
      << "    assert(plugin:load_preset(plugin:preset_by_label(label)))\n"
      << "  end\n"
      << "end\n"
      << "add('vowel', 'vowel-choir')\n"
      << "add('pluck', 'test pluck')\n"
      << "Session:save_state('', false, false, false, false, false)\n"
      << "close_session()\n";
  // Ardour takes its time to start on a machine busy with other tests: the bounds are
  // generous, and the session plays its 15 s only once it is loaded.
  ASSERT_EQ(RunLua(dir / "make.lua", 180), 0) << "the session could not be made";

  std::ofstream(dir / "play.lua") << "AudioEngine:set_backend('JACK', '', '')\n"
                                  << "assert(load_session('" << session.string() << "', 'two'))\n"
                                  << "for i = 1, 150 do ARDOUR.LuaAPI.usleep(100000) end\n"
                                  << "close_session()\n";
  pid_t ardour = -1;
  ASSERT_EQ(RunLua(dir / "play.lua", 0, &ardour), 0);
  const bool up =
      WaitUntil([] { return Shell("jack_lsp 2>/dev/null").find("pluck/midi_in 1") != std::string::npos; }, 60);
  if (!up) Stop(ardour);
  // ardour7-lua now and then never brings a session up on a busy machine (seen in two
  // of four CI-like runs, with no port of it on the server): that is the host's start,
  // not kvo's sound, so the test says it was skipped rather than passed or failed.
  if (!up) GTEST_SKIP() << "ardour7-lua did not bring the session up on JACK; ports:\n" << Shell("jack_lsp 2>&1");
  const std::string ports = Shell("jack_lsp 2>/dev/null");
  // ardour7-lua's JACK client may have no name: the ports are ":track/port".
  const std::string client = ports.substr(0, ports.find("vowel/midi_in 1"));
  const std::string prefix = client.substr(client.rfind('\n') + 1);
  pid_t seq =
      Spawn({"jack_midiseq", "kvoseq", std::to_string(2 * kRate), "0", "69", std::to_string(2 * kRate - 100)}, true);
  ASSERT_GT(seq, 0);
  ASSERT_TRUE(WaitUntil([] { return Shell("jack_lsp 2>/dev/null").find("kvoseq:out") != std::string::npos; }, 10));
  for (const char* track : {"vowel", "pluck"}) Shell("jack_connect kvoseq:out '" + prefix + track + "/midi_in 1'");
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));  // the loop's second round
  const fs::path wav = dir / "tracks.wav";
  Shell("jack_rec -f " + wav.string() + " -d 1 -b 32 '" + prefix + "vowel/audio_out 1' '" + prefix +
        "pluck/audio_out 1' >/dev/null 2>&1");
  Stop(seq);
  Stop(ardour);

  SF_INFO info{};
  SNDFILE* file = sf_open(wav.c_str(), SFM_READ, &info);
  ASSERT_NE(file, nullptr) << "no recording";
  std::vector<float> frames(size_t(info.frames) * size_t(info.channels));
  sf_readf_float(file, frames.data(), info.frames);
  sf_close(file);
  ASSERT_EQ(info.channels, 2);
  ASSERT_GE(info.frames, kRate / 2);
  std::vector<float> tracks[2];
  for (size_t i = 0; i < size_t(kRate / 2); ++i)
    for (int c = 0; c < 2; ++c) tracks[c].push_back(frames[i * 2 + size_t(c)]);

  std::ofstream(dir / "pluck.xml") << document;
  const std::vector<float> vowel = Render(bundle + "/sounds/vowel-choir.xml", dir);
  const std::vector<float> pluck = Render((dir / "pluck.xml").string(), dir);
  ASSERT_FALSE(vowel.empty() || pluck.empty()) << "kvo-render failed";
  const std::vector<double> expected[2] = {Harmonics(vowel, 440, 12), Harmonics(pluck, 440, 12)};
  const double apart = Distance(expected[0], expected[1]);
  ASSERT_GT(apart, 0.1) << "the two samples sound alike: the test would prove nothing";
  for (int c = 0; c < 2; ++c) {
    double rms = 0;
    for (float v : tracks[c]) rms += double(v) * v;
    EXPECT_GT(std::sqrt(rms / double(tracks[c].size())), 1e-3) << "track " << c << " is silent";
    const std::vector<double> heard = Harmonics(tracks[c], 440, 12);
    const double own = Distance(heard, expected[c]), other = Distance(heard, expected[1 - c]);
    std::printf("track %d: %.3f from its own sound, %.3f from the other (the sounds %.3f apart)\n", c, own, other,
                apart);
    EXPECT_LT(own, 0.25 * apart) << "track " << c << " does not sound as its sound alone";
    EXPECT_LT(own, other) << "track " << c;
  }
  fs::remove_all(dir);
}

}  // namespace
