// Reads a sound file whole with libsndfile: the first channel of every frame (all of a
// mono file), and when asked its rate, format and channel count. Empty when the file
// cannot be opened.
#pragma once

#include <sndfile.h>

#include <string>
#include <vector>

inline std::vector<float> ReadWav(const std::string& path, int* rate = nullptr, int* format = nullptr,
                                  int* channels = nullptr) {
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (!f) return {};
  const size_t width = size_t(info.channels > 0 ? info.channels : 1);
  std::vector<float> frames(size_t(info.frames) * width);
  const sf_count_t read = sf_readf_float(f, frames.data(), info.frames);
  sf_close(f);
  std::vector<float> samples(size_t(read > 0 ? read : 0));
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = frames[i * width];
  if (rate) *rate = info.samplerate;
  if (format) *format = info.format;
  if (channels) *channels = info.channels;
  return samples;
}
