// The properties the sheet needs beyond plugin/Protocol.h, until the plugin carries
// them there: the four envelopes, the sample frequency and the voices' orbits. Named
// below the plugin's URI like the others. Header-only; any thread (the writers and
// readers allocate nothing).
//
// - kvo#envelope0 .. kvo#envelope3 (dCx/dt, dCy/dt, Ax, Ay): an atom:Vector of
//   atom:Float, three floats a point (t, val, 1 for a key-up point else 0), in order.
//   Set by the UI after each edit; reported by the plugin like every property.
// - kvo#sampleFrequency: atom:Float, Hz, one turn of the sample's spiral.
// - kvo#orbits (reported by the plugin only, at most 30 times a second while voices
//   sound, and once empty when the last one ends): an atom:Vector of atom:Float, for
//   each sounding voice its point count n and then n (x, y) pairs of the function
//   plane, the next revolution the voice follows.
#pragma once

#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <string>
#include <vector>

#include "plugin/Protocol.h"
#include "presets/SynthHost.h"

namespace kvo_lv2 {

#define KVO_UI_PREFIX "https://kvo-synth.example.org/lv2/kvo#"
// The UI itself (kvo.ttl declares it under this URI, in the module kvo_ui.so).
constexpr const char kUiURI[] = KVO_UI_PREFIX "ui";
constexpr const char kEnvelopeURIPrefix[] = KVO_UI_PREFIX "envelope";
constexpr const char kSampleFrequencyURI[] = KVO_UI_PREFIX "sampleFrequency";
constexpr const char kOrbitsURI[] = KVO_UI_PREFIX "orbits";
#undef KVO_UI_PREFIX

// The most envelope points a message carries, as documents hold them.
constexpr uint32_t kMaxEnvelopePoints = 256;

struct ui_uris {
  LV2_URID atomVector = 0, envelopes[4] = {}, sampleFrequency = 0, orbits = 0;

  void Map(LV2_URID_Map* map) {
    atomVector = map->map(map->handle, LV2_ATOM__Vector);
    for (int i = 0; i < 4; ++i) envelopes[i] = map->map(map->handle, (kEnvelopeURIPrefix + std::to_string(i)).c_str());
    sampleFrequency = map->map(map->handle, kSampleFrequencyURI);
    orbits = map->map(map->handle, kOrbitsURI);
  }
  // The envelope a property names (0..3), or -1.
  int32_t Envelope(LV2_URID key) const {
    for (int i = 0; i < 4; ++i)
      if (envelopes[i] == key) return i;
    return -1;
  }
};

// A patch:Set of a float vector (an envelope's points, the orbits). False when the
// forge's buffer is full.
inline bool WriteSetVector(LV2_Atom_Forge* forge, const uris& u, LV2_URID key, const float* values, uint32_t count) {
  LV2_Atom_Forge_Frame frame;
  if (!lv2_atom_forge_object(forge, &frame, 0, u.patchSet) || !lv2_atom_forge_key(forge, u.patchProperty) ||
      !lv2_atom_forge_urid(forge, key) || !lv2_atom_forge_key(forge, u.patchValue) ||
      !lv2_atom_forge_vector(forge, sizeof(float), u.atomFloat, count, values))
    return false;
  lv2_atom_forge_pop(forge, &frame);
  return true;
}

// The floats of an atom:Vector of atom:Float; false for any other atom.
inline bool ReadFloatVector(const uris& u, const ui_uris& ui, const LV2_Atom* value, const float** values,
                            uint32_t* count) {
  if (value->type != ui.atomVector || value->size < sizeof(LV2_Atom_Vector_Body)) return false;
  const auto* body = static_cast<const LV2_Atom_Vector_Body*>(LV2_ATOM_BODY_CONST(value));
  if (body->child_type != u.atomFloat || body->child_size != sizeof(float)) return false;
  *count = (value->size - uint32_t(sizeof(LV2_Atom_Vector_Body))) / uint32_t(sizeof(float));
  *values = reinterpret_cast<const float*>(body + 1);
  return true;
}

// An envelope's points as the vector carries them, and back (a vector whose length is
// no multiple of three, or longer than kMaxEnvelopePoints, reads as false).
inline std::vector<float> EnvelopeVector(const std::vector<envelope_point>& points) {
  std::vector<float> v;
  v.reserve(points.size() * 3);
  for (const envelope_point& p : points) v.insert(v.end(), {p.t, p.val, p.keyUp ? 1.0f : 0.0f});
  return v;
}
inline bool EnvelopeFromVector(const float* values, uint32_t count, std::vector<envelope_point>* points) {
  if (count % 3 != 0 || count / 3 > kMaxEnvelopePoints) return false;
  points->clear();
  for (uint32_t i = 0; i < count; i += 3) points->push_back({values[i], values[i + 1], values[i + 2] != 0.0f});
  return true;
}

// The orbits a vector carries, at most capacity of them; points beyond a voice's
// capacity are dropped, and a count that runs past the vector ends the reading.
inline int32_t OrbitsFromVector(const float* values, uint32_t count, voice_orbit* out, int32_t capacity) {
  int32_t voices = 0;
  uint32_t i = 0;
  while (i < count && voices < capacity) {
    const float n = values[i++];
    if (!(n >= 0) || n > 4096 || i + uint32_t(n) * 2 > count) break;
    voice_orbit& o = out[voices++];
    o.count = 0;
    for (uint32_t k = 0; k < uint32_t(n); ++k, i += 2)
      if (o.count < voice_orbit::kCapacity) o.points[o.count++] = {values[i], values[i + 1]};
  }
  return voices;
}

}  // namespace kvo_lv2
