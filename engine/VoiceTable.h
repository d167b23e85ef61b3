// The voice table: 21 slots, and the commands that start, release and remove voices.
//
// The slots are written only on the audio thread. The MIDI consumer's hooks (MIDI
// thread) and the window thread's voice-limit commands post small typed commands into
// two single-producer queues; the audio thread applies them, in the order they were
// posted across both queues, at the start of each period; the events of the period
// itself are applied at their own frame through Apply. So a voice is never rendered
// half-initialised, and controllers, notes and limits act in arrival order.
#pragma once

#include <atomic>

#include "engine/CommandQueue.h"
#include <cstdint>
#include "engine/relaxed.h"
#include "engine/sound_param.h"
#include "engine/terrain.h"
#include "engine/Tuning.h"
#include "engine/voice.h"

struct voice_command {
  enum kind_t : uint8_t {
    kNoteOn,
    kNoteOff,
    kControl,
    kAllNotesOff,  // release every note, pedal-held ones too
    kVoiceLimit,
    kRemoveOne,
    kPitchBend,    // value: -8192..8191
    kAllSoundOff,  // fade every voice out
    kBendRange     // value: cents, every channel
  };
  uint64_t sequence = 0;  // arrival order across both queues
  uint8_t kind = kNoteOn;
  uint8_t channel = 0;  // 0..15
  uint8_t data1 = 0;    // note or controller number
  uint8_t data2 = 0;    // velocity or controller value
  int32_t value = 0;    // voice limit, bend, bend range
};

class VoiceTable {
 public:
  static constexpr size_t kQueueCapacity = 4096;

  // sample (not owned; may be null) is what sampler2rfun reads for a note's start.
  explicit VoiceTable(const SampleTerrain* sample = nullptr);
  VoiceTable(const VoiceTable&) = delete;
  VoiceTable& operator=(const VoiceTable&) = delete;

  // The slots. Written by the audio thread only; any thread may read them.
  voice slot[kVoiceSlots];
  // The fading tails (see kTailSlots). Audio thread only.
  voice tail[kTailSlots];
  // Audio thread only: slot i of what the renderer plays (0 .. kRenderSlots-1).
  voice& RenderSlot(int32_t i) { return i < kVoiceSlots ? slot[i] : tail[i - kVoiceSlots]; }
  // Audio thread only: whether any slot or tail sounds.
  bool AnySounding() const;

  // MIDI thread (one producer at a time). False when the queue is full; the event is
  // then dropped and counted.
  bool PostNoteOn(uint8_t note, uint8_t velocity, uint8_t channel = 0);
  bool PostNoteOff(uint8_t note, uint8_t channel = 0);
  bool PostControlChange(uint8_t controller, uint8_t value, uint8_t channel = 0);
  bool PostPitchBend(int32_t bend, uint8_t channel = 0);  // -8192..8191
  bool PostAllNotesOff();                                 // releases every note
  bool PostAllSoundOff();                                 // fades every voice out

  // Window thread (one producer at a time).
  bool PostVoiceLimit(int32_t limit);  // lower to the limit at once, then keep it
  bool PostRemoveOne();                // remove one voice by the renderer's rule
  bool PostPanic();                    // fade every voice out, as all-sound-off
  // Notes played on the window (the on-screen keyboard), in order with the rest.
  bool PostWindowNoteOn(uint8_t note, uint8_t velocity, uint8_t channel);
  bool PostWindowNoteOff(uint8_t note, uint8_t channel);
  bool PostBendRange(int32_t cents);  // every channel's bend range

  // How long the fade of all-sound-off and panic lasts: about 5 ms.
  static constexpr double kFadeSeconds = 0.005;
  // Audio thread (the renderer): the fade's length in samples at the frame rate.
  int32_t FadeFrames() const { return fadeFrames_; }

  // Audio thread only: the pitch-bend ratio of a channel's voices (1 when unbent),
  // its bend (-8192..8191) and its range in cents.
  double BendRatio(int32_t channel) const { return bendRatio_[channel & 15]; }
  int32_t Bend(int32_t channel) const { return bend_[channel & 15]; }
  int32_t BendRangeCents(int32_t channel) const { return bendRange_[channel & 15]; }
  // Audio thread only: whether a channel's sustain pedal is down.
  bool PedalDown(int32_t channel) const { return pedal_[channel & 15]; }

  // The note frequencies of note-ons (null: EqualTemperedFrequency). Not owned; the
  // synth publishes it (release) and retires the old one through the reclaimer. The
  // audio thread reads it while it applies a note-on.
  void SetTuning(const tuning_table* table) { tuning_.store(table, std::memory_order_release); }
  const tuning_table* Tuning() const { return tuning_.load(std::memory_order_acquire); }

  // The terrain function that gives a starting note its start value (the MIDI
  // consumer's). Any thread; the audio thread reads it while it applies a note-on.
  void SetStartFunction(terrain_function f) { startFunction_.store(f); }
  terrain_function StartFunction() const { return startFunction_.load(); }

  // Any thread: the number of active slots as of the last applied commands or rendered
  // buffer, and the voice limit in force (written by audio, read by any thread).
  int32_t CountVox() const { return publishedCount_.load(); }
  int32_t VoiceLimit() const { return publishedLimit_.load(); }
  // Any thread: commands lost to a full queue.
  uint32_t DroppedCommands() const { return dropped_.load(std::memory_order_relaxed); }

  // Audio thread only. Applies every posted command in arrival order, then publishes
  // the count. Tests call it to act as the audio thread without rendering.
  void ApplyPending(const sound_param& params, relaxed<float>* controllers);

  // Audio thread only: applies one command now (an event of the period being rendered).
  void Apply(const voice_command& command, const sound_param& params, relaxed<float>* controllers);

  // The output's frame rate, for the voice filter's poles. Not while the audio thread
  // applies commands.
  void SetFrameRate(float rate);
  // Audio thread only, between renders: the voices' rate changes to rate under sounding
  // voices (the synth's factor of oversampling). Sets the rate as SetFrameRate does,
  // and gives every sounding voice's high-pass the poles a note started at that rate
  // has, its states rescaled so that each pole's low-passed level goes on unchanged: the
  // filter keeps its cutoff in Hz and its output does not step.
  void MoveToFrameRate(float rate);

  // Audio thread only: removes one voice, released ones first, the oldest first (ties
  // to the higher slot). False when no voice is active.
  bool RemoveOne();
  // Audio thread only: the same voice as RemoveOne, faded out over about 5 ms as a
  // tail rather than cut. False when no voice is active.
  bool FadeOne();

  // Audio thread only: the active slots right now.
  int32_t CountActive() const;
  // Audio thread only: makes CountVox() current.
  void PublishCount() { publishedCount_.store(CountActive()); }

 private:
  bool Post(CommandQueue<voice_command, kQueueCapacity>& queue, voice_command command);
  void StartNote(uint8_t note, uint8_t velocity, uint8_t channel, const sound_param& params,
                 const relaxed<float>* controllers);
  void ReleaseNote(uint8_t note, const sound_param& params);
  void Release(voice& v, const sound_param& params);
  void Control(uint8_t channel, uint8_t controller, uint8_t value, const sound_param& params);
  void SetBend(int32_t channel, int32_t bend, int32_t rangeCents);
  int32_t OldestActive(bool released) const;
  int32_t ChooseRemoved() const;
  // The voice in v goes on as a fading tail (its own fade, or a new one); v is then
  // free to be reused.
  void MoveToTail(const voice& v);

  CommandQueue<voice_command, kQueueCapacity> midiQueue_;    // MIDI thread -> audio
  CommandQueue<voice_command, kQueueCapacity> windowQueue_;  // window thread -> audio
  std::atomic<uint64_t> sequence_{0};                        // any posting thread
  std::atomic<uint32_t> dropped_{0};                         // any posting thread
  relaxed<terrain_function> startFunction_;
  const SampleTerrain* sample_;
  int32_t limit_ = 1;                   // audio thread only
  float frameRate_ = 44100.0f;          // set before the audio thread runs
  relaxed<int32_t> publishedCount_{0};  // written by audio, read by any thread
  relaxed<int32_t> publishedLimit_{1};  // written by audio, read by any thread
  int32_t fadeFrames_ = 221;            // set with the frame rate

  // Audio thread only: per channel, the bend, its range, the ratio they give, the
  // sustain pedal, and the registered parameter the data-entry controllers address
  // (controllers 101 and 100; 127 is none).
  int32_t bend_[16] = {};
  int32_t bendRange_[16] = {200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200};
  double bendRatio_[16] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  bool pedal_[16] = {};
  uint8_t rpnMsb_[16] = {127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127};
  uint8_t rpnLsb_[16] = {127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127};
  std::atomic<const tuning_table*> tuning_{nullptr};
};
