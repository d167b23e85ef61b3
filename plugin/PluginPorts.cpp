/*
 * Describes the sound's numbers and the input control ports for a host, working out each
 * coefficient's label and range from its field's position, and formats floats as text.
 */
#include "plugin/PluginPorts.h"

#include <charconv>

#include "engine/voice.h"

namespace kvo_lv2 {

namespace {
// How a host shows each group and coefficient.
const char* const kGroupLabels[kGroupCount] = {"dCx/dt", "dCy/dt", "Ax", "Ay", "Cx0", "Cy0"};
const char* const kCoefficientLabels[5] = {"envelope", "velocity", "key", "controller", "controller number"};
// Groups from kCx0Group on use this table; only the first entry differs, a constant instead of an
// envelope.
const char* const kLevelLabels[5] = {"constant", "velocity", "key", "controller", "controller number"};
}  // namespace

sound_number SoundNumber(preset_field field) {
  if (field == kFxField) return {"fx", "x frequency ratio", 0.0f, 16.0f, false, "coef", -1};
  if (field == kFyField) return {"fy", "y frequency ratio", 0.0f, 16.0f, false, "coef", -1};
  // Field 7 gives group 1 and coefficient 2, labelled "dCy/dt key". fx and fy must return before
  // this: 30 / 5 is 6, one past the last group label.
  const int32 group = int32(field) / 5, coefficient = int32(field) % 5;
  const bool rate = group < kAxGroup;
  sound_number n;
  n.symbol = NumberSymbol(field);
  n.label = std::string(kGroupLabels[group]) + " " +
            (group < kCx0Group ? kCoefficientLabels[coefficient] : kLevelLabels[coefficient]);
  n.group = group;
  if (coefficient == 4) {
    n.minimum = 0, n.maximum = 127, n.integer = true, n.unit = nullptr;
  } else {
    // Rates run in turns per second, levels in terrain units: wide enough for every
    // shipped sound several times over. Documents may hold values beyond them.
    n.minimum = rate ? -20.0f : -10.0f;
    n.maximum = rate ? 20.0f : 10.0f;
    n.integer = false;
    n.unit = rate ? "hz" : nullptr;
  }
  return n;
}

control_port ControlPort(uint32_t index) {
  switch (index) {
    case kVoicesPort:
      return {"voices", "voices", 1.0f, float(kMaxVoices), true};
    case kChannelPort:
      return {"channel", "MIDI channel", 0.0f, 16.0f, true};
    case kQualityPort:
      return {"quality", "oversampling", 1.0f, 8.0f, true};
    // An index without a case lands here, even kLatencyPort, so callers must pass input controls
    // only.
    default:
      return {"gain", "gain", 0.0f, 1.0f, false};
  }
}

std::string FormatFloat(float value) {
  char text[32];
  // to_chars writes no terminating null, so the string's end comes from result.ptr; 32 characters
  // hold any float in shortest form.
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

}  // namespace kvo_lv2
