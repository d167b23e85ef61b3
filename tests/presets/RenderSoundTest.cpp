// kvo-render's sound options: every shipped sound renders to a non-silent, finite,
// unclipped WAV; the controller and velocity sounds answer their controls; the
// terrain options and their errors.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <string>
#include <vector>

#include "AppDirectory.h"
#include "PresetFixture.h"
#include "RenderCommand.h"

namespace {

// Runs the render command inside the test process on short event lists and judges the WAV it
// leaves. A test hands its options to Render, which writes the events into a temporary application
// directory and returns the exit status; ReadWav then loads the output and Measure reduces it to
// length, level, peak and a finite flag. Renders within a test share one output path, so each
// result has to be read before the next render replaces it.
struct measure {
  size_t frames = 0;
  double rms = 0, peak = 0;
  bool finite = true;
};

// The finite flag is needed beside the peak: std::max keeps the old peak when compared with a NaN,
// so the peak alone would hide one. For the samples 0.3 and -0.4 the sum is 0.25, giving an RMS of
// about 0.354 and a peak of 0.4.
measure Measure(const std::vector<float>& s) {
  measure m;
  m.frames = s.size();
  double sum = 0;
  for (float v : s) {
    if (!std::isfinite(v)) m.finite = false;
    sum += double(v) * v;
    m.peak = std::max(m.peak, double(std::fabs(v)));
  }
  // An empty vector gives 0 instead of 0/0, so a WAV that could not be read fails the lower level
  // bounds.
  m.rms = s.empty() ? 0 : std::sqrt(sum / double(s.size()));
  return m;
}

std::vector<float> ReadWav(const std::string& path) {
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (!f) return {};
  // Room for one float per frame, while sf_readf_float writes one per channel and frame: the WAV
  // must be mono.
  std::vector<float> samples(size_t(info.frames));
  sf_readf_float(f, samples.data(), info.frames);
  sf_close(f);
  return samples;
}

class RenderSoundTest : public ::testing::Test {
 protected:
  // Set for each test, as app_ is a new directory every time; TearDown withdraws the path before
  // app_'s destructor removes the directory.
  void SetUp() override { set_app_directory(app_.Path().c_str()); }
  void TearDown() override { set_app_directory(nullptr); }

  int Render(std::vector<std::string> args, const std::string& events) {
    const std::string eventPath = app_.In("events.txt");
    WriteText(eventPath, events);
    std::vector<std::string> all = {"kvo-render", "--events", eventPath, "--seconds", "3", "-o", Out()};
    all.insert(all.end(), args.begin(), args.end());
    // argv borrows the character pointers of the strings in all, so all must be complete before
    // this loop and outlive the call.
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
    // Three seconds at 44100 Hz, 132300 frames: the length follows --seconds, not the last event.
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
  // Each pair differs in one control only: the wheel row keeps velocity 100 and adds controller 1
  // at 127, the others go from velocity 20 to 127 on the same note.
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
    // A factor of 1.5 in RMS is about 3.5 dB.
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
  // The level checks come first because a silent or unreadable render would also differ from the
  // others and pass the inequalities below.
  EXPECT_GT(Measure(compiled).rms, 0.01);
  EXPECT_GT(Measure(sampled).rms, 0.01);
  EXPECT_NE(compiled, own);
  EXPECT_NE(sampled, own);
  EXPECT_NE(sampled, compiled);
}

TEST_F(RenderSoundTest, ASoundThatCannotBeAppliedFailsTheRender) {
  // This one has no function at all, while the next has a valid function and a controller number
  // above MIDI's 127.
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
    // The directory starts without an output file, so finding one here means that a failed render
    // wrote it.
    EXPECT_FALSE(fs::exists(Out()));
  }
}

}  // namespace
