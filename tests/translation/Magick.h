// Reading files back with ImageMagick, an decoder independent of ours.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>

#include "DisplayTest.h"

inline bool HaveMagick() { return std::system("convert -version >/dev/null 2>&1") == 0; }

inline std::string RunCommand(const std::string& cmd) { return kvotest::Shell(cmd); }

// "w h" as identify sees the file.
inline std::string MagickSize(const std::string& file) {
  return RunCommand("identify -format '%w %h' '" + file + "' 2>/dev/null");
}

struct Rgb {
  int r, g, b;
};

// Every pixel of the file, by (x, y), in 8-bit RGB, top row first (TGA files are
// stored bottom up and ImageMagick leaves them so unless asked to orient them).
inline std::map<std::pair<int, int>, Rgb> MagickPixels(const std::string& file) {
  std::map<std::pair<int, int>, Rgb> out;
  std::string text = RunCommand("convert '" + file + "' -auto-orient -alpha off -depth 8 txt:- 2>/dev/null");
  size_t pos = 0;
  while ((pos = text.find('\n', pos)) != std::string::npos) {
    ++pos;
    int x, y;
    unsigned r, g, b;
    const char* line = text.c_str() + pos;
    const char* hash = std::strchr(line, '#');
    if (!hash || std::sscanf(line, "%d,%d:", &x, &y) != 2) continue;
    if (std::sscanf(hash, "#%2x%2x%2x", &r, &g, &b) != 3) continue;
    out[{x, y}] = {int(r), int(g), int(b)};
  }
  return out;
}
