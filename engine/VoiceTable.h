// The voice table: 21 slots, and the commands that start, release and remove voices.
//
// The slots are written only on the audio thread. The MIDI consumer's hooks (MIDI
// thread) and the window thread's voice-limit commands post small typed commands into
// two single-producer queues; the audio thread applies them, in the order they were
// posted across both queues, at the start of each buffer. So a voice is never rendered
// half-initialised, and controllers, notes and limits act in arrival order.
#pragma once

#include <atomic>

#include "CommandQueue.h"
#include "SupportDefs.h"
#include "relaxed.h"
#include "sound_param.h"
#include "terrain.h"
#include "voice.h"

struct voice_command {
  enum kind_t : uint8 { kNoteOn, kNoteOff, kControl, kAllNotesOff, kVoiceLimit, kRemoveOne };
  uint64 sequence = 0;  // arrival order across both queues
  uint8 kind = kNoteOn;
  uint8 data1 = 0;      // note or controller number
  uint8 data2 = 0;      // velocity or controller value
  int32 value = 0;      // voice limit
};

class VoiceTable {
 public:
  static constexpr size_t kQueueCapacity = 4096;

  VoiceTable();
  VoiceTable(const VoiceTable&) = delete;
  VoiceTable& operator=(const VoiceTable&) = delete;

  // The slots. Written by the audio thread only; any thread may read them.
  voice slot[kVoiceSlots];

  // MIDI thread (one producer at a time). False when the queue is full; the event is
  // then dropped and counted.
  bool PostNoteOn(uchar note, uchar velocity);
  bool PostNoteOff(uchar note);
  bool PostControlChange(uchar controller, uchar value);
  bool PostAllNotesOff();

  // Window thread (one producer at a time).
  bool PostVoiceLimit(int32 limit);  // lower to the limit at once, then keep it
  bool PostRemoveOne();              // the consumer's ReduceVoxByOne

  // The terrain function that gives a starting note its start value (the MIDI
  // consumer's). Any thread; the audio thread reads it while it applies a note-on.
  void SetStartFunction(terrain_function f) { startFunction_.store(f); }
  terrain_function StartFunction() const { return startFunction_.load(); }

  // Any thread: the number of active slots as of the last applied commands or rendered
  // buffer, and the voice limit in force (written by audio, read by any thread).
  int32 CountVox() const { return publishedCount_.load(); }
  int32 VoiceLimit() const { return publishedLimit_.load(); }
  // Any thread: commands lost to a full queue.
  uint32 DroppedCommands() const { return dropped_.load(std::memory_order_relaxed); }

  // Audio thread only. Applies every posted command in arrival order, then publishes
  // the count. Tests call it to act as the audio thread without rendering.
  void ApplyPending(const sound_param& params, relaxed<float>* controllers);

  // Audio thread only: removes one voice, released ones first, the oldest first (ties
  // to the higher slot). False when no voice is active.
  bool RemoveOne();

  // Audio thread only: the active slots right now.
  int32 CountActive() const;
  // Audio thread only: makes CountVox() current.
  void PublishCount() { publishedCount_.store(CountActive()); }

 private:
  bool Post(CommandQueue<voice_command, kQueueCapacity>& queue, voice_command command);
  void Apply(const voice_command& command, const sound_param& params, relaxed<float>* controllers);
  void StartNote(uchar note, uchar velocity, const sound_param& params, const relaxed<float>* controllers);
  void ReleaseNote(uchar note, const sound_param& params);
  int32 OldestActive(bool released) const;

  CommandQueue<voice_command, kQueueCapacity> midiQueue_;    // MIDI thread -> audio
  CommandQueue<voice_command, kQueueCapacity> windowQueue_;  // window thread -> audio
  std::atomic<uint64> sequence_{0};                          // any posting thread
  std::atomic<uint32> dropped_{0};                           // any posting thread
  relaxed<terrain_function> startFunction_;
  int32 limit_ = 1;                      // audio thread only
  relaxed<int32> publishedCount_{0};     // written by audio, read by any thread
  relaxed<int32> publishedLimit_{1};     // written by audio, read by any thread
};
