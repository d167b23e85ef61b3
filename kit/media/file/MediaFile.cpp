/*
 * Opens a sound from a path or from memory with libsndfile and hands out its single track. Both
 * constructors end in Adopt, which checks the header's numbers and is the one place that sets
 * B_OK; a failure before it leaves file_ null. TrackAt creates the track on demand and returns the
 * same object afterwards, and ReleaseTrack rewinds the shared handle rather than destroying the
 * track.
 */
#include "MediaFile.h"

#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "sys/AtomicFile.h"
#include "MediaTrack.h"

BMediaFile::BMediaFile(const entry_ref* ref) {
  if (!ref || ref->path.empty()) {
    initStatus_ = B_BAD_VALUE;
    return;
  }
  std::string why;
  const int fd = OpenRegularFile(ref->path, &why);
  if (fd < 0) {
    // Missing and unreadable files are simply not sounds; anything else is refused.
    const bool refused = why.find("not a regular file") != std::string::npos;
    initStatus_ = refused ? B_NOT_ALLOWED : B_MEDIA_BAD_FORMAT;
    if (refused) problem_ = why;
    return;
  }
  SF_INFO info{};
  SNDFILE* file = sf_open_fd(fd, SFM_READ, &info, SF_TRUE);  // owns fd from here, even on failure
  if (!file) {
    initStatus_ = B_MEDIA_BAD_FORMAT;  // not a sound libsndfile knows
    return;
  }
  Adopt(file, info.channels, info.samplerate, info.frames);
}

// libsndfile reaches the bytes through callbacks that get &memory_ as user data, so this object
// must stay at its address while file_ is open.
BMediaFile::BMediaFile(const void* data, size_t size) {
  memory_.data = static_cast<const unsigned char*>(data);
  memory_.size = int64(size);
  static SF_VIRTUAL_IO io = {
      [](void* user) -> sf_count_t { return static_cast<memory_source*>(user)->size; },
      [](sf_count_t offset, int whence, void* user) -> sf_count_t {
        memory_source* m = static_cast<memory_source*>(user);
        const int64 base = whence == SEEK_CUR ? m->pos : whence == SEEK_END ? m->size : 0;
        // Refuses a sum that would overflow or land before the start. Landing past the end is
        // allowed: with size 100, a seek to 150 succeeds and the next read returns 0.
        if ((offset > 0 && base > INT64_MAX - offset) || base + offset < 0) return -1;
        m->pos = base + offset;
        return m->pos;
      },
      [](void* out, sf_count_t count, void* user) -> sf_count_t {
        memory_source* m = static_cast<memory_source*>(user);
        if (count <= 0 || m->pos >= m->size) return 0;
        const int64 n = std::min<int64>(count, m->size - m->pos);
        std::memcpy(out, m->data + m->pos, size_t(n));
        m->pos += n;
        return n;
      },
      [](const void*, sf_count_t, void*) -> sf_count_t { return 0; },
      [](void* user) -> sf_count_t { return static_cast<memory_source*>(user)->pos; },
  };
  SF_INFO info{};
  SNDFILE* file = sf_open_virtual(&io, SFM_READ, &info, &memory_);
  if (!file) {
    initStatus_ = B_MEDIA_BAD_FORMAT;
    return;
  }
  Adopt(file, info.channels, info.samplerate, info.frames);
}

// Takes ownership of file, so one with impossible numbers is closed here.
void BMediaFile::Adopt(sf_private_tag* file, int channels, int samplerate, int64 frames) {
  file_ = file;
  if (channels <= 0 || samplerate <= 0 || frames < 0) {
    sf_close(file_);
    file_ = nullptr;
    initStatus_ = B_MEDIA_BAD_FORMAT;
    return;
  }
  channels_ = channels;
  frames_ = frames;
  frameRate_ = float(samplerate);
  initStatus_ = B_OK;
}

BMediaFile::~BMediaFile() {
  // The track holds the same raw handle, so it goes before the handle is closed.
  track_.reset();
  if (file_) sf_close(file_);
}

BMediaTrack* BMediaFile::TrackAt(int32 index) {
  if (initStatus_ != B_OK || index != 0) return nullptr;
  if (!track_) track_.reset(new BMediaTrack(file_, channels_, frames_, frameRate_));
  trackOut_ = true;
  return track_.get();
}

// Accepts just the track that is currently out, so a second release gives B_BAD_VALUE. track_
// itself lives on and keeps the format negotiated on it.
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
