// A file's type, as the freedesktop `user.mime_type` extended attribute, so that file
// managers and our own panels tell sound documents from function documents.
#pragma once

#include <string>

// Any thread. Sets path's type to mimeType ("text/qd-Kvo-sound"): one "/" between two
// non-empty halves of printable ASCII without blanks, shorter than 256 bytes. An empty
// mimeType removes the type (no type is not an error). False with *error naming the
// path and the reason when the type is malformed, the file cannot be opened, or the
// file system keeps no user attributes.
bool SetFileType(const std::string& path, const std::string& mimeType, std::string* error = nullptr);

// Any thread. The type of the file at path (links followed), or "" when it has none,
// cannot be read, or holds something no type can be (256 bytes or longer).
std::string FileType(const std::string& path);
