/*
 * Translates a field's number into its document names, its place in a sound record and its
 * starting text. For the first 30 fields, division by 5 gives the group and the remainder gives
 * the coefficient. The enum order, the name tables and the member arrays below therefore have to
 * change together. The member lookups return pointers into the caller's record, which are valid
 * only as long as that record.
 */
#include "presets/SoundFields.h"

#include "engine/sound_param.h"

const char kDefaultAuthor[] = "Beta User";
const char kKvoVersion[] = "0.2.0 beta";
const char kOversampleAlert[] = "Oversampling must be 1, 2, 4 or 8.";

const char* const kGroupNames[kGroupCount] = {"dcxdt", "dcydt", "ax", "ay", "cx0", "cy0"};

namespace {
const char* const kEnvelopedCoefficients[5] = {"env", "vel", "key", "ctl", "ctlnum"};
const char* const kLevelCoefficients[5] = {"one", "vel", "key", "ctl", "ctlnum"};
}  // namespace

const char* CoefficientName(int32 group, int32 index) {
  // An index out of range gives an empty string, not null, so the result can be read as text.
  if (group < 0 || group >= kGroupCount || index < 0 || index >= 5) return "";
  return group < kCx0Group ? kEnvelopedCoefficients[index] : kLevelCoefficients[index];
}

// Field 17 is group 3, index 2, which gives ay.key. The two ratios are tested first because their
// numbers lie past the groups and would fail the range check.
relaxed<float>* RealMember(sound_param& p, preset_field field) {
  if (field == kFxField) return &p.fx;
  if (field == kFyField) return &p.fy;
  if (field < 0 || field >= kGroupFieldCount) return nullptr;
  const int32 group = field / 5, index = field % 5;
  // The fifth coefficient is an integer controller number, which ControllerMember hands out.
  if (index == 4) return nullptr;
  if (group < kAxGroup) {
    rate_coefficients& r = group == kDcxdtGroup ? p.dcxdt : p.dcydt;
    relaxed<float>* members[4] = {&r.env, &r.vel, &r.key, &r.ctl};
    return members[index];
  }
  level_coefficients* groups[4] = {&p.ax, &p.ay, &p.cx0, &p.cy0};
  level_coefficients& l = *groups[group - kAxGroup];
  relaxed<float>* members[4] = {&l.one, &l.vel, &l.key, &l.ctl};
  return members[index];
}

relaxed<int32>* ControllerMember(sound_param& p, preset_field field) {
  if (field < 0 || field >= kGroupFieldCount || field % 5 != 4) return nullptr;
  switch (field / 5) {
    case kDcxdtGroup:
      return &p.dcxdt.ctlnum;
    case kDcydtGroup:
      return &p.dcydt.ctlnum;
    case kAxGroup:
      return &p.ax.ctlnum;
    case kAyGroup:
      return &p.ay.ctlnum;
    case kCx0Group:
      return &p.cx0.ctlnum;
    // The range check leaves only group 5 for this case: field 29 has remainder 4 and gives
    // cy0.ctlnum.
    default:
      return &p.cy0.ctlnum;
  }
}

const char* InitialFieldText(preset_field field) {
  if (field >= 0 && field < kGroupFieldCount) {
    const int32 group = field / 5, index = field % 5;
    // env / one is 1 in the four enveloped groups, everything else 0.
    return index == 0 && group < kCx0Group ? "1" : "0";
  }
  switch (field) {
    case kFxField:
    case kFyField:
      return "1";
    case kExpressionField:
      return "(5*(x*y*y-y*x*x)-3*(x-y))/((1+x*x+y*y)*(1+x*x+y*y))";
    case kDisplayWidthField:
      return "15";
    case kLinkFunctionXField:
    case kLinkFunctionYField:
      return "0";
    case kLinkScreenXField:
    case kLinkScreenYField:
      return "0.5";
    case kSampleFrequencyField:
      return "440";
    default:
      return "";
  }
}
