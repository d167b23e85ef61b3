// kvo-render's sound options: every shipped sound renders to a non-silent, finite,
// unclipped WAV; the pitched ones sound their key and start without a click; the
// controller and velocity sounds answer their controls; the terrain options and their
// errors.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tests/support/WavFile.h"
#include "sys/Folders.h"
#include "tests/presets/PresetFixture.h"
#include "render/RenderCommand.h"

namespace {

struct measure {
  size_t frames = 0;
  double rms = 0, peak = 0;
  bool finite = true;
};

measure Measure(const std::vector<float>& s) {
  measure m;
  m.frames = s.size();
  double sum = 0;
  for (float v : s) {
    if (!std::isfinite(v)) m.finite = false;
    sum += double(v) * v;
    m.peak = std::max(m.peak, double(std::fabs(v)));
  }
  m.rms = s.empty() ? 0 : std::sqrt(sum / double(s.size()));
  return m;
}

class RenderSoundTest : public ::testing::Test {
 protected:
  void SetUp() override { SetAppDirectory(app_.Path()); }
  void TearDown() override { SetAppDirectory(""); }

  int Render(std::vector<std::string> args, const std::string& events) {
    const std::string eventPath = app_.In("events.txt");
    WriteText(eventPath, events);
    std::vector<std::string> all = {"kvo-render", "--events", eventPath, "--seconds", "3", "-o", Out()};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<const char*> argv;
    for (const std::string& a : all) argv.push_back(a.c_str());
    return RunRenderCommand(int(argv.size()), argv.data());
  }
  std::string Out() const { return app_.In("out.wav"); }

  TempAppDir app_;
};

// A chord of four notes at different velocities, the modulation wheel moving, released.
const char kChord[] =
    "0 on 0 48 100\n0 on 0 60 70\n0 on 0 64 90\n0 on 0 67 120\n"
    "22050 cc 0 1 64\n44100 cc 0 1 127\n88200 off 0 48 0\n88200 off 0 60 0\n88200 off 0 64 0\n88200 off 0 67 0\n";

TEST_F(RenderSoundTest, EveryShippedSoundSoundsWithoutClipping) {
  for (const std::string& file : ShippedDocuments("sounds")) {
    SCOPED_TRACE(file);
    ASSERT_EQ(Render({"--sound", file}, kChord), 0);
    const measure m = Measure(ReadWav(Out()));
    EXPECT_EQ(m.frames, 3u * 44100u);
    EXPECT_TRUE(m.finite);
    EXPECT_GT(m.rms, 0.01) << "rms " << m.rms;
    EXPECT_LT(m.rms, 0.35) << "rms " << m.rms;
    EXPECT_LT(m.peak, 0.95) << "peak " << m.peak;
  }
}

TEST_F(RenderSoundTest, WheelAndVelocitySoundsAnswerTheirControls) {
  const std::string resources = SourceResources() + "/sounds/";
  struct row {
    const char* sound;
    const char* quiet;  // the events with the control low ...
    const char* loud;   // ... and high
  };
  const row rows[] = {
      {"wheel-brightness.xml", "0 on 0 60 100\n", "0 cc 0 1 127\n0 on 0 60 100\n"},
      {"velocity-pluck.xml", "0 on 0 60 20\n", "0 on 0 60 127\n"},
      {"velocity-bass.xml", "0 on 0 36 20\n", "0 on 0 36 127\n"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.sound);
    ASSERT_EQ(Render({"--sound", resources + r.sound}, r.quiet), 0);
    const measure quiet = Measure(ReadWav(Out()));
    ASSERT_EQ(Render({"--sound", resources + r.sound}, r.loud), 0);
    const measure loud = Measure(ReadWav(Out()));
    EXPECT_GT(loud.rms, 1.5 * quiet.rms) << quiet.rms << " vs " << loud.rms;
  }
}

TEST_F(RenderSoundTest, TerrainOptionsReplaceTheSoundsTerrain) {
  const std::string sound = SourceResources() + "/sounds/default.xml";
  ASSERT_EQ(Render({"--sound", sound}, "0 on 0 60 100\n"), 0);
  const std::vector<float> own = ReadWav(Out());
  ASSERT_EQ(Render({"--sound", sound, "--expression", "0.5*sin(3*x+y)"}, "0 on 0 60 100\n"), 0);
  const std::vector<float> compiled = ReadWav(Out());
  ASSERT_EQ(Render({"--sound", sound, "--sample", app_.In("samples/bell.wav"), "--sample-frequency", "440"},
                   "0 on 0 60 100\n"),
            0);
  const std::vector<float> sampled = ReadWav(Out());
  EXPECT_GT(Measure(compiled).rms, 0.01);
  EXPECT_GT(Measure(sampled).rms, 0.01);
  EXPECT_NE(compiled, own);
  EXPECT_NE(sampled, own);
  EXPECT_NE(sampled, compiled);
}

TEST_F(RenderSoundTest, ASoundThatCannotBeAppliedFailsTheRender) {
  WriteText(app_.In("sounds/bad.xml"), "<kvosound><dcxdt><env>1</env></dcxdt></kvosound>");
  WriteText(app_.In("sounds/badcc.xml"),
            "<kvosound><kvofunction><expression>sin(x)</expression></kvofunction><ax><ctlnum>200</ctlnum></ax>"
            "</kvosound>");
  const std::vector<std::vector<std::string>> cases = {
      {"--sound", app_.In("sounds/missing.xml")},
      {"--sound", app_.In("sounds/bad.xml")},
      {"--sound", app_.In("sounds/badcc.xml")},
      {"--expression", "x+"},
      {"--expression", "system(0)"},
      {"--sample", app_.In("samples/none.wav")},
      {"--expression", "x", "--sample", app_.In("samples/bell.wav")},
      {"--sample", app_.In("samples/bell.wav"), "--sample-frequency", "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c[0] + " " + c[1]);
    EXPECT_EQ(Render(c, "0 on 0 60 100\n"), 2);
    EXPECT_FALSE(fs::exists(Out()));
  }
}

// The fundamental of s[begin, begin + length) by the normalised autocorrelation: the
// shortest lag whose peak comes within 0.9 of the best peak between 50 Hz and 2 kHz
// (so the period itself, not a multiple of it and not a strong partial), refined by a
// parabola through the peak. 0 when nothing repeats.
double Fundamental(const std::vector<float>& s, size_t begin, size_t length, double rate) {
  const size_t minLag = size_t(rate / 2000), maxLag = size_t(rate / 50) + 2;
  if (begin + length + maxLag + 1 > s.size()) return 0;
  std::vector<double> nsdf(maxLag + 2, 0.0);
  for (size_t lag = minLag; lag <= maxLag + 1; ++lag) {
    double r = 0, m = 0;
    for (size_t i = begin; i < begin + length; ++i) {
      r += double(s[i]) * s[i + lag];
      m += double(s[i]) * s[i] + double(s[i + lag]) * s[i + lag];
    }
    nsdf[lag] = m > 0 ? 2 * r / m : 0;
  }
  // The peaks after the function first falls below zero (the lobe around lag 0).
  std::vector<size_t> peaks;
  size_t lag = minLag;
  while (lag <= maxLag && nsdf[lag] > 0) ++lag;
  for (; lag <= maxLag; ++lag)
    if (nsdf[lag] > 0 && nsdf[lag] >= nsdf[lag - 1] && nsdf[lag] > nsdf[lag + 1]) peaks.push_back(lag);
  double best = 0;
  for (size_t p : peaks) best = std::max(best, nsdf[p]);
  if (best < 0.5) return 0;
  for (size_t p : peaks) {
    if (nsdf[p] < 0.9 * best) continue;
    const double a = nsdf[p - 1], b = nsdf[p], c = nsdf[p + 1];
    const double bend = a - 2 * b + c;
    return rate / (double(p) + (bend != 0 ? 0.5 * (a - c) / bend : 0.0));
  }
  return 0;
}

// The largest step from one sample to the next in s[begin, end), the step from the
// sample before begin included.
double LargestStep(const std::vector<float>& s, size_t begin, size_t end) {
  double step = 0, previous = begin > 0 ? s[begin - 1] : 0.0;
  for (size_t i = begin; i < end && i < s.size(); ++i) {
    step = std::max(step, std::fabs(double(s[i]) - previous));
    previous = s[i];
  }
  return step;
}

TEST(PitchMeasureTest, FindsThePeriodNotAPartialOrAMultiple) {
  const double rate = 44100;
  auto tone = [&](double f0, double second, double third) {
    std::vector<float> s(22050);
    for (size_t i = 0; i < s.size(); ++i) {
      const double t = double(i) / rate;
      s[i] = float(0.3 * std::sin(2 * M_PI * f0 * t) + second * std::sin(4 * M_PI * f0 * t) +
                   third * std::sin(6 * M_PI * f0 * t + 1));
    }
    return s;
  };
  EXPECT_NEAR(Fundamental(tone(440, 0, 0), 2000, 8820, rate), 440, 0.5);
  // A weak fundamental under a strong second partial is still the fundamental.
  EXPECT_NEAR(Fundamental(tone(220, 0.6, 0.2), 2000, 8820, rate), 220, 0.5);
  EXPECT_NEAR(Fundamental(tone(880, 0.1, 0.1), 2000, 8820, rate), 880, 1.0);
  EXPECT_EQ(Fundamental(std::vector<float>(22050, 0.0f), 2000, 8820, rate), 0);
}

// Every shipped sound, pitched or not: a sound added to sounds/ must be entered here.
struct shipped_sound {
  const char* file;
  bool pitched;  // sounds its key; false: no single pitch by design
};
const shipped_sound kShippedSounds[] = {
    {"dark-drift.xml", true},
    {"default.xml", true},
    {"drawbar-organ.xml", true},
    {"glass-bell.xml", true},
    {"glass-pad.xml", true},
    {"round-bass.xml", true},
    {"spiral-pluck.xml", true},
    {"tide-drone.xml", true},
    // Its partials stand at 1 and 2.76 times the key's frequency, as a struck tube's
    // do: the ear hears a strike tone that no period of the waveform has.
    {"tubular-bell.xml", false},
    {"velocity-bass.xml", true},
    {"velocity-pluck.xml", true},
    {"vowel-choir.xml", true},
    {"wheel-brightness.xml", true},
    {"wheel-morph.xml", true},
};

TEST_F(RenderSoundTest, PitchedSoundsSoundTheirKeyAndStartWithoutAClick) {
  std::vector<std::string> listed;
  for (const shipped_sound& s : kShippedSounds) listed.push_back(s.file);
  std::vector<std::string> shipped;
  for (const std::string& path : ShippedDocuments("sounds")) shipped.push_back(fs::path(path).filename().string());
  std::sort(shipped.begin(), shipped.end());
  ASSERT_EQ(shipped, listed) << "every shipped sound is entered in kShippedSounds, pitched or not";

  const double rate = 44100;
  const size_t noteOn = 4410;  // 0.1 s of silence first, so the step into the note counts
  for (const shipped_sound& s : kShippedSounds) {
    if (!s.pitched) continue;
    SCOPED_TRACE(s.file);
    ASSERT_EQ(Render({"--sound", SourceResources() + "/sounds/" + s.file, "--seconds", "1"}, "4410 on 0 69 100\n"), 0);
    const std::vector<float> out = ReadWav(Out());
    ASSERT_EQ(out.size(), size_t(rate));
    // After the attack, at two places, in case a sound drifts into tune.
    for (double at : {0.3, 0.6}) {
      const double f = Fundamental(out, size_t(at * rate), 8820, rate);
      EXPECT_NEAR(f, 440.0, 4.4) << "at " << at << " s";
    }
    const double peak = Measure(out).peak;
    const double step = LargestStep(out, noteOn, noteOn + size_t(0.005 * rate));
    EXPECT_LE(step, peak / 4) << "the first 5 ms step by " << step << ", the peak is " << peak;
  }
}

}  // namespace
