// The player's settings that outlive a run: the voice limit, the MIDI channel and
// source, the sound output, the tuning, the volume, and the window's size and scale.
// Kept as a small text file of "key = value" lines in $XDG_CONFIG_HOME/kvo/ (else
// ~/.config/kvo/), written whole or not at all. A key that is missing or whose value
// cannot be used keeps its default, so a first start on a clean account, an older file
// and a file edited by hand all start; the defaults are the program's own start values.
//
// Numbers are read and written in the C locale. Window thread (or the main thread of
// --no-gui and of a session manager's client); nothing here is shared with the devices.
#pragma once

#include <string>
#include <vector>

struct kvo_settings {
  int voices = 1;          // the voice limit, 1..20
  int channel = -1;        // the MIDI channel listened to: -1 all, 0..15 (stored as "all", 1..16)
  std::string midiSource;  // the key of the MIDI source connected in the window; empty: none
  std::string audio;       // the sound output (a name of AudioOutputNames()); empty: auto
  std::string tuning;      // a Scala file; empty: twelve equal steps
  std::string keymap;      // its keyboard mapping; empty: the default mapping
  double volume = 0.0;     // the master volume in dB, -60..+12; 0 dB is a gain of 0.25
  int windowWidth = 0;     // the window's size in pixels at scale 1; 0: the window's own
  int windowHeight = 0;
  double scale = 0;  // the window's scale chosen in it, 1..3; 0: none chosen (stored as "")
  // Whether the window is shown: a session manager's client keeps it with the song, so
  // a song saved with its window hidden opens hidden.
  bool windowShown = true;
};

// The file the settings live in: $XDG_CONFIG_HOME/kvo/settings when that variable holds
// an absolute path, else $HOME/.config/kvo/settings; "" when neither gives a folder.
std::string SettingsPath();

// Reads path into *settings (defaults for whatever it does not set). A missing file is
// no error: true with the defaults. False with *error when the file exists but cannot
// be read; each line that cannot be used is named in *warnings ("settings: line 3:
// ...") and skipped.
bool LoadSettings(const std::string& path, kvo_settings* settings, std::string* error,
                  std::vector<std::string>* warnings = nullptr);

// Writes every setting to path, making its folder when it is missing. False with
// *error (naming the file and the reason) when it cannot be written; the previous file
// is then untouched.
bool SaveSettings(const std::string& path, const kvo_settings& settings, std::string* error);

// A scale of the window as the user writes it ("1.5", in the C locale): true with *scale
// when it is a number from 1 to 3.
bool ParseScale(const std::string& text, double* scale);
// The scale a window starts at: the option when given (an unusable one is an error:
// false with *error), else the scale chosen in the window last time, else the
// desktop's FLTK_SCALING_FACTOR (environment; one out of range is said in *warning and
// left out), else 1.
bool StartScale(const char* option, double stored, const char* environment, double* scale, std::string* error,
                std::string* warning);

// The gain of a volume in dB: 0.25 at 0 dB.
float VolumeGain(double decibels);
// The volume range, in dB.
constexpr double kMinVolume = -60.0;
constexpr double kMaxVolume = 12.0;
