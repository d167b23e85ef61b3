/*
 * Turns the player's settings into lines of "key = value" text and back, and works out the scale a
 * window opens at and the gain of a volume. Loading starts from the defaults, splits the text into
 * trimmed lines and hands each value to the reader its key has in a table, which checks it before
 * it reaches the settings. Saving builds the whole text in memory and then writes it in one atomic
 * step. The two directions share no list of keys, so a new setting needs both a reader and a line
 * in SaveSettings.
 */
#include "app/Settings.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <system_error>

#include "sys/AtomicFile.h"

namespace {

// A settings file is a few hundred bytes; anything far larger is not one of ours.
constexpr size_t kMaxSettingsSize = size_t(64) << 10;

// Takes "\r" off as well, so a file with CRLF line ends reads the same. Blanks inside the text
// stay, which keeps a path with spaces whole.
std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  const size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// from_chars reads and to_chars writes the C locale's form whatever the desktop's.
bool Number(const std::string& text, double lo, double hi, double* value) {
  double v = 0;
  const char* end = text.data() + text.size();
  const auto result = std::from_chars(text.data(), end, v);
  // The end pointer must reach the end of the text, so "1.5x" is refused instead of read as 1.5.
  // from_chars also accepts "nan", which compares false with both bounds and would pass the range
  // test without isfinite.
  if (result.ec != std::errc() || result.ptr != end || !std::isfinite(v) || v < lo || v > hi) return false;
  *value = v;
  return true;
}

// Like Number, leaves *value alone on failure. Empty text, trailing characters and a number too
// large for an int all fail.
bool Whole(const std::string& text, int lo, int hi, int* value) {
  int v = 0;
  const char* end = text.data() + text.size();
  const auto result = std::from_chars(text.data(), end, v);
  if (result.ec != std::errc() || result.ptr != end || v < lo || v > hi) return false;
  *value = v;
  return true;
}

// The shortest text that reads back as the same double, at most 24 characters, so the buffer
// suffices. to_chars writes no terminating zero, hence the length taken from result.ptr.
std::string NumberText(double value) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

// One key: how to read its value into the settings (false: the value is unusable).
using reader = std::function<bool(const std::string&, kvo_settings*)>;

// Built once, on the first lookup. Each key must be spelled as SaveSettings writes it: a mismatch
// gives no warning, since LoadSettings passes over unknown keys.
const std::map<std::string, reader>& Readers() {
  static const std::map<std::string, reader> readers = {
      {"voices", [](const std::string& v, kvo_settings* s) { return Whole(v, 1, 20, &s->voices); }},
      {"channel",
       [](const std::string& v, kvo_settings* s) {
         int n = 0;
         if (v == "all") {
           s->channel = -1;
           return true;
         }
         // The file counts channels from 1 and the program from 0: "10" is kept as 9, and
         // SaveSettings adds the 1 back.
         if (!Whole(v, 1, 16, &n)) return false;
         s->channel = n - 1;
         return true;
       }},
      {"midi-source",
       [](const std::string& v, kvo_settings* s) {
         s->midiSource = v;
         return true;
       }},
      {"audio",
       [](const std::string& v, kvo_settings* s) {
         s->audio = v;
         return true;
       }},
      {"tuning",
       [](const std::string& v, kvo_settings* s) {
         s->tuning = v;
         return true;
       }},
      {"keymap",
       [](const std::string& v, kvo_settings* s) {
         s->keymap = v;
         return true;
       }},
      {"volume", [](const std::string& v, kvo_settings* s) { return Number(v, kMinVolume, kMaxVolume, &s->volume); }},
      {"window-width", [](const std::string& v, kvo_settings* s) { return Whole(v, 0, 16384, &s->windowWidth); }},
      {"window-height", [](const std::string& v, kvo_settings* s) { return Whole(v, 0, 16384, &s->windowHeight); }},
      {"scale",
       [](const std::string& v, kvo_settings* s) {
         // SaveSettings writes an empty value when no scale was chosen; ParseScale would refuse it
         // and cause a warning at each start.
         if (v.empty()) {
           s->scale = 0;
           return true;
         }
         return ParseScale(v, &s->scale);
       }},
      {"window-shown",
       [](const std::string& v, kvo_settings* s) {
         if (v != "yes" && v != "no") return false;
         s->windowShown = v == "yes";
         return true;
       }},
  };
  return readers;
}

}  // namespace

std::string SettingsPath() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config && config[0] == '/') return std::string(config) + "/kvo/settings";
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return std::string(home) + "/.config/kvo/settings";
  return "";
}

bool LoadSettings(const std::string& path, kvo_settings* settings, std::string* error,
                  std::vector<std::string>* warnings) {
  *settings = kvo_settings{};
  std::error_code ec;
  if (path.empty() || !std::filesystem::exists(path, ec)) return true;
  std::string text;
  if (!ReadRegularFile(path, kMaxSettingsSize, &text, error)) return false;
  size_t start = 0;
  for (int number = 1; start < text.size(); ++number) {
    size_t end = text.find('\n', start);
    // A last line without a newline still counts; start then lands past the end of the text and
    // the loop stops.
    if (end == std::string::npos) end = text.size();
    const std::string line = Trim(text.substr(start, end - start));
    start = end + 1;
    // Only a "#" that begins the line makes a comment; one inside a value belongs to the value.
    if (line.empty() || line[0] == '#') continue;
    auto warn = [&](const std::string& what) {
      if (warnings) warnings->push_back("settings: line " + std::to_string(number) + ": " + what);
    };
    // The first "=" splits the line, so a value may hold more of them: "tuning = /a=b.scl" gives
    // the path "/a=b.scl".
    const size_t equals = line.find('=');
    if (equals == std::string::npos) {
      warn("not \"key = value\"");
      continue;
    }
    const std::string key = Trim(line.substr(0, equals));
    const std::string value = Trim(line.substr(equals + 1));
    const auto found = Readers().find(key);
    if (found == Readers().end()) {
      // A key of a later version: kept out of the way, never an error.
      continue;
    }
    // The reader works on a copy, so a refused value cannot leave the settings half changed. When
    // a key occurs twice, the last usable value wins.
    kvo_settings tried = *settings;
    if (found->second(value, &tried))
      *settings = tried;
    else
      warn("the " + key + " \"" + value + "\" cannot be used; the default stays");
  }
  return true;
}

bool SaveSettings(const std::string& path, const kvo_settings& s, std::string* error) {
  if (path.empty()) {
    *error = "settings: no folder for them (neither XDG_CONFIG_HOME nor HOME is set)";
    return false;
  }
  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  // An error here is not reported by itself: without the folder the write below fails, and its
  // reason is the one given.
  if (!folder.empty()) std::filesystem::create_directories(folder, ec);
  std::string text = "# kvo's settings, written by kvo; a command-line option wins over them for its run.\n";
  auto put = [&text](const char* key, const std::string& value) { text += std::string(key) + " = " + value + "\n"; };
  put("voices", std::to_string(s.voices));
  put("channel", s.channel < 0 ? "all" : std::to_string(s.channel + 1));
  put("midi-source", s.midiSource);
  put("audio", s.audio);
  put("tuning", s.tuning);
  put("keymap", s.keymap);
  put("volume", NumberText(s.volume));
  put("window-width", std::to_string(s.windowWidth));
  put("window-height", std::to_string(s.windowHeight));
  // Zero stands for no choice and lies outside the range ParseScale takes, so it is written as an
  // empty value.
  put("scale", s.scale > 0 ? NumberText(s.scale) : std::string());
  put("window-shown", s.windowShown ? "yes" : "no");
  const int failed = WriteFileAtomic(path, text.data(), text.size());
  if (failed != 0) {
    *error = path + ": " + std::strerror(failed);
    return false;
  }
  return true;
}

bool ParseScale(const std::string& text, double* scale) { return Number(Trim(text), 1.0, 3.0, scale); }

bool StartScale(const char* option, double stored, const char* environment, double* scale, std::string* error,
                std::string* warning) {
  if (option) {
    if (!ParseScale(option, scale)) {
      *error = std::string("--scale takes a scale from 1 to 3 (1.5 is half as large again), not \"") + option + "\"";
      return false;
    }
    return true;
  }
  // A stored 0, no scale chosen, fails this test and lets the environment decide.
  if (stored >= 1.0 && stored <= 3.0) {
    *scale = stored;
    return true;
  }
  *scale = 1.0;
  if (environment && *environment && !ParseScale(environment, scale)) {
    *scale = 1.0;
    *warning = std::string("FLTK_SCALING_FACTOR \"") + environment + "\" is not a scale from 1 to 3; taking 1";
  }
  return true;
}

// Decibels of amplitude, a factor of ten for every 20: -60 dB gives 0.00025, and +12 dB gives
// about 0.995, so the top of the volume range stays just under a gain of 1.
float VolumeGain(double decibels) { return float(0.25 * std::pow(10.0, decibels / 20.0)); }
