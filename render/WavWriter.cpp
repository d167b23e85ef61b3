/*
 * Encodes mono samples through libsndfile, either into a temporary file held by file_ or into a
 * caller's virtual stream. Open and OpenVirtual both drop earlier work with Abandon and finish in
 * Configure, which stores the handle in sound_. A non-null sound_ is what lets Write and Commit
 * proceed. Failures return false with a message in *error that starts with path_.
 */
#include "render/WavWriter.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace {

// The writer refuses a target that is neither a regular file nor a link with EPERM,
// which a real permission failure can also give: tell them apart by the target.
bool ReplaceableTarget(const std::string& path) {
  struct stat st;
  // A failed lstat, as when nothing exists at the path, counts as replaceable, so EPERM then keeps
  // its system message. lstat looks at a link itself, not at what it points to.
  return lstat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode) || S_ISLNK(st.st_mode);
}

}  // namespace

WavWriter::~WavWriter() { Abandon(); }

int WavFileFormat(wav_format format) {
  switch (format) {
    case wav_format::kShort:
      return SF_FORMAT_RF64 | SF_FORMAT_PCM_16;
    case wav_format::kInt24:
      return SF_FORMAT_RF64 | SF_FORMAT_PCM_24;
    case wav_format::kFloat:
      break;
  }
  return SF_FORMAT_RF64 | SF_FORMAT_FLOAT;
}

bool WavWriter::Configure(SNDFILE* f, std::string* error) {
  // Plain WAV unless the data outgrows 32-bit sizes; libsndfile decides at the close.
  if (sf_command(f, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE) != SF_TRUE) {
    *error = path_ + ": cannot write: RF64 downgrade refused";
    return false;
  }
  // Integer formats clip values beyond full scale instead of wrapping around.
  sf_command(f, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  sound_ = f;
  return true;
}

bool WavWriter::Open(const std::string& path, int32 frameRate, std::string* error, wav_format format) {
  Abandon();
  path_ = path;
  const int begun = file_.Begin(path);
  if (begun != 0) {
    if (begun == EISDIR)
      *error = path + ": cannot write: it is a folder";
    else if (begun == EPERM && !ReplaceableTarget(path))
      *error = path + ": cannot write: not a regular file (only a regular file is replaced)";
    else
      *error = path + ": cannot write: " + std::strerror(begun);
    return false;
  }
  SF_INFO info{};
  info.samplerate = frameRate;
  info.channels = 1;
  info.format = WavFileFormat(format);
  // SF_FALSE keeps sf_close from closing the descriptor, which belongs to file_ and is still
  // needed for the rename in Commit.
  SNDFILE* f = sf_open_fd(file_.FD(), SFM_WRITE, &info, SF_FALSE);
  if (!f) {
    *error = path + ": cannot write: " + sf_strerror(nullptr);
    file_.Abandon();
    return false;
  }
  if (!Configure(f, error)) {
    Abandon();
    return false;
  }
  return true;
}

bool WavWriter::OpenVirtual(SF_VIRTUAL_IO* io, void* user, int32 frameRate, std::string* error, wav_format format) {
  Abandon();
  path_ = "(stream)";
  SF_INFO info{};
  info.samplerate = frameRate;
  info.channels = 1;
  info.format = WavFileFormat(format);
  // user must stay valid until Commit or Abandon, because sf_close still writes the header through
  // these callbacks.
  SNDFILE* f = sf_open_virtual(io, SFM_WRITE, &info, user);
  if (!f) {
    *error = path_ + ": cannot write: " + sf_strerror(nullptr);
    return false;
  }
  if (!Configure(f, error)) {
    Abandon();
    return false;
  }
  return true;
}

bool WavWriter::Write(const float* samples, int64 count, std::string* error) {
  if (!sound_) {
    *error = path_ + ": not open";
    return false;
  }
  // The count is in frames, which equals samples only because the file is mono. A short write is a
  // failure: 4000 returned for 4096 asked gives false.
  if (sf_writef_float(sound_, samples, count) != count) {
    *error = path_ + ": write failed: " + sf_strerror(sound_);
    return false;
  }
  return true;
}

bool WavWriter::Commit(std::string* error) {
  if (!sound_) {
    *error = path_ + ": not open";
    return false;
  }
  const int status = sf_close(sound_);  // writes the final header
  // sf_close frees the handle even when it reports an error, so the pointer is cleared before the
  // Abandon below could close it again.
  sound_ = nullptr;
  if (status != 0) {
    *error = path_ + ": write failed: " + sf_error_number(status);
    Abandon();
    return false;
  }
  if (file_.FD() < 0) return true;  // a virtual stream: nothing to rename
  const int committed = file_.Commit();
  if (committed != 0) {
    *error = path_ + ": cannot write: " +
             (committed == EPERM && !ReplaceableTarget(path_) ? std::string("not a regular file")
                                                              : std::string(std::strerror(committed)));
    return false;
  }
  return true;
}

void WavWriter::Abandon() {
  if (sound_) {
    sf_close(sound_);
    sound_ = nullptr;
  }
  file_.Abandon();
}
