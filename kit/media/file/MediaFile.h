// A media file opened for decoding. One file, its tracks handed out by index.
// Window thread (or any single non-real-time thread); never on the audio thread,
// since opening and reading do file I/O and allocate.
#pragma once

#include <memory>

#include "EntryRef.h"
#include "SupportDefs.h"

class BMediaTrack;
struct sf_private_tag;

class BMediaFile {
 public:
  // Opens the file for reading; InitCheck tells whether it could be decoded.
  explicit BMediaFile(const entry_ref* ref);
  ~BMediaFile();
  BMediaFile(const BMediaFile&) = delete;
  BMediaFile& operator=(const BMediaFile&) = delete;

  status_t InitCheck() const { return initStatus_; }

  // Every file we decode holds one audio track; its channels are mixed in the track.
  int32 CountTracks() const { return initStatus_ == B_OK ? 1 : 0; }

  // The track stays owned by the file; give it back with ReleaseTrack (or let the
  // file's destructor do it). Null for an index out of range or a file that failed.
  BMediaTrack* TrackAt(int32 index);
  status_t ReleaseTrack(BMediaTrack* track);
  status_t ReleaseAllTracks();

 private:
  status_t initStatus_ = B_NO_INIT;
  sf_private_tag* file_ = nullptr;
  std::unique_ptr<BMediaTrack> track_;  // created on the first TrackAt(0)
  bool trackOut_ = false;
  int32 channels_ = 0;
  int64 frames_ = 0;
  float frameRate_ = 0;
};
