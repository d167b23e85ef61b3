// The ports of the LV2 instrument: their order, symbols, labels and ranges. One table,
// read by the plugin (which port writes which member) and by the bundle generator
// (which writes the same table into kvo.ttl), so the two cannot drift apart.
// Any thread (constant data).
#pragma once

#include <cstdint>
#include <string>

#include "presets/SoundFields.h"

namespace kvo_lv2 {

constexpr const char kPluginURI[] = "https://kvo-synth.example.org/lv2/kvo";
// Our own terms (properties and state keys) live below the plugin's URI.
// What the plugin has to say to the user (read-only): a refused expression's checker
// or compiler message, a file that could not be read, a value refused as too long.
constexpr const char kMessageURI[] = "https://kvo-synth.example.org/lv2/kvo#message";
constexpr const char kExpressionURI[] = "https://kvo-synth.example.org/lv2/kvo#expression";
constexpr const char kSampleURI[] = "https://kvo-synth.example.org/lv2/kvo#sample";
constexpr const char kSoundDocumentURI[] = "https://kvo-synth.example.org/lv2/kvo#soundDocument";
// The note frequencies: a Scala scale (.scl) and its keyboard mapping (.kbm), each a
// path; an empty tuning path plays the default (equal-tempered) frequencies.
constexpr const char kTuningURI[] = "https://kvo-synth.example.org/lv2/kvo#tuning";
constexpr const char kKeymapURI[] = "https://kvo-synth.example.org/lv2/kvo#keymap";
// State: the whole sound as document text, and the sample file it plays (if any) as a
// path the host may map into its session.
constexpr const char kStateSoundURI[] = "https://kvo-synth.example.org/lv2/kvo#sound";
constexpr const char kStateSampleURI[] = "https://kvo-synth.example.org/lv2/kvo#samplePath";
// State: the tuning files as mapped paths (always saved; empty when there is none, so
// that restoring a session without a tuning returns to the default one; a preset,
// which has neither key, leaves the tuning as it is).
constexpr const char kStateTuningURI[] = "https://kvo-synth.example.org/lv2/kvo#tuningPath";
constexpr const char kStateKeymapURI[] = "https://kvo-synth.example.org/lv2/kvo#keymapPath";

enum port_index : uint32_t {
  kEventsPort = 0,  // atom:Sequence of MIDI events and patch messages
  kOutPort = 1,     // mono audio
  kNotifyPort = 2,  // atom:Sequence of patch:Set notifications
  kFirstControlPort = 3,
  // The sound's numbers in preset-field order: 30 coefficient fields, then fx, fy.
  kFxPort = kFirstControlPort + kFxField,
  kFyPort = kFirstControlPort + kFyField,
  kVoicesPort,
  kChannelPort,
  kGainPort,
  kPortCount
};
constexpr uint32_t kSoundControlCount = kFyField + 1;  // the ports that belong to the sound

// The defaults the synth starts with outside the sound: as kvo-render's.
constexpr float kDefaultGain = 0.25f;
constexpr int32_t kDefaultVoices = 20;
constexpr int32_t kOmni = 0;  // channel port: 0 every channel, 1..16 one channel

struct control_port {
  std::string symbol;
  std::string label;
  float minimum;
  float maximum;
  bool integer;
  preset_field field;  // kNoField for voices, channel and gain
};

// Port index kFirstControlPort .. kPortCount-1. Index must be a control port.
control_port ControlPort(uint32_t index);

// A float written the shortest way that reads back as the same float, in the C
// locale whatever the process's locale ("0.7", "1", "-0.4", "1e-07").
std::string FormatFloat(float value);

}  // namespace kvo_lv2
