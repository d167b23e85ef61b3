// The wave-terrain renderer: advances every active voice of the table sample by
// sample (envelopes, orbit, terrain height, the voice's high-pass filter), sums the
// voices and scales the sum by the gain. One step at a time; the synth decides how
// long a step is and applies the voice commands between steps.
#pragma once

#include <cstdint>

#include "engine/EnvData.h"
#include "engine/VoiceTable.h"
#include "engine/relaxed.h"
#include "engine/sound_param.h"
#include "engine/terrain.h"

class Renderer {
 public:
  // Released voices whose orbit has come to rest end once their output stays below
  // this for a whole step: what they would still add is far under a float's
  // resolution of any audible signal.
  static constexpr float kSilence = 1e-7f;

  // The records are not owned and outlive the renderer.
  Renderer(relaxed<float>* controllers, sound_param* params, VoiceTable* voices);
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  // Audio thread only. Writes count samples and advances every active voice by count
  // sample periods; the parameters, controllers, envelopes and terrain are read once,
  // at the start. Ends the released voices that can no longer sound. Must run inside a
  // read section of the reclaimer. Never allocates, locks, blocks or logs.
  void Render(float* buffer, uint32_t count);

  // Any thread. A gain outside 0..1 (or NaN) is ignored. Read once per step.
  void SetGain(float gain);
  float Gain() const { return gain_.load(); }

  // Any thread (the window thread installs terrains). Used from the next step on.
  void SetFunction(terrain_function f) { function_.store(f); }
  terrain_function Function() const { return function_.load(); }

  // Not while the audio thread renders. A rate that is not a positive number is ignored.
  void SetFrameRate(float rate) {
    if (rate > 0.0f && rate < 1e9f) frameRate_.store(rate);
  }
  float FrameRate() const { return frameRate_.load(); }

  // Any thread: voices ended because they fell silent (written by audio).
  uint32_t EndedVoices() const { return ended_.load(); }

 private:
  relaxed<float>* controllers_;
  sound_param* params_;
  VoiceTable* voices_;
  relaxed<terrain_function> function_;
  relaxed<float> gain_{0.0f};
  relaxed<float> frameRate_{44100.0f};
  relaxed<uint32_t> ended_{0};

  // Audio thread only: per voice and envelope, the segment found last time; per voice,
  // the phasors; the envelope values, orbit points and terrain heights of the chunk
  // being rendered.
  static constexpr uint32_t kChunk = 64;
  // Samples between exact starts of the phasors: their error after that many
  // rotations is about 1e-13, far below a float step of the orbit point.
  static constexpr uint32_t kResync = 256;
  struct phasor {
    double incx = 0.0, cosIncx = 1.0, sinIncx = 0.0;
    double incy = 0.0, cosIncy = 1.0, sinIncy = 0.0;
    // cos and sin of the phases phasex and phasey, sinceSync samples after the last
    // exact start. A NaN phase never matches, so the first use starts exactly.
    double phasex = __builtin_nan(""), cosx = 1.0, sinx = 0.0;
    double phasey = __builtin_nan(""), cosy = 1.0, siny = 0.0;
    uint32_t sinceSync = 0;
  };
  int32_t hints_[kVoiceSlots][4] = {};
  phasor phasors_[kVoiceSlots];
  float times_[kChunk] = {};
  float env_[4][kChunk] = {};
  float orbitX_[kChunk] = {};
  float orbitY_[kChunk] = {};
  float height_[kChunk] = {};
};
