// Mono 32-bit float WAV output that never leaves a partial file: the samples go to a
// temporary file in the target's folder, which is renamed over the target only once
// everything was written and closed without error.
#pragma once

#include <string>

#include "SupportDefs.h"

class WavWriter {
 public:
  WavWriter() = default;
  ~WavWriter();  // an unfinished file is removed
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  bool Open(const std::string& path, int32 frameRate, std::string* error);
  bool Write(const float* samples, int64 count, std::string* error);
  // Closes and renames into place. After a failure nothing is left behind.
  bool Commit(std::string* error);
  // Removes the temporary file.
  void Abandon();

  // The temporary file's name while open (for a signal handler to remove).
  const char* TemporaryPath() const { return tempPath_.c_str(); }

 private:
  std::string path_;
  std::string tempPath_;
  void* file_ = nullptr;  // SNDFILE*
};
