// Decoding through SoundFile: formats, mix-down, reading to the end and again.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "io/SoundFile.h"
#include "tests/io/SoundFixture.h"

namespace {

// Reads the whole file in the negotiated form, checking the read contract on the way.
template <class S>
std::vector<S> ReadAll(SoundFile& file, const SoundFormat& format) {
  // S has to match format.sample: float for kFloat, int16_t for kShort. One element per frame is
  // enough room whatever the file's channel count, as frames arrive already mixed down.
  std::vector<S> all;
  std::vector<S> buf(size_t(format.bufferFrames));
  // The guard ends the loop if ReadFrames never reports the end of the file.
  for (int guard = 0; guard < 100000; ++guard) {
    // Starting at -1 exposes a call that leaves the count unset, and the break below then stops
    // the loop, since a failed EXPECT does not.
    int64_t got = -1;
    EXPECT_EQ(file.ReadFrames(buf.data(), &got), B_OK);
    EXPECT_GE(got, 0);
    EXPECT_LE(got, int64_t(buf.size()));
    if (got <= 0) break;
    all.insert(all.end(), buf.begin(), buf.begin() + got);
  }
  return all;
}

TEST(SoundFile, UnreadableFilesFailInitCheck) {
  SoundFolder folder;
  std::ofstream(folder.Dir() / "junk.wav") << "this is not a sound";
  // A folder and an empty path must fail like a missing file or one that holds no sound.
  for (std::string path : {(folder.Dir() / "missing.wav").string(), (folder.Dir() / "junk.wav").string(),
                           folder.Dir().string(), std::string()}) {
    SCOPED_TRACE(path);
    SoundFile file(path);
    EXPECT_NE(file.InitCheck(), B_OK);
    SoundFormat format;
    EXPECT_EQ(file.Negotiate(&format), B_NO_INIT);
    int16_t frame[4];
    // ReadFrames must set the count to 0 even when it fails, so a caller that looks only at the
    // count stops.
    int64_t got = -1;
    EXPECT_EQ(file.ReadFrames(frame, &got), B_BAD_VALUE);
    EXPECT_EQ(got, 0);
  }
}

TEST(SoundFile, DecodesEveryContainerToOneFloatChannel) {
  SoundFolder folder;
  std::vector<int16_t> ramp(3000);
  // Climbs by 37 a frame from -10000 and wraps below 10000: frame 541 gives 20017 % 20000 - 10000
  // = -9983.
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = int16_t((int(i) * 37) % 20000 - 10000);
  struct Case {
    const char* name;
    int format;
    bool exact;
  };
  const Case cases[] = {
      {"a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, true},           {"a.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, true},
      {"a.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, true},         {"a.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, false},
      {"a.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = folder.Write(c.name, ramp, 1, 22050, c.format);
    ASSERT_FALSE(path.empty()) << "libsndfile cannot write this format here";
    SoundFile file(path);
    ASSERT_EQ(file.InitCheck(), B_OK);

    SoundFormat format;
    ASSERT_EQ(file.Negotiate(&format), B_OK);
    EXPECT_EQ(format.sample, SoundFormat::kFloat);
    EXPECT_EQ(format.frameRate, 22050.0f);
    EXPECT_GT(format.bufferFrames, 0);

    std::vector<float> got = ReadAll<float>(file, format);
    EXPECT_EQ(int64_t(got.size()), file.CountFrames());
    if (c.exact) {
      ASSERT_EQ(got.size(), ramp.size());
      // SoundFile scales by 32768 and leaves the peak alone, so the first frame is -10000 / 32768,
      // about -0.305. Scaling to a peak of 1 belongs to sample loading.
      for (size_t i = 0; i < ramp.size(); ++i) ASSERT_FLOAT_EQ(got[i], ramp[i] / 32768.0f) << i;
    } else {
      // Lossy codecs may pad, but the sound must be there.
      EXPECT_GE(got.size(), ramp.size());
      double energy = 0;
      for (float v : got) energy += double(v) * v;
      // The ramp itself sums to roughly 93, so the bound leaves ample room for coding loss but
      // fails on near silence.
      EXPECT_GT(energy, 1.0);
    }
  }
}

TEST(SoundFile, SeveralChannelsAreMixedToTheirMean) {
  SoundFolder folder;
  // Left, right and a third channel with distinct values; the mean per frame is exact.
  std::vector<int16_t> data = {3000, 9000, 0, -6000, 0, -3000, 32767, 32767, 32767, -32768, -32768, -32768};
  std::string path = folder.Write("three.wav", data, 3);
  // The first frame is (3000 + 9000 + 0) / 3 = 4000. The last two sum to 98301 and -98304, which
  // do not fit 16 bits, so the mix needs a wider sum to reach these means.
  const double means[] = {4000, -3000, 32767, -32768};

  for (SoundFormat::Sample sample : {SoundFormat::kFloat, SoundFormat::kShort}) {
    SCOPED_TRACE(int(sample));
    SoundFile file(path);
    ASSERT_EQ(file.InitCheck(), B_OK);
    EXPECT_EQ(file.CountFrames(), 4);
    SoundFormat format;
    // The sample type set before Negotiate is a request; the default format above comes back as
    // kFloat.
    format.sample = sample;
    ASSERT_EQ(file.Negotiate(&format), B_OK);
    EXPECT_EQ(format.sample, sample);
    if (sample == SoundFormat::kShort) {
      std::vector<int16_t> got = ReadAll<int16_t>(file, format);
      ASSERT_EQ(got.size(), 4u);
      for (int i = 0; i < 4; ++i) EXPECT_EQ(got[i], means[i]) << i;
    } else {
      std::vector<float> got = ReadAll<float>(file, format);
      ASSERT_EQ(got.size(), 4u);
      for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], means[i] / 32768.0, 1e-6) << i;
    }
  }
}

TEST(SoundFile, SmallBuffersReadTheWholeFileAfterARewind) {
  SoundFolder folder;
  std::vector<int16_t> data(1000);
  // Each frame holds its own index, so a lost, repeated or misplaced frame shows up in the
  // comparison.
  for (size_t i = 0; i < data.size(); ++i) data[i] = int16_t(i);
  SoundFile file(folder.Write("a.wav", data));
  for (int pass = 0; pass < 2; ++pass) {
    SoundFormat format;
    format.sample = SoundFormat::kShort;
    // 1000 frames make 142 full buffers and a last one of 6, which must be reported as 6.
    format.bufferFrames = 7;  // frames do not divide evenly
    ASSERT_EQ(file.Negotiate(&format), B_OK);
    EXPECT_EQ(format.bufferFrames, 7);
    std::vector<int16_t> got = ReadAll<int16_t>(file, format);
    EXPECT_EQ(got, data) << "pass " << pass;
    // The first pass leaves the file at its end, so without this the second would read nothing.
    file.Rewind();
  }
}

}  // namespace
