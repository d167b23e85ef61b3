// Writing a whole file so that it is either the new content or the old one: the data
// goes to a temporary file in the same folder, every write, the flush and the close
// are checked, and only then is it renamed over the target. On any failure the
// temporary file is removed, the previous file is untouched and an error is returned.
#pragma once

#include <cstddef>

#include "SupportDefs.h"

// Any thread (callers writing the same path at once get one of the two contents).
// A new file gets mode 0644 less the umask; an existing file keeps its mode. The
// target's extended attributes (its file type) are not carried over: set them after.
// A symbolic link at path is replaced by the file, not written through.
status_t write_file_atomic(const char* path, const void* data, size_t size);
