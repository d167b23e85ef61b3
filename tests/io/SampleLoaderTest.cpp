// Decoding a sound as the sample terrain, and the spiral its frame rate gives.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>

#include <sndfile.h>
#include <sys/stat.h>

#include "io/SampleLoader.h"
#include "engine/SampleTerrain.h"
#include "tests/io/SoundFixture.h"
#include "engine/Synth.h"

namespace {

class SampleLoaderTest : public ::testing::Test {
 protected:
  // The frames of the published sample.
  std::vector<float> Frames() const {
    const sample_record* r = terrain().View().record;
    return std::vector<float>(r->frames.get(), r->frames.get() + r->length);
  }
  const SampleTerrain& terrain() const { return synth_.Sample(); }

  // Loads path as the synth's terrain, the spiral left as it is.
  status_t Load(const std::string& path) { return LoadSampleTerrain(path.c_str(), 0.0f, synth_, &error_); }

  Synth synth_;
  SoundFolder folder_;
  std::string error_;
};

TEST_F(SampleLoaderTest, DecodingGivesTheRecordAndItsFrameRateUnpublished) {
  const std::string path = folder_.Write("a.wav", {100, -200, 300}, 1, 22050);
  status_t status = B_ERROR;
  decoded_sample decoded = DecodeSample(path, &status);
  EXPECT_EQ(status, B_OK);
  ASSERT_NE(decoded.record, nullptr);
  EXPECT_EQ(decoded.record->length, 3);
  EXPECT_FLOAT_EQ(decoded.record->frames[2], 1.0f);
  EXPECT_EQ(decoded.frameRate, 22050.0f);
  EXPECT_EQ(decoded.error, "");
  EXPECT_EQ(terrain().Length(), 0) << "decoding publishes nothing";
}

TEST_F(SampleLoaderTest, UnreadableFileGivesTheAlertAndChangesNothing) {
  ASSERT_EQ(LoadSampleTerrain(folder_.Write("old.wav", {1000, 2000}).c_str(), 441.0f, synth_), B_OK);
  const sample_record* before = terrain().View().record;
  const float tBefore = terrain().T(), alphaBefore = terrain().Alphap();

  std::ofstream(folder_.Dir() / "junk.aiff") << "FORM....not really";
  for (std::string path : {(folder_.Dir() / "junk.aiff").string(), (folder_.Dir() / "none.wav").string()}) {
    SCOPED_TRACE(path);
    decoded_sample decoded = DecodeSample(path);
    EXPECT_EQ(decoded.record, nullptr);
    EXPECT_EQ(decoded.error, "Could not load sample");
    error_.clear();
    EXPECT_NE(LoadSampleTerrain(path.c_str(), 441.0f, synth_, &error_), B_OK);
    EXPECT_EQ(error_, "Could not load sample");
    EXPECT_EQ(terrain().View().record, before);
    EXPECT_EQ(terrain().Length(), 2);
    EXPECT_EQ(terrain().T(), tBefore);
    EXPECT_EQ(terrain().Alphap(), alphaBefore);
  }
}

TEST_F(SampleLoaderTest, NegativeHalfScalePeakBecomesMinusOne) {
  const std::vector<int16_t> data = {1000, -16384, 8192, 0, -16383, 16383};
  ASSERT_EQ(Load(folder_.Write("half.wav", data)), B_OK);
  std::vector<float> frames = Frames();
  ASSERT_EQ(frames.size(), data.size());
  EXPECT_FLOAT_EQ(frames[1], -1.0f);
  for (size_t i = 0; i < data.size(); ++i) EXPECT_FLOAT_EQ(frames[i], data[i] / 16384.0f) << i;
}

TEST_F(SampleLoaderTest, FloatFilesAboveFullScaleAreNormalised) {
  ASSERT_EQ(Load(folder_.WriteFloat("loud.wav", {0.5f, 4.0f, -2.0f})), B_OK);
  EXPECT_EQ(Frames(), (std::vector<float>{0.125f, 1.0f, -0.5f}));
}

TEST_F(SampleLoaderTest, StereoIsMixedDownBeforeNormalising) {
  // Left and right differ; the terrain holds their mean, scaled to a peak of 1.
  const std::vector<int16_t> lr = {8000, 0, -4000, -12000, 2000, 2000};
  ASSERT_EQ(Load(folder_.Write("stereo.wav", lr, 2)), B_OK);
  std::vector<float> frames = Frames();
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_FLOAT_EQ(frames[0], 0.5f);
  EXPECT_FLOAT_EQ(frames[1], -1.0f);
  EXPECT_FLOAT_EQ(frames[2], 0.25f);
}

TEST_F(SampleLoaderTest, SilentAndEmptyFilesGiveASilentTerrain) {
  Synth& synth = synth_;
  ASSERT_EQ(LoadSampleTerrain(folder_.Write("silent.wav", std::vector<int16_t>(500, 0)).c_str(), 0.0f, synth), B_OK);
  EXPECT_EQ(terrain().Length(), 500);
  for (float v : Frames()) ASSERT_EQ(v, 0.0f) << "a silent file must not turn into NaN";
  EXPECT_EQ(terrain().View().Value(0.2f, 0.1f), 0.0f);

  ASSERT_EQ(LoadSampleTerrain(folder_.Write("empty.wav", {}).c_str(), 440.0f, synth), B_OK);
  EXPECT_EQ(terrain().Length(), 0);
  EXPECT_EQ(synth.Function(), &sampler2rfun);
  for (float x : {0.0f, 0.15f, -2.0f}) EXPECT_EQ(terrain().View().Value(x, 0.1f), 0.0f);
  // With nothing to spread over the disc the frequency keeps the spiral finite.
  EXPECT_FALSE(synth_.Sample().SetSpiral(440.0f, 44100.0f));
  EXPECT_EQ(terrain().T(), 100.0f);
  EXPECT_EQ(terrain().Alphap(), 0.1f);
}

TEST_F(SampleLoaderTest, SampleFrequencySetsTheSpiral) {
  // Ten seconds at 44.1 kHz: at 441 Hz one turn is 100 frames and 4410 turns fill radius 5.
  ASSERT_EQ(Load(folder_.Write("ten.wav", std::vector<int16_t>(441000, 7))), B_OK);
  EXPECT_TRUE(synth_.Sample().SetSpiral(441.0f, 44100.0f));
  EXPECT_FLOAT_EQ(terrain().T(), 100.0f);
  EXPECT_NEAR(terrain().Alphap(), 5.0 * 100.0 / 441000.0, 1e-9);
  EXPECT_NEAR(terrain().Alphap(), 0.001134, 1e-6);

  // Not a positive frequency: nothing changes.
  for (float v : {0.0f, -5.0f, -0.0f, std::numeric_limits<float>::infinity(), std::nanf("")}) {
    SCOPED_TRACE(v);
    EXPECT_FALSE(synth_.Sample().SetSpiral(v, 44100.0f));
    EXPECT_FLOAT_EQ(terrain().T(), 100.0f);
    EXPECT_NEAR(terrain().Alphap(), 0.001134, 1e-6);
  }
  EXPECT_TRUE(synth_.Sample().SetSpiral(220.5f, 44100.0f));
  EXPECT_FLOAT_EQ(terrain().T(), 200.0f);
  // No frame rate (nothing decoded yet): nothing changes.
  EXPECT_FALSE(synth_.Sample().SetSpiral(441.0f, 0.0f));
  EXPECT_FLOAT_EQ(terrain().T(), 200.0f);
}

TEST_F(SampleLoaderTest, FrequencyBeforeAnyLoadChangesNothing) {
  EXPECT_FALSE(synth_.Sample().SetSpiral(440.0f, 44100.0f));
  EXPECT_EQ(terrain().T(), 100.0f);
  EXPECT_EQ(terrain().Alphap(), 0.1f);
}

TEST_F(SampleLoaderTest, OfflineLoadInstallsTheTerrainAndFrequency) {
  Synth& synth = synth_;
  const terrain_function before = synth.Function();

  std::string error;
  EXPECT_NE(LoadSampleTerrain((folder_.Dir() / "none.wav").c_str(), 441.0f, synth, &error), B_OK);
  EXPECT_EQ(error, "Could not load sample");
  EXPECT_EQ(synth.Function(), before);
  EXPECT_EQ(terrain().Length(), 0);

  std::string path = folder_.Write("ten.wav", std::vector<int16_t>(441000, 7));
  ASSERT_EQ(LoadSampleTerrain(path.c_str(), 441.0f, synth, &error), B_OK);
  EXPECT_EQ(synth.Function(), &sampler2rfun);
  EXPECT_EQ(synth.Table().StartFunction(), &sampler2rfun);
  EXPECT_EQ(terrain().Length(), 441000);
  EXPECT_FLOAT_EQ(terrain().T(), 100.0f);
  EXPECT_NEAR(terrain().Alphap(), 0.001134, 1e-6);
}

}  // namespace

// ---- Bounds: what a hostile or careless sample file cannot do.

namespace bounds {

// Sets the 36-bit total-sample count of a FLAC file's STREAMINFO (which follows the
// "fLaC" marker and its block header) to `frames`.
void ClaimFrames(const std::string& path, uint64_t frames) {
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  unsigned char field[5];
  f.seekg(21);
  f.read(reinterpret_cast<char*>(field), 5);
  field[0] = (field[0] & 0xf0) | uint8_t(frames >> 32 & 0x0f);
  for (int i = 1; i < 5; ++i) field[i] = uint8_t(frames >> (8 * (4 - i)));
  f.seekp(21);
  f.write(reinterpret_cast<char*>(field), 5);
}

}  // namespace bounds

TEST_F(SampleLoaderTest, BoundsHoldForHostileFiles) {
  ASSERT_EQ(mkfifo((folder_.Dir() / "fifo.wav").c_str(), 0600), 0);
  std::filesystem::create_directories(folder_.Dir() / "folder.wav");
  // A real FLAC of 1000 frames whose header claims 2^36 - 1.
  std::vector<int16_t> data(1000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = int16_t(i % 200) - 100;
  const std::string lying = folder_.Write("lying.flac", data, 1, 44100, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
  ASSERT_FALSE(lying.empty());
  bounds::ClaimFrames(lying, (uint64_t(1) << 36) - 1);
  {
    SF_INFO info{};
    SNDFILE* f = sf_open(lying.c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(info.frames, (int64_t(1) << 36) - 1) << "the header does not lie as the test means";
    sf_close(f);
  }
  // Silence compresses to almost nothing: a small file of one frame past the cap.
  const std::string tooLong = folder_.Write("long.flac", std::vector<int16_t>(size_t(kMaxSampleFrames) + 1), 1, 44100,
                                            SF_FORMAT_FLAC | SF_FORMAT_PCM_16);

  struct Case {
    std::string path;
    status_t status;    // B_OK: loaded
    const char* alert;  // the alert's text begins with this
    int32_t frames;     // the record's length once loaded
  } cases[] = {
      {(folder_.Dir() / "fifo.wav").string(), B_NOT_ALLOWED, "Could not load sample: ", 0},
      {"/dev/zero", B_NOT_ALLOWED, "Could not load sample: /dev/zero: not a regular file", 0},
      {(folder_.Dir() / "folder.wav").string(), B_NOT_ALLOWED, "Could not load sample: ", 0},
      {tooLong, kSampleTooLongStatus, kSampleTooLongAlert, 0},
      {lying, B_OK, "", 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    synth_.Sample().Publish(nullptr);
    // A FIFO without a writer would block an open for ever; the loader must not.
    error_.clear();
    EXPECT_EQ(Load(c.path), c.status);
    if (c.status == B_OK) {
      EXPECT_EQ(terrain().Length(), c.frames);
      EXPECT_EQ(Frames()[0], -1.0f);  // normalised over the frames really there
    } else {
      EXPECT_EQ(error_.rfind(c.alert, 0), 0u) << error_;
      EXPECT_EQ(terrain().Length(), 0);
    }
  }
  EXPECT_NE(std::string(kSampleTooLongAlert).find("33554432"), std::string::npos);
}
