// Mono WAV output that never leaves a partial file: the samples go to a temporary file
// in the target's folder (AtomicFileWriter), which is renamed over the target only once
// everything was written and closed without error. Only a regular file is replaced.
//
// The file is RF64 with automatic downgrade: it stays a plain WAV file unless its data
// passes 4 GiB, where a WAV header's 32-bit sizes would wrap. One thread.
#pragma once

#include <sndfile.h>

#include <string>

#include "sys/Status.h"
#include "sys/AtomicFile.h"

enum class wav_format { kFloat, kShort, kInt24 };

class WavWriter {
 public:
  WavWriter() = default;
  ~WavWriter();  // an unfinished file is removed
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  bool Open(const std::string& path, int32 frameRate, std::string* error, wav_format format = wav_format::kFloat);
  // Writes through the given virtual I/O instead of a file (Commit then only closes).
  bool OpenVirtual(SF_VIRTUAL_IO* io, void* user, int32 frameRate, std::string* error,
                   wav_format format = wav_format::kFloat);
  bool Write(const float* samples, int64 count, std::string* error);
  // Closes and renames into place. After a failure nothing is left behind.
  bool Commit(std::string* error);
  // Removes the temporary file.
  void Abandon();

  // The temporary file's name while open (for a signal handler to remove).
  const char* TemporaryPath() const { return file_.TemporaryPath(); }

 private:
  bool Configure(SNDFILE* f, std::string* error);

  std::string path_;
  AtomicFileWriter file_;
  SNDFILE* sound_ = nullptr;
};

// The libsndfile format of a WAV (RF64) file of this sample format.
int WavFileFormat(wav_format format);
