// The sounds shipped in samples/: small, mono, 16-bit, and each loads as a terrain
// that is not silent.
#include <gtest/gtest.h>

#include <sndfile.h>

#include <cmath>
#include <filesystem>

#include "io/SampleLoader.h"
#include "engine/SampleTerrain.h"

namespace {

// Each sound is checked first through libsndfile's header, then through the loader, so the two
// must agree on rate and length. A failed ASSERT ends the whole test, leaving later names
// unchecked.
TEST(ShippedSamples, LoadAsSmallMonoSounds) {
  const std::filesystem::path dir = KVO_SAMPLES_DIR;
  int count = 0;
  for (const char* name : {"pluck.wav", "vowel.wav", "bell.wav", "drum.wav"}) {
    SCOPED_TRACE(name);
    const std::filesystem::path path = dir / name;
    ASSERT_TRUE(std::filesystem::exists(path));
    EXPECT_LT(std::filesystem::file_size(path), 500u * 1024u);
    // libsndfile wants the format field zero when opening for reading, hence the braces.
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr);
    sf_close(f);
    EXPECT_EQ(info.channels, 1);
    // The mask drops the container bits, leaving just the sample encoding.
    EXPECT_EQ(info.format & SF_FORMAT_SUBMASK, SF_FORMAT_PCM_16);
    EXPECT_TRUE(info.samplerate == 22050 || info.samplerate == 44100);

    decoded_sample decoded = DecodeSample(path.string());
    ASSERT_NE(decoded.record, nullptr) << decoded.error;
    EXPECT_EQ(decoded.frameRate, float(info.samplerate));
    SampleTerrain terrain;
    // The record is moved out here, so decoded.record must not be used below.
    terrain.Publish(std::move(decoded.record));
    EXPECT_EQ(terrain.Length(), int32(info.frames));
    ASSERT_TRUE(terrain.SetSpiral(220.0f, float(info.samplerate)));
    const sample_view view = terrain.View();
    // Circles across the disc hear the sound (mean square over them all).
    double energy = 0;
    int points = 0;
    for (float radius = 0.25f; radius < 5.0f; radius += 0.5f) {
      // 1000 steps of 0.00628 make 6.28 radians, about one turn; ten radii, 0.25 to 4.75, give
      // 10000 points.
      for (int k = 0; k < 1000; ++k, ++points) {
        float v = view.Value(radius * std::cos(0.00628f * k), radius * std::sin(0.00628f * k));
        energy += double(v) * v;
      }
    }
    EXPECT_GT(energy / points, 0.001);
    ++count;
  }
  // Must change along with the list of names.
  EXPECT_EQ(count, 4);
}

}  // namespace
