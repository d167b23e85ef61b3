#include "MediaFile.h"

#include <sndfile.h>

#include "MediaTrack.h"

BMediaFile::BMediaFile(const entry_ref* ref) {
  if (!ref || ref->path.empty()) {
    initStatus_ = B_BAD_VALUE;
    return;
  }
  SF_INFO info{};
  file_ = sf_open(ref->path.c_str(), SFM_READ, &info);
  if (!file_) {
    initStatus_ = B_MEDIA_BAD_FORMAT;  // missing, unreadable or not a sound libsndfile knows
    return;
  }
  if (info.channels <= 0 || info.samplerate <= 0 || info.frames < 0) {
    sf_close(file_);
    file_ = nullptr;
    initStatus_ = B_MEDIA_BAD_FORMAT;
    return;
  }
  channels_ = info.channels;
  frames_ = info.frames;
  frameRate_ = float(info.samplerate);
  initStatus_ = B_OK;
}

BMediaFile::~BMediaFile() {
  track_.reset();
  if (file_) sf_close(file_);
}

BMediaTrack* BMediaFile::TrackAt(int32 index) {
  if (initStatus_ != B_OK || index != 0) return nullptr;
  if (!track_) track_.reset(new BMediaTrack(file_, channels_, frames_, frameRate_));
  trackOut_ = true;
  return track_.get();
}

status_t BMediaFile::ReleaseTrack(BMediaTrack* track) {
  if (!track || track != track_.get() || !trackOut_) return B_BAD_VALUE;
  trackOut_ = false;
  // Rewind, so the next TrackAt(0) reads from the start again.
  sf_seek(file_, 0, SEEK_SET);
  return B_OK;
}

status_t BMediaFile::ReleaseAllTracks() {
  if (trackOut_) return ReleaseTrack(track_.get());
  return B_OK;
}
