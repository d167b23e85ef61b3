/*
 * Turns a device name into an opened AudioDevice through a table of openers whose rows depend on
 * the build. SelectAudioDevice settles on a row and registers OpenSelected, which produces the
 * device when it is called later. With "auto" a device has to be opened to learn whether it works,
 * so that open device waits in gProbed for the first OpenSelected. The two globals carry the
 * choice from one step to the other.
 */
#include "AudioDevices.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "NullAudioDevice.h"
#ifdef KVO_AUDIO_HAVE_JACK
#include "JackAudioDevice.h"
#endif
#ifdef KVO_AUDIO_HAVE_RTAUDIO
#include "RtAudioDevice.h"
#endif

namespace {

struct DeviceEntry {
  const char* name;
  const char* description;
  AudioDevice* (*open)(status_t* status, std::string* why);
};

#ifdef KVO_AUDIO_HAVE_JACK
AudioDevice* OpenJack(status_t* status, std::string* why) {
  AudioDevice* d = JackAudioDevice::Open(status);
  if (!d && why) *why = "no JACK server is running (kvo never starts one)";
  return d;
}
#endif
#ifdef KVO_AUDIO_HAVE_RTAUDIO
AudioDevice* OpenPulse(status_t* status, std::string* why) { return RtAudioDevice::Open("pulse", status, why); }
AudioDevice* OpenAlsa(status_t* status, std::string* why) { return RtAudioDevice::Open("alsa", status, why); }
#endif
AudioDevice* OpenNull(status_t* status, std::string*) {
  if (status) *status = B_OK;
  return new NullAudioDevice();
}

// In order of preference; "auto" tries them in this order.
const DeviceEntry kDevices[] = {
#ifdef KVO_AUDIO_HAVE_JACK
    {"jack", "JACK: the port \"Kvo audio out\" of the client \"Kvo\"", OpenJack},
#endif
#ifdef KVO_AUDIO_HAVE_RTAUDIO
    {"pulse", "PulseAudio or PipeWire (through RtAudio)", OpenPulse},
    {"alsa", "ALSA, the default output device (through RtAudio)", OpenAlsa},
#endif
    {"null", "no sound: frames are taken at the frame rate and dropped", OpenNull},
};

// Points into kDevices, which lives as long as the program. Null until a selection succeeds;
// OpenSelected then falls back to the "null" row.
const DeviceEntry* gSelected = nullptr;
// A device "auto" opened to find a working one, handed to the mixer later.
AudioDevice* gProbed = nullptr;

const DeviceEntry* Find(const char* name) {
  for (const auto& e : kDevices)
    if (std::strcmp(e.name, name) == 0) return &e;
  return nullptr;
}

std::string Names() {
  std::string s;
  for (const auto& e : kDevices) s += std::string(s.empty() ? "" : "|") + e.name;
  return s + "|auto";
}

// The probed device goes out once and gProbed is cleared, so the caller owns it and a second call
// opens a fresh one from gSelected.
AudioDevice* OpenSelected(status_t* status) {
  if (gProbed) {
    AudioDevice* d = gProbed;
    gProbed = nullptr;
    if (status) *status = B_OK;
    return d;
  }
  const DeviceEntry* e = gSelected ? gSelected : Find("null");
  std::string why;
  AudioDevice* d = e->open(status, &why);
  if (!d) std::fprintf(stderr, "kvo: cannot open audio device %s: %s\n", e->name, why.c_str());
  return d;
}

}  // namespace

status_t SelectAudioDevice(const char* name, std::string* message) {
  if (!name || !*name) name = std::getenv("KVO_AUDIO");
  if (!name || !*name) name = "auto";
  // A probe nobody took is deleted before the name is even looked up. If the name turns out
  // unknown, gSelected still stands and OpenSelected opens that device again.
  delete gProbed;
  gProbed = nullptr;
  if (std::strcmp(name, "auto") == 0) {
    for (const auto& e : kDevices) {
      // The null device opens every time, so it is left out of the probing and chosen after the
      // loop with its own message.
      if (std::strcmp(e.name, "null") == 0) continue;
      status_t st;
      std::string why;
      AudioDevice* d = e.open(&st, &why);
      if (d) {
        gProbed = d;
        gSelected = &e;
        std::fprintf(stderr, "kvo: audio output through %s\n", e.name);
        SetAudioDeviceOpener(OpenSelected);
        if (message) *message = e.name;
        return B_OK;
      }
    }
    gSelected = Find("null");
    std::fprintf(stderr, "kvo: no sound server answered; audio output through null (silent)\n");
    SetAudioDeviceOpener(OpenSelected);
    if (message) *message = "null";
    return B_OK;
  }
  // A named device is looked up but not opened: B_OK says the name exists, and a failure to open
  // shows up later in OpenSelected.
  const DeviceEntry* e = Find(name);
  if (!e) {
    if (message) *message = std::string("unknown audio device \"") + name + "\"; this build has " + Names();
    return B_BAD_VALUE;
  }
  gSelected = e;
  SetAudioDeviceOpener(OpenSelected);
  if (message) *message = e->name;
  return B_OK;
}

std::string ListAudioDevices() {
  std::string s;
  for (const auto& e : kDevices) {
    char line[160];
    std::snprintf(line, sizeof line, "%-6s %s\n", e.name, e.description);
    s += line;
  }
  s += "auto   the first that opens, in the order above (JACK only if a server runs)\n";
  return s;
}

const char* SelectedAudioDevice() { return gSelected ? gSelected->name : "null"; }

// Takes table names only: "auto" is not a row and gives B_BAD_VALUE.
AudioDevice* OpenAudioDevice(const char* name, status_t* status) {
  const DeviceEntry* e = name ? Find(name) : nullptr;
  if (!e) {
    if (status) *status = B_BAD_VALUE;
    return nullptr;
  }
  return e->open(status, nullptr);
}
