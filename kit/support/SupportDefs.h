// Basic types, status codes and type codes shared by every kit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

typedef int8_t int8;
typedef uint8_t uint8;
typedef int16_t int16;
typedef uint16_t uint16;
typedef int32_t int32;
typedef uint32_t uint32;
typedef int64_t int64;
typedef uint64_t uint64;
typedef unsigned char uchar;

typedef int32 status_t;
typedef int64 bigtime_t;  // microseconds
typedef uint32 type_code;

// Four-character codes: first character in the most significant byte,
// exactly what a multi-character literal such as 'Ax0_' gives with GCC and clang.
constexpr uint32 FourCC(const char (&s)[5]) {
  return (uint32(uchar(s[0])) << 24) | (uint32(uchar(s[1])) << 16) |
         (uint32(uchar(s[2])) << 8) | uint32(uchar(s[3]));
}

// Status codes. 0 is success; every fault is a distinct negative number.
enum : status_t {
  B_OK = 0,
  B_NO_ERROR = 0,
  B_ERROR = -1,
  B_NO_MEMORY = -2147483647,
  B_BAD_VALUE,
  B_BAD_INDEX,
  B_BAD_TYPE,
  B_NAME_NOT_FOUND,
  B_NAME_IN_USE,
  B_TIMED_OUT,
  B_WOULD_BLOCK,
  B_BUSY,
  B_NOT_ALLOWED,
  B_NO_INIT,
  B_MISMATCHED_VALUES,
  B_BAD_HANDLER,
  B_BAD_PORT_ID,
  B_NOT_SUPPORTED,
  B_UNSUPPORTED,
  B_INTERRUPTED,
  // storage
  B_FILE_ERROR,
  B_ENTRY_NOT_FOUND,
  B_FILE_EXISTS,
  B_PERMISSION_DENIED,
  B_IO_ERROR,
  B_NOT_A_DIRECTORY,
  B_IS_A_DIRECTORY,
  B_LINK_LIMIT,
  // media
  B_MEDIA_SYSTEM_FAILURE,
  B_MEDIA_BAD_NODE,
  B_MEDIA_NODE_BUSY,
  B_MEDIA_BAD_FORMAT,
  B_MEDIA_BAD_BUFFER,
  B_MEDIA_TOO_MANY_NODES,
  B_MEDIA_TOO_MANY_BUFFERS,
  B_MEDIA_NODE_ALREADY_EXISTS,
  B_MEDIA_BUFFER_ALREADY_EXISTS,
  B_MEDIA_CANNOT_SEEK,
  B_MEDIA_CANNOT_CHANGE_RUN_MODE,
  B_MEDIA_APP_ALREADY_REGISTERED,
  B_MEDIA_APP_NOT_REGISTERED,
  B_MEDIA_CANNOT_RECLAIM_BUFFERS,
  B_MEDIA_BUFFERS_NOT_RECLAIMED,
  B_MEDIA_TIME_SOURCE_STOPPED,
  B_MEDIA_TIME_SOURCE_BUSY,
  B_MEDIA_BAD_SOURCE,
  B_MEDIA_BAD_DESTINATION,
  B_MEDIA_ALREADY_CONNECTED,
  B_MEDIA_NOT_CONNECTED,
  B_MEDIA_BAD_CLIP_FORMAT,
  B_MEDIA_ADDON_FAILED,
  B_MEDIA_ADDON_DISABLED,
  B_MEDIA_CHANGE_IN_PROGRESS,
  B_MEDIA_STALE_CHANGE_COUNT,
  B_MEDIA_ADDON_RESTRICTED,
  B_MEDIA_NO_HANDLER,
  B_MEDIA_DUPLICATE_FORMAT,
  B_MEDIA_REALTIME_DISABLED,
  B_MEDIA_REALTIME_UNAVAILABLE,
  B_LAST_ERROR_CODE
};

// Type codes of message fields and attributes.
enum : type_code {
  B_ANY_TYPE = FourCC("ANYT"),
  B_BOOL_TYPE = FourCC("BOOL"),
  B_CHAR_TYPE = FourCC("CHAR"),
  B_DOUBLE_TYPE = FourCC("DBLE"),
  B_FLOAT_TYPE = FourCC("FLOT"),
  B_INT8_TYPE = FourCC("BYTE"),
  B_INT16_TYPE = FourCC("SHRT"),
  B_INT32_TYPE = FourCC("LONG"),
  B_INT64_TYPE = FourCC("LLNG"),
  B_UINT32_TYPE = FourCC("ULNG"),
  B_MESSAGE_TYPE = FourCC("MSGG"),
  B_POINTER_TYPE = FourCC("PNTR"),
  B_RAW_TYPE = FourCC("RAWT"),
  B_REF_TYPE = FourCC("RREF"),
  B_STRING_TYPE = FourCC("CSTR"),
  B_MIME_STRING_TYPE = FourCC("MIMS"),
};

// Text of a status code, for alerts and diagnostics.
const char* strerror_status(status_t status);

// Longest MIME type text (signatures, file types) including its terminating zero.
constexpr size_t B_MIME_TYPE_LENGTH = 256;
