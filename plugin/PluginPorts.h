// The ports of the LV2 instrument and the sound's numbers (properties, see
// plugin/Protocol.h): their order, symbols, labels and ranges. One table, read by the
// plugin (which port writes which member) and by the bundle generator (which writes
// the same table into kvo.ttl), so the two cannot drift apart.
// Any thread (constant data).
#pragma once

#include <cstdint>
#include <string>

#include "plugin/Protocol.h"
#include "presets/SoundFields.h"

namespace kvo_lv2 {

enum port_index : uint32_t {
  kEventsPort = 0,  // atom:Sequence of MIDI events and patch messages
  kOutPort = 1,     // mono audio
  kNotifyPort = 2,  // atom:Sequence of patch:Set notifications
  kFirstControlPort = 3,
  // The settings outside the sound, which nothing but the host changes.
  kVoicesPort = kFirstControlPort,
  kChannelPort,
  kGainPort,
  // The sound's oversampling factor (1, 2, 4 or 8): a port, so that a host can show and
  // automate it, and also in the sound's state.
  kQualityPort,
  // Output: the frames by which the oversampling delays the output (the decimator's
  // latency; 0 at the factor 1), for the host to compensate.
  kLatencyPort,
  kPortCount
};

// The defaults the synth starts with outside the sound: as kvo-render's.
constexpr float kDefaultGain = 0.25f;
constexpr int32_t kDefaultVoices = 20;
constexpr int32_t kOmni = 0;  // channel port: 0 every channel, 1..16 one channel

// The factor a quality port's value asks for: the nearest of 1, 2, 4 and 8 (1 for a
// value that is not a number).
constexpr int32_t QualityFactor(float value) {
  if (!(value >= 1.5f)) return 1;
  if (value < 3.0f) return 2;
  return value < 6.0f ? 4 : 8;
}

struct control_port {
  std::string symbol;
  std::string label;
  float minimum;
  float maximum;
  bool integer;
};

// Port index kFirstControlPort .. kLatencyPort-1 (the input controls).
control_port ControlPort(uint32_t index);

// A number of the sound as a host shows it: its symbol, label and range (documents may
// hold values beyond the range), and its unit ("" for none).
struct sound_number {
  std::string symbol;
  std::string label;
  float minimum;
  float maximum;
  bool integer;
  const char* unit;  // an LV2 units term without its prefix, or null
  int32 group;       // the orbit term it belongs to (preset_group), or -1 for fx and fy
};
sound_number SoundNumber(preset_field field);

// A float written the shortest way that reads back as the same float, in the C
// locale whatever the process's locale ("0.7", "1", "-0.4", "1e-07").
std::string FormatFloat(float value);

}  // namespace kvo_lv2
