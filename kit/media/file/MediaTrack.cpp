/*
 * Reads decoded frames from a libsndfile handle the track does not own and reduces them to one
 * channel. DecodedFormat fixes the sample type and the frames per read; ReadFrames relies on both,
 * so its buffer has to hold framesPerRead_ frames of that type. Without negotiation these are
 * float and 4096 frames.
 */
#include "MediaTrack.h"

#include <sndfile.h>

#include <algorithm>
#include <climits>

namespace {
constexpr int64 kDefaultFramesPerRead = 4096;

size_t SampleSize(uint32 format) { return format & media_raw_audio_format::B_AUDIO_SIZE_MASK; }
}  // namespace

BMediaTrack::BMediaTrack(sf_private_tag* file, int32 channels, int64 frames, float frameRate)
    : file_(file), channels_(channels), frames_(frames), frameRate_(frameRate) {}

status_t BMediaTrack::DecodedFormat(media_format* ioFormat) {
  if (!ioFormat) return B_BAD_VALUE;
  if (ioFormat->type != B_MEDIA_RAW_AUDIO && ioFormat->type != B_MEDIA_UNKNOWN_TYPE)
    return B_MEDIA_BAD_FORMAT;

  media_raw_audio_format& raw = ioFormat->u.raw_audio;
  ioFormat->type = B_MEDIA_RAW_AUDIO;
  sampleFormat_ = raw.format == media_raw_audio_format::B_AUDIO_SHORT
                      ? uint32(media_raw_audio_format::B_AUDIO_SHORT)
                      : uint32(media_raw_audio_format::B_AUDIO_FLOAT);
  raw.format = sampleFormat_;
  raw.channel_count = 1;
  raw.byte_order = B_MEDIA_HOST_ENDIAN;
  raw.frame_rate = frameRate_;
  size_t frameSize = SampleSize(sampleFormat_);
  // A size below one frame counts as left open: float then gets 4096 * 4 = 16384 bytes. Otherwise
  // the division drops a partial frame, so 1001 bytes of 16-bit samples make 500 frames.
  if (raw.buffer_size < frameSize) raw.buffer_size = size_t(kDefaultFramesPerRead) * frameSize;
  framesPerRead_ = int64(raw.buffer_size / frameSize);
  return B_OK;
}

status_t BMediaTrack::ReadFrames(void* buffer, int64* frameCount, media_header* /*header*/) {
  if (!frameCount) return B_BAD_VALUE;
  *frameCount = 0;
  if (!file_ || !buffer) return B_BAD_VALUE;

  const int64 want = framesPerRead_;
  sf_count_t got = 0;
  if (sampleFormat_ == media_raw_audio_format::B_AUDIO_SHORT) {
    int16* out = static_cast<int16*>(buffer);
    if (channels_ == 1) {
      got = sf_readf_short(file_, out, want);
    } else {
      // Mix at 32-bit resolution so the mean of full-scale channels does not clip.
      mixInt_.resize(size_t(want) * channels_);
      got = sf_readf_int(file_, mixInt_.data(), want);
      for (sf_count_t f = 0; f < got; ++f) {
        int64 sum = 0;
        for (int32 c = 0; c < channels_; ++c) sum += mixInt_[size_t(f) * channels_ + c];
        int64 mean = sum / channels_;
        // Adding half of 65536 before the shift rounds to nearest: channels at 3 << 16 and 4 << 16
        // have the mean 229376 and give 4. A mean near the top can round up to 32768, hence the
        // clamp.
        out[f] = int16(std::clamp<int64>((mean + 0x8000) >> 16, INT16_MIN, INT16_MAX));
      }
    }
  } else {
    float* out = static_cast<float*>(buffer);
    if (channels_ == 1) {
      got = sf_readf_float(file_, out, want);
    } else {
      mixFloat_.resize(size_t(want) * channels_);
      got = sf_readf_float(file_, mixFloat_.data(), want);
      for (sf_count_t f = 0; f < got; ++f) {
        float sum = 0;
        for (int32 c = 0; c < channels_; ++c) sum += mixFloat_[size_t(f) * channels_ + c];
        out[f] = sum / float(channels_);
      }
    }
  }
  if (got < 0) got = 0;
  *frameCount = got;
  // A short read is also how the end of the track looks, so the library's error state tells the
  // two apart.
  if (got < want && sf_error(file_) != SF_ERR_NO_ERROR) return B_IO_ERROR;
  return B_OK;
}
