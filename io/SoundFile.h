// A sound file opened for decoding through libsndfile (WAV, AIFF, FLAC, Ogg, MP3...),
// read as one channel: a file with several channels is mixed down to their mean.
// Window thread (or any single non-real-time thread); never on the audio thread, since
// opening and reading do file I/O and allocate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sys/Status.h"

struct sf_private_tag;

// The form ReadFrames delivers: 32-bit float or 16-bit integer samples, one channel, the
// host's byte order, at the file's own frame rate.
struct SoundFormat {
  enum Sample : uint32_t { kFloat = 4, kShort = 2 };  // the value is the size in bytes
  Sample sample = kFloat;
  float frameRate = 0;       // the file's, filled in by Negotiate
  int64_t bufferFrames = 0;  // frames per ReadFrames; 0 leaves the choice to the file
};

class SoundFile {
 public:
  // Opens the file for reading; InitCheck tells whether it could be decoded. Only a
  // regular file is opened (a FIFO or a device would block or never end):
  // B_NOT_ALLOWED for anything else, with Problem() saying what it is.
  explicit SoundFile(const std::string& path);
  // Decodes size bytes at data, which must outlive the file (tests, fuzzing).
  SoundFile(const void* data, size_t size);
  ~SoundFile();
  SoundFile(const SoundFile&) = delete;
  SoundFile& operator=(const SoundFile&) = delete;

  status_t InitCheck() const { return initStatus_; }
  // Why the file was refused before decoding ("PATH: not a regular file (a FIFO)");
  // empty when it was opened or simply is not a sound.
  const std::string& Problem() const { return problem_; }

  // Frames in the file (per channel), as its header tells: a header may lie, so a
  // reader that allocates must not trust it.
  int64_t CountFrames() const { return frames_; }
  float FrameRate() const { return frameRate_; }

  // Agrees to the sample form asked for, fills in the frame rate and, when left at 0,
  // the frames per read. B_NO_INIT for a file that did not open.
  status_t Negotiate(SoundFormat* ioFormat);

  // Reads at most one buffer (the negotiated frames per read) of decoded frames into
  // buffer. On return *frameCount holds the frames delivered. The end of the file is
  // B_OK with *frameCount 0; a decoding error is B_IO_ERROR (frames delivered before
  // the error are still counted).
  status_t ReadFrames(void* buffer, int64_t* frameCount);

  // Back to the first frame.
  void Rewind();

 private:
  void Adopt(sf_private_tag* file, int channels, int samplerate, int64_t frames);

  struct memory_source {
    const unsigned char* data = nullptr;
    int64_t size = 0;
    int64_t pos = 0;
  };

  status_t initStatus_ = B_NO_INIT;
  std::string problem_;
  memory_source memory_;
  sf_private_tag* file_ = nullptr;
  int32_t channels_ = 0;
  int64_t frames_ = 0;
  float frameRate_ = 0;
  SoundFormat::Sample sample_ = SoundFormat::kFloat;
  int64_t framesPerRead_ = 4096;
  std::vector<float> mixFloat_;  // interleaved scratch for mixing several channels
  std::vector<int32_t> mixInt_;
};
