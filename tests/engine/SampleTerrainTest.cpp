// The spiral lookup of the sample terrain, the publication of sample records, and the
// terrain's belonging to one synth.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/SampleTerrain.h"
#include "engine/Synth.h"

namespace {

class SampleTerrainTest : public ::testing::Test {
 protected:
  // Frames (i/100)^2: curved, so reading one frame differs from averaging two.
  void PublishSquares(int32_t length) {
    std::unique_ptr<sample_record> r = sample_record::Create(length);
    ASSERT_TRUE(r);
    for (int32_t i = 0; i < length; ++i) r->frames[i] = float(i) * float(i) / 10000.0f;
    terrain_.Publish(std::move(r));
  }
  float sampler2rfun(float x, float y) const { return terrain_.View().Value(x, y); }

  SampleTerrain terrain_;
};

TEST_F(SampleTerrainTest, NoSampleIsSilent) {
  EXPECT_EQ(terrain_.Length(), 0);
  EXPECT_EQ(terrain_.View().record->length, 0);
  EXPECT_EQ(terrain_.T(), 100.0f);
  EXPECT_EQ(terrain_.Alphap(), 0.1f);
  for (float x : {0.0f, 0.15f, -3.0f, 1e6f}) EXPECT_EQ(sampler2rfun(x, 0.5f), 0.0f);
}

TEST_F(SampleTerrainTest, StartSpiralReadsTheTurnsItCrosses) {
  PublishSquares(1000);
  EXPECT_EQ(terrain_.Length(), 1000);
  struct Case {
    float x, y, expected;
    const char* what;
  };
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
  terrain_.Publish(std::move(r));
  for (float x : {50.0f, -1e4f, 1e15f}) EXPECT_FLOAT_EQ(sampler2rfun(x, x * 0.3f), 0.75f) << x;
  EXPECT_FLOAT_EQ(sampler2rfun(1e-7f, 0.0f), -0.25f);
  // Turns that run backwards clamp to the first frame rather than reading before it.
  terrain_.SetShape(-1e9f, 0.1f);
  EXPECT_FLOAT_EQ(sampler2rfun(0.3f, 0.2f), -0.25f);
}

TEST_F(SampleTerrainTest, RecordsArePublishedWholeAndFreedWhenReplaced) {
  const int32_t before = CountLiveSampleRecords();
  PublishSquares(10);
  const sample_record* first = terrain_.View().record;
  EXPECT_EQ(CountLiveSampleRecords(), before + 1);
  PublishSquares(20);
  EXPECT_NE(terrain_.View().record, first);
  EXPECT_EQ(terrain_.View().record->length, 20);
  EXPECT_EQ(terrain_.Length(), 20);
  EXPECT_EQ(CountLiveSampleRecords(), before + 1) << "the replaced record was not freed";
  terrain_.Publish(nullptr);
  EXPECT_EQ(terrain_.Length(), 0);
  EXPECT_EQ(CountLiveSampleRecords(), before);
}

// Two synths in one process (two plugin instances) each play their own sample with
// their own spiral, and neither's load or frequency reaches the other.
TEST(SampleTerrain, EachSynthPlaysItsOwnSample) {
  Synth a, b;
  std::unique_ptr<sample_record> r = sample_record::Create(1000);
  for (int32_t i = 0; i < 1000; ++i) r->frames[i] = std::sin(0.05f * float(i));
  a.Sample().Publish(std::move(r));
  ASSERT_TRUE(a.Sample().SetSpiral(441.0f, 44100.0f));
  EXPECT_EQ(b.Sample().Length(), 0);
  EXPECT_EQ(b.Sample().T(), 100.0f);
  EXPECT_EQ(a.Sample().T(), 100.0f);
  EXPECT_FLOAT_EQ(a.Sample().Alphap(), 0.5f);
  EXPECT_EQ(b.Sample().Alphap(), 0.1f);

  // Both render sampler2rfun with a centre drifting out across the spiral: a hears its
  // sample, b its empty one, which is silence.
  for (Synth* s : {&a, &b}) {
    s->Params().dcxdt.key = 1000.0f;
    s->SetGain(1.0f);
    s->SetFunction(sampler2rfun);
    s->NoteOn(0, 60, 100);
  }
  float outA[512], outB[512];
  a.Render(outA, 512);
  b.Render(outB, 512);
  float loudestA = 0, loudestB = 0;
  for (int i = 0; i < 512; ++i) {
    loudestA = std::fmax(loudestA, std::fabs(outA[i]));
    loudestB = std::fmax(loudestB, std::fabs(outB[i]));
  }
  EXPECT_GT(loudestA, 0.1f);
  EXPECT_EQ(loudestB, 0.0f);
}

}  // namespace
