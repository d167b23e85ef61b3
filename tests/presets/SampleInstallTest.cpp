// Installing a decoded sample: what it publishes, the decoder's alert, the name a
// sample goes by, and the spiral at its frame rate. The decoder here makes records
// from the file names it is given, so what is tested is the installer alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/SampleTerrain.h"
#include "presets/SampleInstall.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

class SampleInstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // 441000 frames at 44.1 kHz for any path, except "bad" ones, which fail.
    installer_.SetDecoder([this](const std::string& path) {
      asked_.push_back(path);
      decoded_sample d;
      if (fs::path(path).filename().string().rfind("bad", 0) == 0) {
        d.error = "Could not load sample: " + path + ": not a regular file";
        return d;
      }
      d.record = sample_record::Create(441000);
      d.frameRate = 44100.0f;
      return d;
    });
  }

  std::string Touch(const std::string& leaf) {
    fs::create_directories(fs::path(dir_ / leaf).parent_path());
    dir_.Write(leaf, "x");
    return dir_ / leaf;
  }

  TempDir dir_;
  SampleTerrain terrain_;
  SampleInstaller installer_{terrain_};
  std::vector<std::string> asked_;
};

TEST_F(SampleInstallTest, LoadPublishesTheSampleThenTheFrequencySetsTheSpiral) {
  const std::string path = Touch("a.wav");
  const sample_load load = installer_.LoadSample(path.c_str(), "");
  ASSERT_TRUE(load.loaded);
  EXPECT_EQ(load.name, fs::canonical(path).string());
  EXPECT_EQ(load.error, "");
  EXPECT_EQ(terrain_.Length(), 441000);
  EXPECT_EQ(installer_.FrameRate(), 44100.0f);
  // The decoder is asked with the path resolved.
  EXPECT_EQ(asked_, std::vector<std::string>{fs::canonical(path).string()});

  EXPECT_TRUE(installer_.SetSampleFrequency(441.0f));
  EXPECT_FLOAT_EQ(terrain_.T(), 100.0f);
  EXPECT_NEAR(terrain_.Alphap(), 5.0 * 100.0 / 441000.0, 1e-9);
}

TEST_F(SampleInstallTest, AFailedDecodeGivesItsTextAndChangesNothing) {
  ASSERT_TRUE(installer_.LoadSample(Touch("old.wav").c_str(), "").loaded);
  const sample_record* before = terrain_.View().record;
  const std::string bad = Touch("bad.wav");

  const sample_load failed = installer_.LoadSample(bad.c_str(), "");
  EXPECT_FALSE(failed.loaded);
  EXPECT_EQ(failed.error, "Could not load sample: " + fs::canonical(bad).string() + ": not a regular file");
  EXPECT_EQ(failed.name, "");
  EXPECT_EQ(terrain_.View().record, before);
  EXPECT_EQ(installer_.FrameRate(), 44100.0f);

  // Without a decoder nothing loads, with the plain alert.
  SampleInstaller none(terrain_);
  const sample_load undecoded = none.LoadSample(Touch("c.wav").c_str(), "");
  EXPECT_FALSE(undecoded.loaded);
  EXPECT_EQ(undecoded.error, "Could not load sample");
  EXPECT_EQ(terrain_.View().record, before);
  EXPECT_FALSE(none.SetSampleFrequency(440.0f)) << "no frame rate before a load";
  EXPECT_FLOAT_EQ(terrain_.T(), 100.0f);
}

TEST_F(SampleInstallTest, SampleNameIsTheLeafInsideSamplesElseTheFullPath) {
  const fs::path app = fs::path(dir_.Path()) / "app";
  const std::string inside = Touch("app/samples/pluck.wav");
  const std::string nested = Touch("app/samples/more/bell.wav");
  const std::string outside = Touch("elsewhere/drum.wav");
  fs::create_symlink(outside, app / "samples" / "link.wav");
  struct Case {
    std::string path;
    std::string name;
  };
  const Case cases[] = {
      {inside, "pluck.wav"},
      {(app / "samples" / "." / "pluck.wav").string(), "pluck.wav"},
      {nested, fs::canonical(nested).string()},
      {outside, fs::canonical(outside).string()},
      // An entry is opened with its links followed: the sound lives elsewhere.
      {(app / "samples" / "link.wav").string(), fs::canonical(outside).string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const sample_load load = installer_.LoadSample(c.path.c_str(), app.string());
    ASSERT_TRUE(load.loaded);
    EXPECT_EQ(load.name, c.name);
  }
}

}  // namespace
