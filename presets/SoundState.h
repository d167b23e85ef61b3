// The sound as its documents carry it, as plain values: what a document is written
// from and read into. Its owners (the sheet, the headless sound, the plugin) copy it
// from and into their widgets and engine objects. Any thread that owns the copy.
#pragma once

#include <vector>

#include "engine/EnvPoint.h"
#include "markup/String.h"
#include "presets/SoundFields.h"

class EnvData;

struct sound_state {
  sound_state();

  // The field texts exactly as typed (InitialFieldText at the start).
  BString fields[kPresetFieldCount];
  // The points of the envelopes of the first four groups, in list order.
  std::vector<EnvPoint> envelopes[kEnvelopeCount];
  BString soundAuthor{kDefaultAuthor};
  BString functionAuthor{kDefaultAuthor};
  // The sample a sample function names (a file name in the program's samples/, or a
  // full path), and whether the function is that sample rather than the expression.
  BString sampleFile;
  bool isSample = false;
  // The pitch-bend range in semitones, 0..24.
  float bendRange = kDefaultBendRange;
  // The oversampling factor (IsOversampleFactor).
  int32 oversample = kDefaultOversample;
};

// An envelope's points, and replacing them (the snapshot the voices read rebuilt).
// Window thread only (or the one thread of an offline render), as EnvData's list.
std::vector<EnvPoint> EnvelopePoints(const EnvData& envelope);
void SetEnvelopePoints(EnvData& envelope, const std::vector<EnvPoint>& points);
