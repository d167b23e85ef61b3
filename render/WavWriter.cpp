#include "WavWriter.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

WavWriter::~WavWriter() { Abandon(); }

bool WavWriter::Open(const std::string& path, int32 frameRate, std::string* error) {
  Abandon();
  path_ = path;
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
  const std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
  if (leaf.empty()) {
    *error = path + ": not a file name";
    return false;
  }
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    *error = path + ": is a folder";
    return false;
  }
  std::string pattern = (slash == std::string::npos ? std::string() : folder) + "." + leaf + ".XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = mkstemp(name.data());
  if (fd < 0) {
    *error = path + ": cannot write: " + std::strerror(errno);
    return false;
  }
  tempPath_ = name.data();
  // mkstemp makes the file private; give it the mode a new file would have.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);

  SF_INFO info{};
  info.samplerate = frameRate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* f = sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);
  if (!f) {
    *error = path + ": cannot write: " + sf_strerror(nullptr);
    close(fd);
    unlink(tempPath_.c_str());
    tempPath_.clear();
    return false;
  }
  file_ = f;
  return true;
}

bool WavWriter::Write(const float* samples, int64 count, std::string* error) {
  SNDFILE* f = static_cast<SNDFILE*>(file_);
  if (!f) {
    *error = path_ + ": not open";
    return false;
  }
  if (sf_writef_float(f, samples, count) != count) {
    *error = path_ + ": write failed: " + sf_strerror(f);
    return false;
  }
  return true;
}

bool WavWriter::Commit(std::string* error) {
  SNDFILE* f = static_cast<SNDFILE*>(file_);
  if (!f) {
    *error = path_ + ": not open";
    return false;
  }
  sf_write_sync(f);
  const int status = sf_close(f);
  file_ = nullptr;
  if (status != 0) {
    *error = path_ + ": write failed: " + sf_error_number(status);
    Abandon();
    return false;
  }
  if (std::rename(tempPath_.c_str(), path_.c_str()) != 0) {
    *error = path_ + ": cannot write: " + std::strerror(errno);
    Abandon();
    return false;
  }
  tempPath_.clear();
  return true;
}

void WavWriter::Abandon() {
  if (file_) {
    sf_close(static_cast<SNDFILE*>(file_));
    file_ = nullptr;
  }
  if (!tempPath_.empty()) {
    unlink(tempPath_.c_str());
    tempPath_.clear();
  }
}
