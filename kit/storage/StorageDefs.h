// Constants and small records shared by the storage classes.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include "SupportDefs.h"

// Open modes of BFile. The access modes are exclusive; the rest combine with them.
enum : uint32 {
  B_READ_ONLY = O_RDONLY,
  B_WRITE_ONLY = O_WRONLY,
  B_READ_WRITE = O_RDWR,
  B_CREATE_FILE = O_CREAT,
  B_ERASE_FILE = O_TRUNC,
  B_FAIL_IF_EXISTS = O_EXCL,
  B_OPEN_AT_END = O_APPEND,
};

// Node flavours, as panels and BDirectory::Contains take them.
enum node_flavor : uint32 {
  B_FILE_NODE = 0x01,
  B_SYMLINK_NODE = 0x02,
  B_DIRECTORY_NODE = 0x04,
  B_ANY_NODE = 0x07,
};


// The stat record handed to BRefFilter::Filter: the POSIX stat record of the entry.
struct stat_record : public ::stat {};

// Longest file type text an attribute holds (the freedesktop limit for a MIME type).

// Maps errno to the status codes of the storage kit.
status_t status_from_errno(int err);
