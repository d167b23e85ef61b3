/*
 * Works out a control port's symbol, label, range and preset field from its index alone. The
 * coefficient ports are computed from group and coefficient, and the few others are listed in a
 * switch. FormatFloat stands apart and turns a float into its shortest text.
 */
#include "plugin/PluginPorts.h"

#include <charconv>

#include "engine/voice.h"

namespace kvo_lv2 {

namespace {
// How a host shows each group and coefficient.
const char* const kGroupLabels[kGroupCount] = {"dCx/dt", "dCy/dt", "Ax", "Ay", "Cx0", "Cy0"};
// The two label lists differ in their first entry: the groups before kCx0Group start with an
// envelope amount, the later ones with a constant.
const char* const kCoefficientLabels[5] = {"envelope", "velocity", "key", "controller", "controller number"};
const char* const kLevelLabels[5] = {"constant", "velocity", "key", "controller", "controller number"};
}  // namespace

control_port ControlPort(uint32_t index) {
  const uint32_t c = index - kFirstControlPort;
  if (c < uint32_t(kGroupFieldCount)) {
    // Five coefficients per group: c = 7 gives group 1, coefficient 2, labelled "dCy/dt key".
    const int32 group = int32(c) / 5, coefficient = int32(c) % 5;
    const bool rate = group < kAxGroup;
    control_port p;
    p.symbol = std::string(kGroupNames[group]) + "_" + CoefficientName(group, coefficient);
    p.label = std::string(kGroupLabels[group]) + " " +
              (group < kCx0Group ? kCoefficientLabels[coefficient] : kLevelLabels[coefficient]);
    p.field = GroupField(group, coefficient);
    if (coefficient == 4) {
      p.minimum = 0, p.maximum = 127, p.integer = true;
    } else {
      // Rates run in turns per second, levels in terrain units: wide enough for every
      // shipped sound several times over. Documents may hold values beyond them.
      p.minimum = rate ? -20.0f : -10.0f;
      p.maximum = rate ? 20.0f : 10.0f;
      p.integer = false;
    }
    return p;
  }
  // Gain is the default case, so an index past the last port would also be described as gain.
  switch (index) {
    case kFxPort:
      return {"fx", "x frequency ratio", 0.0f, 16.0f, false, kFxField};
    case kFyPort:
      return {"fy", "y frequency ratio", 0.0f, 16.0f, false, kFyField};
    case kVoicesPort:
      return {"voices", "voices", 1.0f, float(kMaxVoices), true, kNoField};
    case kChannelPort:
      return {"channel", "MIDI channel", 0.0f, 16.0f, true, kNoField};
    default:
      return {"gain", "gain", 0.0f, 1.0f, false, kNoField};
  }
}

std::string FormatFloat(float value) {
  // to_chars writes no terminating zero, hence the string built from the range up to result.ptr.
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

}  // namespace kvo_lv2
