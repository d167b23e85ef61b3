// The table of sound devices, in order of preference, and the choice among
// them: "jack", "pulse", "alsa", "null" or "auto" (the first that opens, in
// that order; JACK only with a server already running).
#pragma once

#include <string>

#include "AudioDevice.h"

// Chooses the device the system mixer will open (call before the mixer
// exists, i.e. before the audio node is set up). name null or empty: the
// environment variable KVO_AUDIO, else "auto". For "auto" the device is
// opened here to find the first that works, and the choice is said on
// standard error. Returns B_OK, or B_BAD_VALUE for an unknown name, B_ERROR
// when nothing this build has can open; *message then says why and names
// what this build has. Window thread (program start).
status_t SelectAudioDevice(const char* name, std::string* message = nullptr);

// One line per device this build has, e.g. "jack  JACK (server \"default\")".
std::string ListAudioDevices();

// The name chosen by the last successful SelectAudioDevice ("null" before).
const char* SelectedAudioDevice();

// Opens a device by table name without selecting it (tests, benchmarks).
AudioDevice* OpenAudioDevice(const char* name, status_t* status);
