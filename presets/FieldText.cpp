/*
 * Turns committed field texts into numbers and stores them in the parameter record. The parsers
 * share one C locale object, so the process's own locale does not change a result.
 * ApplyParameterField finds the field's member, parses as that member's kind requires and stores
 * only an accepted value; a rejected text leaves the member as it was.
 */
#include "presets/FieldText.h"

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <locale.h>

#include "presets/SoundFields.h"
#include "engine/sound_param.h"

const char kControllerAlert[] = "Controller number must be between 0 and 127.";

namespace {

// One C locale object for the life of the process, made on first use.
locale_t CLocale() {
  static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
  return c;
}

}  // namespace

double ParseDoubleText(const char* text) { return strtod_l(text ? text : "", nullptr, CLocale()); }

long ParseLongText(const char* text) { return strtol_l(text ? text : "", nullptr, 10, CLocale()); }

bool ParseControllerNumberText(const char* text, int32* number) {
  const long v = ParseLongText(text);
  // Text without digits reads as 0 and passes as controller 0; "12x" gives 12, and "128" is
  // refused.
  if ((unsigned long)v > 127) return false;
  *number = int32(v);
  return true;
}

bool ParseDisplayScaleText(const char* text, float* scale) {
  const float v = ParseRealFieldText(text);
  // Written as a negation because NaN fails every ordered comparison. "600" gives a scale of 2.0.
  if (!(v > 0.0f)) return false;
  *scale = float(double(v) / 300.0);
  return true;
}

bool ParseLinkText(const char* text, float* value) {
  const float v = ParseRealFieldText(text);
  if (std::isnan(v)) return false;
  *value = v;
  return true;
}

// The longest finite text fits the buffer: 47 characters for each number at the float limit, 24 of
// fixed text and the NUL make 119 of 128.
std::string FormatEnvPointAttributes(float t, float val, bool keyUp) {
  char text[128];
  // snprintf follows the thread's locale: switch this thread to C for the call.
  const locale_t previous = uselocale(CLocale());
  std::snprintf(text, sizeof text, keyUp ? " t=\"%f\" val=\"%f\" fku=\"true\"" : " t=\"%f\" val=\"%f\" fku=\"false\"",
                double(t), double(val));
  uselocale(previous);
  return text;
}

field_outcome ApplyParameterField(sound_param& params, preset_field field, const char* text) {
  if (field < 0 || field >= kPresetFieldCount) return kNotParameterField;
  if (relaxed<float>* member = RealMember(params, field)) {
    const float v = ParseRealFieldText(text);
    if (std::isnan(v)) return kFieldKeptNaN;
    *member = v;
    return kFieldStored;
  }
  if (relaxed<int32>* member = ControllerMember(params, field)) {
    int32 number = 0;
    if (!ParseControllerNumberText(text, &number)) return kControllerRejected;
    *member = number;
    return kFieldStored;
  }
  return kNotParameterField;
}
