// A media file opened for decoding. One file, its tracks handed out by index.
// Window thread (or any single non-real-time thread); never on the audio thread,
// since opening and reading do file I/O and allocate.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "EntryRef.h"
#include "SupportDefs.h"

class BMediaTrack;
struct sf_private_tag;

class BMediaFile {
 public:
  // Opens the file for reading; InitCheck tells whether it could be decoded. Only a
  // regular file is opened (a FIFO or a device would block or never end):
  // B_NOT_ALLOWED for anything else, with Problem() saying what it is.
  explicit BMediaFile(const entry_ref* ref);
  // Decodes size bytes at data, which must outlive the file (tests, fuzzing).
  BMediaFile(const void* data, size_t size);
  ~BMediaFile();
  BMediaFile(const BMediaFile&) = delete;
  BMediaFile& operator=(const BMediaFile&) = delete;

  status_t InitCheck() const { return initStatus_; }
  // Why the file was refused before decoding ("PATH: not a regular file (a FIFO)");
  // empty when it was opened or simply is not a sound.
  const std::string& Problem() const { return problem_; }

  // Every file we decode holds one audio track; its channels are mixed in the track.
  int32 CountTracks() const { return initStatus_ == B_OK ? 1 : 0; }

  // The track stays owned by the file; give it back with ReleaseTrack (or let the
  // file's destructor do it). Null for an index out of range or a file that failed.
  BMediaTrack* TrackAt(int32 index);
  status_t ReleaseTrack(BMediaTrack* track);
  status_t ReleaseAllTracks();

 private:
  void Adopt(sf_private_tag* file, int channels, int samplerate, int64 frames);

  struct memory_source {
    const unsigned char* data = nullptr;
    int64 size = 0;
    int64 pos = 0;
  };

  status_t initStatus_ = B_NO_INIT;
  std::string problem_;
  memory_source memory_;
  sf_private_tag* file_ = nullptr;
  std::unique_ptr<BMediaTrack> track_;  // created on the first TrackAt(0)
  bool trackOut_ = false;
  int32 channels_ = 0;
  int64 frames_ = 0;
  float frameRate_ = 0;
};
