// Media formats and the small records of the media kit.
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

// Identities of nodes and their endpoints. A port is a node's control address;
// in this layer it is the node's slot in the roster, > 0 once registered.
typedef int32 media_node_id;
typedef int32 port_id;

struct media_node {
  media_node_id node = -1;
  port_id port = -1;
  uint32 kind = 0;
  static const media_node null;
};

enum node_kind : uint32 {
  B_BUFFER_PRODUCER = 0x1,
  B_BUFFER_CONSUMER = 0x2,
  B_TIME_SOURCE = 0x4,
  B_SYSTEM_MIXER = 0x40000,
};

struct media_source {
  port_id port = -1;
  int32 id = -1;
  static const media_source null;
};
struct media_destination {
  port_id port = -1;
  int32 id = -1;
  static const media_destination null;
};
inline bool operator==(const media_source& a, const media_source& b) { return a.port == b.port && a.id == b.id; }
inline bool operator!=(const media_source& a, const media_source& b) { return !(a == b); }
inline bool operator==(const media_destination& a, const media_destination& b) { return a.port == b.port && a.id == b.id; }
inline bool operator!=(const media_destination& a, const media_destination& b) { return !(a == b); }

constexpr int32 B_MEDIA_NAME_LENGTH = 64;

struct media_output {
  media_node node;
  media_source source;
  media_destination destination;
  media_format format;
  char name[B_MEDIA_NAME_LENGTH] = {};
};

struct media_input {
  media_node node;
  media_source source;
  media_destination destination;
  media_format format;
  char name[B_MEDIA_NAME_LENGTH] = {};
};

// What travels with a buffer.
struct media_header {
  media_type type = B_MEDIA_UNKNOWN_TYPE;
  int32 buffer = 0;           // id of the buffer
  size_t size_used = 0;       // bytes of valid data
  bigtime_t start_time = 0;   // performance time of the first frame
  media_node_id time_source = -1;
};

// Node errors passed to BMediaNode::ReportError.
enum node_error : int32 {
  B_NODE_FAILED_START = 'TRI0',
  B_NODE_FAILED_STOP,
  B_NODE_FAILED_SEEK,
  B_NODE_FAILED_SET_RUN_MODE,
  B_NODE_FAILED_TIME_WARP,
  B_NODE_FAILED_PREROLL,
  B_NODE_FAILED_SET_TIME_SOURCE_FOR,
  B_NODE_IN_DISTRESS,
};

// Buffer group placement and locking.
enum : uint32 { B_ANY_ADDRESS = 0 };
enum : uint32 { B_FULL_LOCK = 1 };

// The performance-time horizon used for "all times" in event-queue flushes.
constexpr bigtime_t B_INFINITE_TIMEOUT = 0x7fffffffffffffffLL;
