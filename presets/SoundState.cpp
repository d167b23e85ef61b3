/*
 * Gives a fresh state its starting field texts, and carries envelope points between an EnvData and
 * a plain vector by copying each point.
 */
#include "presets/SoundState.h"

#include "engine/EnvData.h"

sound_state::sound_state() {
  for (int32 f = 0; f < kPresetFieldCount; ++f) fields[f] = InitialFieldText(preset_field(f));
}

std::vector<EnvPoint> EnvelopePoints(const EnvData& envelope) {
  std::vector<EnvPoint> points;
  points.reserve(size_t(envelope.CountPoints()));
  for (int32 i = 0; i < envelope.CountPoints(); ++i) points.push_back(*envelope.PointAt(i));
  return points;
}

void SetEnvelopePoints(EnvData& envelope, const std::vector<EnvPoint>& points) {
  envelope.DeleteAllPoints();
  for (const EnvPoint& p : points) envelope.AddPoint(new EnvPoint(p));
  // Runs once, after the last point is added, so the rebuilt snapshot covers the whole list.
  envelope.ProduceCalcPts();
}
