// Helpers for the tests that drive real windows on an X display (make test provides a
// private Xvfb): running a command (xdotool, import), waiting for a condition, and
// reading the screenshots ImageMagick writes.
#pragma once

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace kvotest {

// One pixel of a screenshot.
struct Pixel {
  unsigned char red = 0, green = 0, blue = 0;
  bool operator==(const Pixel&) const = default;
};

// Runs a shell command line and returns what it printed on standard output.
inline std::string Shell(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

inline std::string Trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ' || s.back() == '\r')) s.pop_back();
  return s;
}

// Polls until done() or the time is up; the result is done()'s last answer. Generous by
// default: on a loaded two-core machine a window may take seconds to react.
inline bool WaitFor(const std::function<bool()>& done, int ms = 8000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

// The X window id of the first window with exactly this title (waits for it to appear).
inline std::string WindowId(const std::string& title) {
  return Trimmed(Shell("xdotool search --sync --name '^" + title + "$' | head -n 1"));
}

// A binary PPM (P6, maxval 255) as `import -depth 8 ppm:-` writes it.
struct Image {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;
  Pixel At(int x, int y) const {
    const unsigned char* p = rgb.data() + (size_t(y) * size_t(width) + size_t(x)) * 3;
    return Pixel{p[0], p[1], p[2]};
  }
};

inline Image ParsePpm(const std::string& data) {
  Image img;
  int maxval = 0, consumed = 0;
  if (std::sscanf(data.c_str(), "P6 %d %d %d%n", &img.width, &img.height, &maxval, &consumed) != 3 || maxval != 255)
    return Image();
  size_t start = size_t(consumed) + 1;
  size_t need = size_t(img.width) * size_t(img.height) * 3;
  if (data.size() < start + need) return Image();
  img.rgb.assign(data.begin() + long(start), data.begin() + long(start + need));
  return img;
}

}  // namespace kvotest
