/*
 * Turns a status code into fixed English text through one switch, and hands positive values to the
 * C library as errno numbers.
 */
#include "sys/Status.h"

#include <cstring>

const char* strerror_status(status_t status) {
  switch (status) {
    case B_OK:
      return "No error";
    case B_ERROR:
      return "General error";
    case B_NO_MEMORY:
      return "Out of memory";
    case B_BAD_VALUE:
      return "Invalid argument";
    case B_BAD_INDEX:
      return "Index out of range";
    case B_BAD_TYPE:
      return "Bad type";
    case B_NAME_NOT_FOUND:
      return "Name not found";
    case B_TIMED_OUT:
      return "Operation timed out";
    case B_NOT_SUPPORTED:
      return "Operation not supported";
    case B_UNSUPPORTED:
      return "Operation not supported";
    case B_NO_INIT:
      return "Not initialised";
    case B_ENTRY_NOT_FOUND:
      return "No such file or directory";
    case B_PERMISSION_DENIED:
      return "Permission denied";
    case B_IO_ERROR:
      return "I/O error";
    case B_MEDIA_BAD_FORMAT:
      return "Bad media format";
    default:
      break;
  }
  // The B_ codes are zero or negative, so a positive value cannot collide with them: 2 (ENOENT)
  // gives the system's own text. Unlike the literals above, that text may be overwritten by a
  // later strerror call.
  if (status > 0) return std::strerror(status);
  return "Unknown error";
}
