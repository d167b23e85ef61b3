// The wave-terrain renderer: advances every active voice of the table sample by
// sample (envelopes, orbit, terrain height, the voice's high-pass filter), sums the
// voices and scales the sum by the gain. One step at a time; the synth decides how
// long a step is and applies the voice commands between steps.
//
// Three kernels give the same samples bit for bit: the portable one (a voice at a
// time, plain C++), and two that advance four voices side by side in vector lanes,
// built for SSE2 and for AVX2. Every kernel does each voice's operations in the same
// order and precision, without contraction into fused multiply-adds, so the lanes
// change only how many voices one instruction serves. The best kernel the CPU has is
// chosen at construction.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/EnvData.h"
#include "engine/VoiceTable.h"
#include "engine/relaxed.h"
#include "engine/sound_param.h"
#include "engine/terrain.h"

// The renderer's kernels, in the order of preference.
enum class render_kernel : int32_t { kPortable = 0, kSse2 = 1, kAvx2 = 2 };

// Any thread. "portable", "sse2", "avx2".
const char* RenderKernelName(render_kernel k);
// Any thread: whether this CPU (and this build) can run k.
bool RenderKernelAvailable(render_kernel k);
// Any thread: the kernel renderers start with: the environment's KVO_RENDER_KERNEL
// (a name above) when this CPU can run it, else the best one it can.
render_kernel DefaultRenderKernel();

class Renderer {
 public:
  // Released voices whose orbit has come to rest end once their output stays below
  // this for a whole step: what they would still add is far under a float's
  // resolution of any audible signal.
  static constexpr float kSilence = 1e-7f;

  // The records are not owned and outlive the renderer. sample is what sampler2rfun
  // plays here.
  Renderer(relaxed<float>* controllers, sound_param* params, VoiceTable* voices, const SampleTerrain* sample);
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

  // Window thread (one writer: whoever installs terrains). Used from the next step
  // on. block, when given, is f's block form and is used in its place; without one
  // the renderer calls f once per voice and sample.
  void SetFunction(terrain_function f, terrain_block_function block = nullptr);
  terrain_function Function() const { return function_.load(); }
  terrain_block_function BlockFunction() const { return block_.load(); }

  // Not while the audio thread renders. False (and no change) when the CPU cannot
  // run k.
  bool SetKernel(render_kernel k);
  render_kernel Kernel() const { return kernel_.load(); }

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
  const SampleTerrain* sample_;
  relaxed<terrain_function> function_;
  // The block form of function_; the pair is published under a sequence count that is
  // odd while the window thread writes it, so a step that sees the count change (or
  // odd) uses function_ alone and never pairs one terrain with another's block form.
  relaxed<terrain_block_function> block_{nullptr};
  std::atomic<uint32_t> functionSeq_{0};
  relaxed<render_kernel> kernel_{render_kernel::kPortable};
  relaxed<float> gain_{0.0f};
  relaxed<float> frameRate_{44100.0f};
  relaxed<uint32_t> ended_{0};

  // What every kernel reads once per step: the buffer, the terrain, the envelope
  // snapshots and the parameters.
  struct step {
    float* buffer;
    uint32_t count;
    double dt;
    terrain_view terrain;
    env_view envs[4];
    float dcxEnv, dcxVel, dcxKey, dcxCtl, dcyEnv, dcyVel, dcyKey, dcyCtl;
    float axOne, axVel, axKey, axCtl, ayOne, ayVel, ayKey, ayCtl;
    double fx, fy;
    float dcxCtlFactor, dcyCtlFactor;
  };
  void RenderPortable(const step& s);
  void RenderLanesSse2(const step& s);
  void RenderLanesAvx2(const step& s);
  // The gain of a fading voice at sample k of a step that started with `left` samples
  // of the fade to go: it reaches 0 on the fade's last sample. Every kernel scales by
  // exactly this.
  static float FadeGain(int32_t left, uint32_t k, float total) {
    const int64_t r = int64_t(left) - int64_t(k) - 1;
    return r > 0 ? float(r) / total : 0.0f;
  }
  // After a step of a fading voice: the fade goes on, or the voice ends.
  static void EndFade(voice& v, int32_t fadeLeft, uint32_t count);
  // After a step: a released voice that can no longer sound ends (see Render).
  void EndIfSettled(voice& v, const step& s, float startTime, float loudest, const float relvals[4], float dcxV,
                    float dcxK, float dcyV, float dcyK);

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

  // The lane kernels' chunk: four voices to a lane group, active voices packed in slot
  // order; orbit points and heights as [group][sample][lane], outputs per voice, and
  // the times and envelope values of each set of voices that share them (equal time,
  // key state and note-off levels).
  static constexpr int kLanes = 4;
  static constexpr int kLaneGroups = (kVoiceSlots + kLanes - 1) / kLanes;
  alignas(32) float laneX_[kLaneGroups * kChunk * kLanes] = {};
  alignas(32) float laneY_[kLaneGroups * kChunk * kLanes] = {};
  alignas(32) float laneH_[kLaneGroups * kChunk * kLanes] = {};
  alignas(32) float voiceOut_[kVoiceSlots][kChunk] = {};
  alignas(32) float shareTimes_[kVoiceSlots][kChunk] = {};
  alignas(32) float shareEnv_[kVoiceSlots][4][kChunk] = {};
};
