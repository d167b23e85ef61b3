// Decoding through BMediaFile / BMediaTrack: formats, mix-down, reading to the end.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "MediaFile.h"
#include "MediaTrack.h"
#include "SoundFixture.h"

namespace {

// Builds the request each test passes to DecodedFormat: one channel of little-endian raw audio in
// the given sample format. Frame rate and buffer size are not set here; callers read them back
// from the same struct once DecodedFormat has filled it in.
media_format Ask(uint32 sampleFormat) {
  media_format f;
  f.type = B_MEDIA_RAW_AUDIO;
  f.u.raw_audio.format = sampleFormat;
  f.u.raw_audio.channel_count = 1;
  f.u.raw_audio.byte_order = B_MEDIA_LITTLE_ENDIAN;
  return f;
}

// Reads the whole track in the given format, checking the read contract on the way.
template <class S>
std::vector<S> ReadAll(BMediaTrack* track, const media_format& format) {
  std::vector<S> all;
  // buffer_size counts bytes, so the division gives samples, which equal frames only because Ask
  // requests one channel. S has to match the format's sample type: 14 bytes of int16_t make room
  // for 7 frames.
  std::vector<S> buf(format.u.raw_audio.buffer_size / sizeof(S));
  // The bound turns a track that never reports its end into a finished, failing test instead of a
  // hang.
  for (int guard = 0; guard < 100000; ++guard) {
    // Starting at -1 makes a read that returns B_OK without setting the count fail the check for a
    // non-negative count, rather than pass for the end of the track.
    int64 got = -1;
    EXPECT_EQ(track->ReadFrames(buf.data(), &got), B_OK);
    EXPECT_GE(got, 0);
    EXPECT_LE(got, int64(buf.size()));
    // The end of the track is a successful read of zero frames, not an error status. Stopping on
    // negative counts too keeps the insert below from getting a reversed range.
    if (got <= 0) break;
    all.insert(all.end(), buf.begin(), buf.begin() + got);
  }
  return all;
}

TEST(MediaFile, UnreadableFilesFailInitCheck) {
  SoundFolder folder;
  std::ofstream(folder.Dir() / "junk.wav") << "this is not a sound";
  // Four ways to fail: no such file, a file that is not audio, a directory and an empty path. In
  // each case the object must still answer calls, with no tracks and a null TrackAt.
  for (std::string path : {(folder.Dir() / "missing.wav").string(), (folder.Dir() / "junk.wav").string(),
                           folder.Dir().string(), std::string()}) {
    SCOPED_TRACE(path);
    entry_ref ref(path);
    BMediaFile file(&ref);
    EXPECT_NE(file.InitCheck(), B_OK);
    EXPECT_EQ(file.CountTracks(), 0);
    EXPECT_EQ(file.TrackAt(0), nullptr);
  }
}

TEST(MediaFile, DecodesEveryContainerToOneFloatChannel) {
  SoundFolder folder;
  std::vector<int16_t> ramp(3000);
  // A sawtooth between -10000 and 9999 in steps of 37: sample 540 is 9980, and sample 541 wraps to
  // -9983. Neighbouring samples differ, so a dropped or shifted frame shows in the exact
  // comparison.
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = int16_t((int(i) * 37) % 20000 - 10000);
  // The exact flag marks the lossless formats, which are compared sample by sample; the others are
  // checked only for length and loudness.
  struct Case { const char* name; int format; bool exact; };
  const Case cases[] = {
      {"a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, true},
      {"a.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, true},
      {"a.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, true},
      {"a.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, false},
      {"a.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = folder.Write(c.name, ramp, 1, 22050, c.format);
    ASSERT_FALSE(path.empty()) << "libsndfile cannot write this format here";
    entry_ref ref(path);
    BMediaFile file(&ref);
    ASSERT_EQ(file.InitCheck(), B_OK);
    BMediaTrack* track = file.TrackAt(0);
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(file.TrackAt(1), nullptr);

    media_format format = Ask(media_raw_audio_format::B_AUDIO_FLOAT);
    ASSERT_EQ(track->DecodedFormat(&format), B_OK);
    EXPECT_EQ(format.type, B_MEDIA_RAW_AUDIO);
    EXPECT_EQ(format.u.raw_audio.format, uint32(media_raw_audio_format::B_AUDIO_FLOAT));
    EXPECT_EQ(format.u.raw_audio.channel_count, 1u);
    EXPECT_EQ(format.u.raw_audio.frame_rate, 22050.0f);
    EXPECT_GT(format.u.raw_audio.buffer_size, 0u);

    std::vector<float> got = ReadAll<float>(track, format);
    // Holds because the output is mono, where one value is one frame.
    EXPECT_EQ(int64(got.size()), track->CountFrames());
    if (c.exact) {
      ASSERT_EQ(got.size(), ramp.size());
      // Full scale is 32768, so the first sample, -10000, must decode to about -0.305.
      for (size_t i = 0; i < ramp.size(); ++i) ASSERT_FLOAT_EQ(got[i], ramp[i] / 32768.0f) << i;
    } else {
      // Lossy codecs may pad, but the sound must be there.
      EXPECT_GE(got.size(), ramp.size());
      // Sum of squares. The ramp itself comes to roughly 93, so a limit of 1 tolerates coding loss
      // but rejects silence.
      double energy = 0;
      for (float v : got) energy += double(v) * v;
      EXPECT_GT(energy, 1.0);
    }
    EXPECT_EQ(file.ReleaseTrack(track), B_OK);
    // The first release ended the file's hold on this track, so the same pointer must now be
    // refused.
    EXPECT_EQ(file.ReleaseTrack(track), B_BAD_VALUE);
  }
}

TEST(MediaFile, SeveralChannelsAreMixedToTheirMean) {
  SoundFolder folder;
  // Left, right and a third channel with distinct values; the mean per frame is exact.
  std::vector<int16_t> data = {3000, 9000, 0,   -6000, 0, -3000,   32767, 32767, 32767,   -32768, -32768, -32768};
  // The 12 samples are interleaved in threes, giving four frames: (3000 + 9000 + 0) / 3 = 4000 and
  // (-6000 + 0 - 3000) / 3 = -3000. The full-scale frames sum to 98301 and -98304, which overflow
  // 16 bits unless the mix is done in a wider type.
  std::string path = folder.Write("three.wav", data, 3);
  const double means[] = {4000, -3000, 32767, -32768};

  for (uint32 sampleFormat : {uint32(media_raw_audio_format::B_AUDIO_FLOAT), uint32(media_raw_audio_format::B_AUDIO_SHORT)}) {
    SCOPED_TRACE(sampleFormat);
    entry_ref ref(path);
    BMediaFile file(&ref);
    BMediaTrack* track = file.TrackAt(0);
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(track->CountFrames(), 4);
    media_format format = Ask(sampleFormat);
    ASSERT_EQ(track->DecodedFormat(&format), B_OK);
    EXPECT_EQ(format.u.raw_audio.format, sampleFormat);
    EXPECT_EQ(format.u.raw_audio.channel_count, 1u);
    if (sampleFormat == media_raw_audio_format::B_AUDIO_SHORT) {
      std::vector<int16_t> got = ReadAll<int16_t>(track, format);
      ASSERT_EQ(got.size(), 4u);
      // The means are whole numbers, so the 16-bit result is compared without tolerance.
      for (int i = 0; i < 4; ++i) EXPECT_EQ(got[i], means[i]) << i;
    } else {
      std::vector<float> got = ReadAll<float>(track, format);
      ASSERT_EQ(got.size(), 4u);
      for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], means[i] / 32768.0, 1e-6) << i;
    }
  }
}

TEST(MediaFile, SmallBuffersReadTheWholeTrackAfterARelease) {
  SoundFolder folder;
  std::vector<int16_t> data(1000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = int16_t(i);
  entry_ref ref(folder.Write("a.wav", data));
  BMediaFile file(&ref);
  // The second pass must get the whole sound again from frame 0, although the first one read to
  // the end.
  for (int pass = 0; pass < 2; ++pass) {
    BMediaTrack* track = file.TrackAt(0);
    ASSERT_NE(track, nullptr);
    media_format format = Ask(media_raw_audio_format::B_AUDIO_SHORT);
    // 1000 frames are 142 full buffers of 7 and a last one of 6, so the final read has to report a
    // short count.
    format.u.raw_audio.buffer_size = 7 * sizeof(int16_t);  // frames do not divide evenly
    ASSERT_EQ(track->DecodedFormat(&format), B_OK);
    EXPECT_EQ(format.u.raw_audio.buffer_size, 7 * sizeof(int16_t));
    std::vector<int16_t> got = ReadAll<int16_t>(track, format);
    EXPECT_EQ(got, data) << "pass " << pass;
    EXPECT_EQ(file.ReleaseAllTracks(), B_OK);
  }
}

}  // namespace
