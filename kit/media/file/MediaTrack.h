// One decoded audio track of a BMediaFile: raw audio, one channel (a file with several
// channels is mixed down to their mean), 32-bit float or 16-bit integer samples as the
// caller asks, at the file's own frame rate. Same thread rules as BMediaFile.
#pragma once

#include <vector>

#include "MediaDefs.h"
#include "SupportDefs.h"

struct sf_private_tag;

class BMediaTrack {
 public:
  status_t InitCheck() const { return file_ ? B_OK : B_NO_INIT; }

  // Negotiates the decoded format. Agrees to B_AUDIO_FLOAT or B_AUDIO_SHORT; any other
  // sample format (or one left open) becomes float. Channel count is always 1, the byte
  // order the host's, the frame rate the file's; a buffer size left open is filled in.
  // Returns B_MEDIA_BAD_FORMAT for a type other than raw audio (or left open).
  status_t DecodedFormat(media_format* ioFormat);

  // Frames in the track (per channel), as the file's header tells: a header may lie,
  // so a reader that allocates must not trust it.
  int64 CountFrames() const { return frames_; }
  float FrameRate() const { return frameRate_; }

  // Reads at most one buffer (the negotiated buffer size) of decoded frames into
  // buffer. On return *frameCount holds the frames delivered. The end of the track
  // is B_OK with *frameCount 0; a decoding error is B_IO_ERROR (frames delivered
  // before the error are still counted). The header, when given, is left as it is.
  status_t ReadFrames(void* buffer, int64* frameCount, media_header* header = nullptr);

 private:
  friend class BMediaFile;
  BMediaTrack(sf_private_tag* file, int32 channels, int64 frames, float frameRate);

  sf_private_tag* file_;
  int32 channels_;
  int64 frames_;
  float frameRate_;
  uint32 sampleFormat_ = media_raw_audio_format::B_AUDIO_FLOAT;
  int64 framesPerRead_ = 4096;
  std::vector<float> mixFloat_;  // interleaved scratch for mixing several channels
  std::vector<int32> mixInt_;
};
