// The wave-terrain renderer: advances every active voice of the table sample by
// sample (envelopes, orbit, terrain height, the voice's high-pass filter), sums the
// voices and scales the sum by the gain.
//
// Time runs on a fixed grid of steps of kStepFrames from the renderer's start: the
// parameters, controllers, envelopes and terrain are read at the start of each step
// and what glides (the pitch bend, the gain) glides across the whole step. A step
// may be rendered in several parts (the synth stops at every event, and at the end of
// every period); the parts give the samples the whole step would, so the output does
// not depend on the period or on where the events fall.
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
  // A released voice whose output stays below this (-120 dBFS) for kQuietSeconds ends,
  // whatever its orbit still does: nobody hears it.
  static constexpr float kQuiet = 1e-6f;
  static constexpr double kQuietSeconds = 1.0;
  static constexpr uint32_t kStepFrames = 16;

  // The records are not owned and outlive the renderer. sample is what sampler2rfun
  // plays here.
  Renderer(relaxed<float>* controllers, sound_param* params, VoiceTable* voices, const SampleTerrain* sample);
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  // Audio thread only. Writes count samples (1 .. StepLeft()) and advances every
  // active voice by count sample periods; a step that begins here reads the
  // parameters, controllers, envelopes and terrain. At the end of a step, ends the
  // released voices that can no longer sound or be heard. Must run inside a read
  // section of the reclaimer. Never allocates, locks, blocks or logs.
  void Render(float* buffer, uint32_t count);
  // Audio thread only, at the start of each read section (each period) before its
  // first Render: a step begun in an earlier section reads the retirable objects it
  // uses (envelope snapshots, the terrain, the sample) again, since the ones it read
  // may be freed once that section has ended.
  void EnterPeriod();
  // A sound change under sounding voices cross-fades: the envelope values and the
  // terrain heights (the sample, a built-in terrain or an add-on's) move from the old
  // ones to the new over this long, the old objects read, and the old add-on's code
  // run, until the fade ends. Whoever replaces them retires them through the
  // reclaimer, never frees or unloads them at once.
  static constexpr double kCrossFadeSeconds = 0.01;
  // Audio thread only, at the start of a call: whether the renderer still needs what
  // it read in its last read section (a cross-fade is running, or the published
  // terrain or envelopes are no longer the ones it renders, so one is about to start).
  bool NeedsOldViews() const;
  // Audio thread only: what was read before may be gone (the read section was not
  // held); no cross-fade runs or starts from it.
  void ForgetOldViews();
  // Audio thread only: frames left in the current step (1 .. kStepFrames).
  uint32_t StepLeft() const { return kStepFrames - stepPos_; }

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

  // Audio thread only, between Render calls: the voices' high-pass runs in double (an
  // oversampled render) or in float (at the output rate, the samples as they always
  // were).
  void SetPreciseFilter(bool on) { preciseFilter_ = on; }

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

  // The coefficients that glide: dcxEnv, dcxVel, dcxKey, dcxCtl, the same four of
  // dcy, then axOne, axVel, axKey, axCtl and the same four of ay.
  static constexpr int kGlided = 16;

 public:
  // How long a parameter or controller glides from its old value to the new: four
  // steps (about 1.5 ms at 44.1 kHz), long enough that a wheel moved in 128 stairs puts
  // no audible corners into the sound. A multiple of kStepFrames.
  static constexpr uint32_t kGlideFrames = 4 * kStepFrames;

 private:
  // What every kernel reads once per step: the buffer, the terrain, the envelope
  // snapshots and the parameters.
  struct step {
    float* buffer;
    uint32_t count;
    double dt;
    uint32_t k0;  // where in the step this part begins
    bool last;    // the part ends the step
    uint64_t serial;
    terrain_view terrain;
    // The cross-fades running in this part: what is faded from, the samples of the
    // fade done before the part, and the fade's length.
    bool terrainFading, envFading;
    terrain_view fadeTerrain;
    env_view fadeEnvs[4];
    uint32_t terrainFadeDone, envFadeDone;
    uint32_t crossFrames;
    double bend[16];  // each channel's bend ratio at the step's end
    env_view envs[4];
    float dcxEnv, dcxVel, dcxKey, dcxCtl, dcyEnv, dcyVel, dcyKey, dcyCtl;
    float axOne, axVel, axKey, axCtl, ayOne, ayVel, ayKey, ayCtl;
    double fx, fy;
    float dcxCtlFactor, dcyCtlFactor;
    // While a parameter or a controller glides (glide), the sixteen coefficients above
    // from dcxEnv to ayCtl, each moving linearly from its old value to its new one
    // over kGlideFrames: glided[p][k] is what sample k of the step uses.
    bool glide;
    float glided[kGlided][kStepFrames];
  };
  // The glide of the coefficients (audio thread only): where it started, where it goes,
  // where the last step left them, and the frames of it done.
  float glideFrom_[kGlided] = {};
  float glideTo_[kGlided] = {};
  float glideNow_[kGlided] = {};
  uint32_t glideDone_ = kGlideFrames;
  // afterQuiet: nothing sounded in the last step, so nothing glides into this one.
  void BeginStep(bool afterQuiet);
  // allowFade: voices sounded with the views in use, so a change cross-fades.
  void ReadViews(bool allowFade);
  // The value at sample `done` (0 based) of a cross-fade from `from` to `to`, the
  // same in every kernel.
  static float CrossFade(float from, float to, uint32_t done, uint32_t total) {
    return done < total ? from + (to - from) * (float(done + 1) / float(total)) : to;
  }
  bool viewsStale_ = true;      // audio thread only
  bool preciseFilter_ = false;  // audio thread only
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
  // After a step: a released voice that can no longer sound, or has not been heard
  // for kQuietSeconds, ends (see Render).
  void EndIfSettled(voice& v, const step& s, float startTime, float loudest, const float relvals[4], float dcxV,
                    float dcxK, float dcyV, float dcyK);
  void EndIfQuiet(voice& v, int32_t slot, float loudest);

  // Per render slot, what lasts from one part of a step to the next: the step and the
  // note it belongs to, the voice's time at the step's start and its loudest output
  // so far; and, across steps, how long a released voice has been quiet.
  struct slot_step {
    uint64_t step = 0;
    uint32_t serial = 0;
    float startTime = 0.0f;
    float loudest = 0.0f;
    int64_t quietFrames = 0;
  };
  // Audio thread only: true when slot s begins a part of the step that is its first
  // (a new step, or a new note in the slot); its slot_step is then started.
  bool FirstPart(int32_t s, const voice& v, const step& st);
  step step_{};
  uint32_t stepPos_ = 0;     // audio thread only
  uint64_t stepSerial_ = 0;  // audio thread only: steps begun
  bool quietStep_ = true;    // audio thread only: nothing has sounded in this step yet
  float stepGain0_ = 0.0f;   // audio thread only: the gain at the end of the last step
  float stepGain1_ = 0.0f;   // and at the end of this one
  slot_step slotSteps_[kRenderSlots];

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
    // A bent voice's rotation of its next sample, carried from one part of a step to
    // the next (valid while rotStep is the step's serial).
    double cIx = 1.0, sIx = 0.0, cIy = 1.0, sIy = 0.0;
    uint64_t rotStep = 0;
  };
  int32_t hints_[kRenderSlots][4] = {};
  phasor phasors_[kRenderSlots];
  float times_[kChunk] = {};
  float env_[4][kChunk] = {};
  float orbitX_[kChunk] = {};
  float orbitY_[kChunk] = {};
  float height_[kChunk] = {};
  float fadeHeight_[kChunk] = {};
  float fadeEnv_[kChunk] = {};
  int32_t fadeHints_[kRenderSlots][4] = {};

  // The lane kernels' chunk: four voices to a lane group, active voices packed in slot
  // order; orbit points, heights and outputs as [group][sample][lane], and
  // the times and envelope values of each set of voices that share them (equal time,
  // key state and note-off levels).
  static constexpr int kLanes = 4;
  static constexpr int kLaneGroups = (kRenderSlots + kLanes - 1) / kLanes;
  // Fewer active voices than this take the portable kernel even where lanes are chosen:
  // measured slower in lanes (bench_engine's BM_RenderVoiceCount).
  static constexpr int kLaneMinVoices = 3;
  alignas(32) float laneX_[kLaneGroups * kChunk * kLanes] = {};
  alignas(32) float laneY_[kLaneGroups * kChunk * kLanes] = {};
  alignas(32) float laneH_[kLaneGroups * kChunk * kLanes] = {};
  alignas(32) float laneFadeH_[kLaneGroups * kChunk * kLanes] = {};
  alignas(32) float laneOut_[kLaneGroups * kChunk * kLanes] = {};
  // Lane groups whose filters run in one pass over a chunk's samples.
  static constexpr int kFilterBatch = 3;
  alignas(32) float shareTimes_[kRenderSlots][kChunk] = {};
  alignas(32) float shareEnv_[kRenderSlots][4][kChunk] = {};
  alignas(32) float formulaEnv_[kRenderSlots][4][kChunk] = {};
};

// Inline: every kernel asks it of every voice in every part.
inline bool Renderer::FirstPart(int32_t slot, const voice& v, const step& st) {
  slot_step& ss = slotSteps_[slot];
  const uint32_t serial = v.serial;
  if (ss.step == st.serial && ss.serial == serial) return false;
  if (ss.serial != serial) ss.quietFrames = 0;
  ss.step = st.serial;
  ss.serial = serial;
  ss.startTime = float(double(v.time));
  ss.loudest = 0.0f;
  return true;
}
