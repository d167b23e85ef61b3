// Small sound files written with libsndfile into a fresh temporary folder per test.
#pragma once

#include <sndfile.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

// The folder and its files live as long as the object, so a path it returns must not be used after
// it is gone.
class SoundFolder {
 public:
  SoundFolder() {
    static std::atomic<int> serial{0};
    // The process id separates test programs running at once, and the serial separates folders
    // within one. Leftovers of an earlier process with the same id are removed below.
    dir_ = std::filesystem::temp_directory_path() /
           ("kvo-sample-" + std::to_string(getpid()) + "-" + std::to_string(serial++));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  ~SoundFolder() {
    // The error_code form reports a failed removal without throwing, which a destructor must not
    // do.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  const std::filesystem::path& Dir() const { return dir_; }

  // Interleaved 16-bit frames, stored exactly.
  std::string Write(const std::string& name, const std::vector<int16_t>& data, int channels = 1, int rate = 44100,
                    int format = SF_FORMAT_WAV | SF_FORMAT_PCM_16) {
    SNDFILE* f = Open(name, channels, rate, format);
    // An empty path tells the test that libsndfile could not create the file, for instance in a
    // format it lacks.
    if (!f) return std::string();
    // libsndfile counts frames here, not values: 6 values in 2 channels are 3 frames.
    sf_writef_short(f, data.data(), sf_count_t(data.size() / size_t(channels)));
    // Closing completes the file, so it must come before the path is handed out for reading.
    sf_close(f);
    return (dir_ / name).string();
  }

  // Interleaved float frames.
  std::string WriteFloat(const std::string& name, const std::vector<float>& data, int channels = 1, int rate = 44100,
                         int format = SF_FORMAT_WAV | SF_FORMAT_FLOAT) {
    SNDFILE* f = Open(name, channels, rate, format);
    if (!f) return std::string();
    sf_writef_float(f, data.data(), sf_count_t(data.size() / size_t(channels)));
    sf_close(f);
    return (dir_ / name).string();
  }

 private:
  SNDFILE* Open(const std::string& name, int channels, int rate, int format) {
    std::filesystem::create_directories((dir_ / name).parent_path());
    SF_INFO info{};
    info.channels = channels;
    info.samplerate = rate;
    info.format = format;
    return sf_open((dir_ / name).string().c_str(), SFM_WRITE, &info);
  }

  std::filesystem::path dir_;
};
