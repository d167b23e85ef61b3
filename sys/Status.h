// Status codes and the fixed-width integer names the compiler, the documents, the
// renderer and the plugin report and count with. The engine and the markup classes use
// the standard types directly.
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

// Four-character codes: first character in the most significant byte,
// exactly what a multi-character literal such as 'Ax0_' gives with GCC and clang.
constexpr uint32 FourCC(const char (&s)[5]) {
  return (uint32(uchar(s[0])) << 24) | (uint32(uchar(s[1])) << 16) | (uint32(uchar(s[2])) << 8) | uint32(uchar(s[3]));
}

// 0 is success; every fault is a distinct negative number.
enum : status_t {
  B_OK = 0,
  B_ERROR = -1,
  B_NO_MEMORY = -2147483647,
  B_BAD_VALUE,
  B_BAD_INDEX,
  B_BAD_TYPE,
  B_NAME_NOT_FOUND,
  B_TIMED_OUT,
  B_NOT_ALLOWED,
  B_NO_INIT,
  B_NOT_SUPPORTED,
  B_UNSUPPORTED,
  B_INTERRUPTED,
  // files
  B_FILE_ERROR,
  B_ENTRY_NOT_FOUND,
  B_PERMISSION_DENIED,
  B_IO_ERROR,
  // sound files
  B_MEDIA_BAD_FORMAT,
};

// Text of a status code, for alerts and diagnostics.
const char* strerror_status(status_t status);
