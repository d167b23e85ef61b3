/*
 * Maps a device name to the function that opens it and, for "auto", tries those functions in table
 * order. Small adapters give the devices one signature, so the lookup, the list of names and the
 * error texts all read the same table. A failed open returns null with a reason, which
 * OpenAudioOutput prefixes with the device's name. The caller gets the device open but not
 * started.
 */
#include "io/audio/AudioOutput.h"

#include <cstdio>
#include <cstring>

#include "io/audio/JackAudioOutput.h"
#include "io/audio/NullAudioOutput.h"
#include "io/audio/PulseAudioOutput.h"
#include "io/audio/RtAudioOutput.h"

namespace {

struct DeviceEntry {
  const char* name;
  std::unique_ptr<AudioOutput> (*open)(Synth& synth, const std::string& clientName, std::string* error);
};

std::unique_ptr<AudioOutput> OpenJack(Synth& synth, const std::string& clientName, std::string* error) {
  return JackAudioOutput::Open(synth, clientName, error);
}
std::unique_ptr<AudioOutput> OpenPulse(Synth& synth, const std::string& clientName, std::string* error) {
  return PulseAudioOutput::Open(synth, clientName, error);
}
std::unique_ptr<AudioOutput> OpenAlsa(Synth& synth, const std::string& clientName, std::string* error) {
  return RtAudioOutput::Open(synth, clientName, error);
}
// Construction is all the opening this device needs, so it has no reason to report and never
// returns null.
std::unique_ptr<AudioOutput> OpenNull(Synth& synth, const std::string&, std::string*) {
  return std::make_unique<NullAudioOutput>(synth);
}

// In order of preference; "auto" tries all but the last in this order.
const DeviceEntry kDevices[] = {
    {"jack", OpenJack},
    {"pulse", OpenPulse},
    {"alsa", OpenAlsa},
    {"null", OpenNull},
};

std::string Choices() {
  std::string s;
  for (const auto& e : kDevices) s += std::string(e.name) + ", ";
  return s + "auto";
}

}  // namespace

std::vector<std::string> AudioOutputNames() {
  std::vector<std::string> names;
  for (const auto& e : kDevices) names.push_back(e.name);
  return names;
}

std::unique_ptr<AudioOutput> OpenAudioOutput(const std::string& name, Synth& synth, const std::string& clientName,
                                             std::string* error) {
  const std::string client = clientName.empty() ? "Kvo" : clientName;
  if (name == "auto") {
    std::string why;
    for (const auto& e : kDevices) {
      // The loop ends here, so "auto" fails rather than settle for a device nobody hears. An entry
      // placed after "null" would never be tried.
      if (std::strcmp(e.name, "null") == 0) break;
      std::string reason;
      if (std::unique_ptr<AudioOutput> d = e.open(synth, client, &reason)) {
        std::fprintf(stderr, "kvo: audio output through %s\n", e.name);
        return d;
      }
      // Two failures give "jack: a; pulse: b". The list is dropped as soon as a later device
      // opens.
      why += (why.empty() ? "" : "; ") + std::string(e.name) + ": " + reason;
    }
    if (error) *error = "no sound server answered (" + why + ")";
    return nullptr;
  }
  for (const auto& e : kDevices) {
    if (name != e.name) continue;
    std::string reason;
    std::unique_ptr<AudioOutput> d = e.open(synth, client, &reason);
    // On success *error keeps whatever the caller had in it.
    if (!d && error) *error = std::string(e.name) + ": " + reason;
    return d;
  }
  if (error) *error = "unknown audio output \"" + name + "\"; this build has " + Choices();
  return nullptr;
}
