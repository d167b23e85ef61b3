// The spiral lookup of sampler2rfun and the publication of sample records.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/SampleTerrain.h"

namespace {

// Checks sampler2rfun against samples published through process-wide state: PublishSample sets
// sample and samplelength, while T and alphap shape the spiral. SetUp therefore resets all of
// these before each test, and TearDown withdraws the sample so that no record outlives its test.
class SampleTerrainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PublishSample(nullptr);
    T = 100.0f;
    alphap = 0.1f;
  }
  void TearDown() override { PublishSample(nullptr); }

  // Frames (i/100)^2: curved, so reading one frame differs from averaging two.
  static void PublishSquares(int32_t length) {
    std::unique_ptr<sample_record> r = sample_record::Create(length);
    // A failed ASSERT leaves only this helper; the calling test carries on.
    ASSERT_TRUE(r);
    for (int32_t i = 0; i < length; ++i) r->frames[i] = float(i) * float(i) / 10000.0f;
    PublishSample(std::move(r));
  }
};

TEST_F(SampleTerrainTest, NoSampleIsSilent) {
  EXPECT_EQ(samplelength, 0);
  EXPECT_EQ(sample.load()->length, 0);
  for (float x : {0.0f, 0.15f, -3.0f, 1e6f}) EXPECT_EQ(sampler2rfun(x, 0.5f), 0.0f);
}

TEST_F(SampleTerrainTest, StartSpiralReadsTheTurnsItCrosses) {
  PublishSquares(1000);
  EXPECT_EQ(samplelength, 1000);
  struct Case {
    float x, y, expected;
    const char* what;
  };
  // With alphap 0.1 and T 100, radius 0.15 is 1.5 turns, or frame 150 where the angle is half a
  // turn. At angle 0 the same radius lies between frames 100 and 200: (1 + 4) / 2 = 2.5, not the
  // 2.25 of frame 150.
  const Case cases[] = {
      {-0.15f, 0.0f, 2.25f, "on the spiral at half a turn: frame 150"},
      {0.15f, 0.0f, 2.5f, "halfway between turns 1 and 2: mean of frames 100 and 200"},
      {0.0f, 0.0f, 0.0f, "origin: frame 0"},
      {0.0f, 0.125f, 1.5625f, "on the spiral a quarter turn into turn 1: frame 125"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_NEAR(sampler2rfun(c.x, c.y), c.expected, 2e-3);
  }
}

TEST_F(SampleTerrainTest, PointsBeyondTheSampleClampToItsEnds) {
  std::unique_ptr<sample_record> r = sample_record::Create(300);
  for (int32_t i = 0; i < 300; ++i) r->frames[i] = i < 150 ? -0.25f : 0.75f;
  PublishSample(std::move(r));
  // At 1e15 the frame position is about 1e18, far outside int32_t, yet the last frame must still
  // be read.
  for (float x : {50.0f, -1e4f, 1e15f}) EXPECT_FLOAT_EQ(sampler2rfun(x, x * 0.3f), 0.75f) << x;
  EXPECT_FLOAT_EQ(sampler2rfun(1e-7f, 0.0f), -0.25f);
  // Turns that run backwards clamp to the first frame rather than reading before it.
  T = -1e9f;
  EXPECT_FLOAT_EQ(sampler2rfun(0.3f, 0.2f), -0.25f);
}

TEST_F(SampleTerrainTest, RecordsArePublishedWholeAndFreedWhenReplaced) {
  const int32_t before = CountLiveSampleRecords();
  PublishSquares(10);
  const sample_record* first = sample.load();
  EXPECT_EQ(CountLiveSampleRecords(), before + 1);
  PublishSquares(20);
  // Only addresses are compared, as first is already freed; they differ because the new record is
  // created before the old one is replaced.
  EXPECT_NE(sample.load(), first);
  EXPECT_EQ(sample.load()->length, 20);
  EXPECT_EQ(samplelength, 20);
  EXPECT_EQ(CountLiveSampleRecords(), before + 1) << "the replaced record was not freed";
  PublishSample(nullptr);
  EXPECT_EQ(samplelength, 0);
  EXPECT_EQ(CountLiveSampleRecords(), before);
}

}  // namespace
