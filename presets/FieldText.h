// How the editor's committed field texts become numbers, shared by the editor's
// command handler and the headless sound (kvo-render), so both read a document the
// same way. Numbers are always read and written in the C locale: a desktop with a
// decimal comma must still read "0.25" as a quarter and write envelope points with a
// point. Any thread (pure functions of their arguments).
#pragma once

#include <string>

#include "presets/SoundFields.h"
#include "sys/Status.h"

struct sound_param;

// strtod in the C locale: leading white space skipped, the longest prefix that forms a
// number used, 0 for a text without one (and for null).
double ParseDoubleText(const char* text);
// strtol base 10 in the C locale (white space and a sign allowed; 0 without digits).
long ParseLongText(const char* text);

// A real-valued parameter field: the text narrowed to a float (may be NaN or infinite).
inline float ParseRealFieldText(const char* text) { return float(ParseDoubleText(text)); }

// A controller number field: true with *number set when the text reads as 0..127;
// false for anything else, a negative number included (taken as unsigned it is huge).
bool ParseControllerNumberText(const char* text, int32* number);

// The display width field: true with the function view's scale (width / 300, formed in
// double precision) when the width reads as more than 0; false otherwise (NaN included).
bool ParseDisplayScaleText(const char* text, float* scale);

// A link point field: true with the value unless it reads as NaN.
bool ParseLinkText(const char* text, float* value);

// The attribute text of one envelope point: ` t="%f" val="%f" fku="true|false"`, both
// numbers with six decimals and a point.
std::string FormatEnvPointAttributes(float t, float val, bool keyUp);

// What a committed parameter field did to the sound parameter record.
enum field_outcome {
  kNotParameterField,   // the field is no coefficient, controller or ratio field
  kFieldStored,         // the value is in the record
  kFieldKeptNaN,        // the text read as NaN: the member kept its value
  kControllerRejected,  // not 0..127: the member kept its value; show kControllerAlert
};

// The parameter fields (the six groups' coefficients and controllers, fx, fy): parses
// text as the field's kind requires and stores it in its member of params. Every
// outcome but kNotParameterField marks the sound as edited. Window thread (or the one
// thread of an offline render); each member is written by one relaxed store.
field_outcome ApplyParameterField(sound_param& params, preset_field field, const char* text);

extern const char kControllerAlert[];
