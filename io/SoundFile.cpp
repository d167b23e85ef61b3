/*
 * Decodes a sound through libsndfile into one channel of float or 16-bit frames, from a path or
 * from a block of memory. Both constructors hand an opened handle to Adopt, which takes it over
 * and settles the status InitCheck reports; if opening fails, file_ stays null and later calls
 * turn away. Negotiate fixes the sample form and the frames per read that ReadFrames then uses, so
 * a caller sizes its buffer from Negotiate's answer.
 */
#include "io/SoundFile.h"

#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "sys/AtomicFile.h"

namespace {
constexpr int64_t kDefaultFramesPerRead = 4096;
}  // namespace

SoundFile::SoundFile(const std::string& path) {
  if (path.empty()) {
    initStatus_ = B_BAD_VALUE;
    return;
  }
  std::string why;
  const int fd = OpenRegularFile(path, &why);
  if (fd < 0) {
    // Missing and unreadable files are simply not sounds; anything else is refused.
    const bool refused = why.find("not a regular file") != std::string::npos;
    initStatus_ = refused ? B_NOT_ALLOWED : B_MEDIA_BAD_FORMAT;
    if (refused) problem_ = why;
    return;
  }
  SF_INFO info{};
  SNDFILE* file = sf_open_fd(fd, SFM_READ, &info, SF_TRUE);  // owns fd from here, even on failure
  if (!file) {
    initStatus_ = B_MEDIA_BAD_FORMAT;  // not a sound libsndfile knows
    return;
  }
  Adopt(file, info.channels, info.samplerate, info.frames);
}

SoundFile::SoundFile(const void* data, size_t size) {
  memory_.data = static_cast<const unsigned char*>(data);
  memory_.size = int64_t(size);
  static SF_VIRTUAL_IO io = {
      [](void* user) -> sf_count_t { return static_cast<memory_source*>(user)->size; },
      [](sf_count_t offset, int whence, void* user) -> sf_count_t {
        memory_source* m = static_cast<memory_source*>(user);
        const int64_t base = whence == SEEK_CUR ? m->pos : whence == SEEK_END ? m->size : 0;
        // The base is never negative, so only a positive offset can overflow, and it is tested
        // before the sum is formed. A position past the end is accepted; reads there deliver 0
        // bytes.
        if ((offset > 0 && base > INT64_MAX - offset) || base + offset < 0) return -1;
        m->pos = base + offset;
        return m->pos;
      },
      [](void* out, sf_count_t count, void* user) -> sf_count_t {
        memory_source* m = static_cast<memory_source*>(user);
        if (count <= 0 || m->pos >= m->size) return 0;
        const int64_t n = std::min<int64_t>(count, m->size - m->pos);
        std::memcpy(out, m->data + m->pos, size_t(n));
        m->pos += n;
        return n;
      },
      [](const void*, sf_count_t, void*) -> sf_count_t { return 0; },
      [](void* user) -> sf_count_t { return static_cast<memory_source*>(user)->pos; },
  };
  SF_INFO info{};
  // The callbacks get &memory_ for as long as the handle is open, so this object must keep its
  // address; the deleted copy operations ensure that.
  SNDFILE* file = sf_open_virtual(&io, SFM_READ, &info, &memory_);
  if (!file) {
    initStatus_ = B_MEDIA_BAD_FORMAT;
    return;
  }
  Adopt(file, info.channels, info.samplerate, info.frames);
}

void SoundFile::Adopt(sf_private_tag* file, int channels, int samplerate, int64_t frames) {
  file_ = file;
  if (channels <= 0 || samplerate <= 0 || frames < 0) {
    // ReadFrames divides by channels_, so a count below 1 must not get through. Clearing file_
    // keeps the destructor from closing the handle twice.
    sf_close(file_);
    file_ = nullptr;
    initStatus_ = B_MEDIA_BAD_FORMAT;
    return;
  }
  channels_ = channels;
  frames_ = frames;
  frameRate_ = float(samplerate);
  initStatus_ = B_OK;
}

SoundFile::~SoundFile() {
  if (file_) sf_close(file_);
}

status_t SoundFile::Negotiate(SoundFormat* ioFormat) {
  if (!ioFormat) return B_BAD_VALUE;
  if (!file_) return B_NO_INIT;
  // Any form other than kShort settles as kFloat.
  sample_ = ioFormat->sample == SoundFormat::kShort ? SoundFormat::kShort : SoundFormat::kFloat;
  ioFormat->sample = sample_;
  ioFormat->frameRate = frameRate_;
  if (ioFormat->bufferFrames <= 0) ioFormat->bufferFrames = kDefaultFramesPerRead;
  framesPerRead_ = ioFormat->bufferFrames;
  return B_OK;
}

void SoundFile::Rewind() {
  if (file_) sf_seek(file_, 0, SEEK_SET);
}

status_t SoundFile::ReadFrames(void* buffer, int64_t* frameCount) {
  if (!frameCount) return B_BAD_VALUE;
  *frameCount = 0;
  if (!file_ || !buffer) return B_BAD_VALUE;

  const int64_t want = framesPerRead_;
  sf_count_t got = 0;
  if (sample_ == SoundFormat::kShort) {
    int16_t* out = static_cast<int16_t*>(buffer);
    if (channels_ == 1) {
      got = sf_readf_short(file_, out, want);
    } else {
      // Mix at 32-bit resolution so the mean of full-scale channels does not clip.
      mixInt_.resize(size_t(want) * channels_);
      got = sf_readf_int(file_, mixInt_.data(), want);
      for (sf_count_t f = 0; f < got; ++f) {
        // Two full-scale channels already exceed 32 bits, hence the 64-bit sum.
        int64_t sum = 0;
        for (int32_t c = 0; c < channels_; ++c) sum += mixInt_[size_t(f) * channels_ + c];
        int64_t mean = sum / channels_;
        // Adding half a step before dropping the low 16 bits rounds to nearest: 0x18000 gives 2. A
        // mean of 0x7FFFFFFF gives 32768, which the clamp brings back to 32767.
        out[f] = int16_t(std::clamp<int64_t>((mean + 0x8000) >> 16, INT16_MIN, INT16_MAX));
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
        for (int32_t c = 0; c < channels_; ++c) sum += mixFloat_[size_t(f) * channels_ + c];
        out[f] = sum / float(channels_);
      }
    }
  }
  if (got < 0) got = 0;
  *frameCount = got;
  // A short read alone is no error: 10000 frames at 4096 per read arrive as 4096, 4096, 1808 and
  // then 0, each with B_OK.
  if (got < want && sf_error(file_) != SF_ERR_NO_ERROR) return B_IO_ERROR;
  return B_OK;
}
