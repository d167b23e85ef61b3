// The formats of decoded sound files (see file/MediaTrack.h).
#pragma once

#include "SupportDefs.h"

enum media_type : int32 {
  B_MEDIA_NO_TYPE = -1,
  B_MEDIA_UNKNOWN_TYPE = 0,  // also "any" in proposals
  B_MEDIA_RAW_AUDIO = 1,
  B_MEDIA_RAW_VIDEO = 2,
  B_MEDIA_ENCODED_AUDIO = 4,
  B_MEDIA_ENCODED_VIDEO = 5,
};

enum : uint32 { B_MEDIA_LITTLE_ENDIAN = 2, B_MEDIA_BIG_ENDIAN = 1, B_MEDIA_HOST_ENDIAN = 2 };

struct media_raw_audio_format {
  // Sample formats: the low bits give the sample size in bytes.
  enum : uint32 {
    B_AUDIO_FLOAT = 0x24,
    B_AUDIO_DOUBLE = 0x28,
    B_AUDIO_INT = 0x4,
    B_AUDIO_SHORT = 0x2,
    B_AUDIO_UCHAR = 0x11,
    B_AUDIO_CHAR = 0x1,
    B_AUDIO_SIZE_MASK = 0xf,
  };

  float frame_rate;
  uint32 channel_count;
  uint32 format;      // one of the sample formats
  uint32 byte_order;  // B_MEDIA_LITTLE_ENDIAN / B_MEDIA_BIG_ENDIAN
  size_t buffer_size; // bytes per buffer

  static const media_raw_audio_format wildcard;  // every field 0: "left open"
};

struct media_format {
  media_type type = B_MEDIA_UNKNOWN_TYPE;
  union {
    media_raw_audio_format raw_audio;
  } u{};

  media_format() { u.raw_audio = media_raw_audio_format::wildcard; }
};

// What the decoder may fill in alongside the frames it reads.
struct media_header {
  media_type type = B_MEDIA_UNKNOWN_TYPE;
  size_t size_used = 0;  // bytes of valid data
};
