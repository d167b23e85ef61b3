// The synthesizer's MIDI input: notes and controllers become voice commands.
//
// The hooks run on the MIDI thread. They apply the channel filter there and post a
// typed command to the voice table; the audio thread starts, releases and removes the
// voices at the start of its next buffer, in arrival order.
#pragma once

#include <string>

#include "SupportDefs.h"
#include "VoiceTable.h"
#include "relaxed.h"
#include "sound_param.h"
#include "terrain.h"

class KvoMidiConsumer {
 public:
  // The shared records are not owned and outlive the consumer. The voice limit starts
  // at 1 and the terrain function at dummyfunction.
  KvoMidiConsumer(const char* name, relaxed<float>* controllers, sound_param* params, VoiceTable* voices);
  virtual ~KvoMidiConsumer();
  KvoMidiConsumer(const KvoMidiConsumer&) = delete;
  KvoMidiConsumer& operator=(const KvoMidiConsumer&) = delete;

  // MIDI thread (one at a time). The time arguments are ignored: events act as they
  // arrive. A note-on with velocity 0 starts a voice with velocity 0.
  virtual void NoteOff(uchar channel, uchar note, uchar velocity, bigtime_t time);
  virtual void NoteOn(uchar channel, uchar note, uchar velocity, bigtime_t time);
  virtual void ControlChange(uchar channel, uchar controlNumber, uchar controlValue, bigtime_t time);
  // Silences all voices, whatever the channel filter and the flag.
  virtual void AllNotesOff(bool justChannel, bigtime_t time);

  // Any thread: -1 accepts every channel, 0..15 one channel byte.
  void SetChannel(int32 channel) { channel_.store(channel); }
  int32 Channel() const { return channel_.load(); }

  // Any thread: the terrain function for note start values.
  void SetFunction(terrain_function f);

  // Window thread: lowers the number of voices to n at once (released first, oldest
  // first), then limits new notes to n voices.
  void ReduceToMaxVox(int32 n);
  // Any thread: the active voices, as of the audio thread's last buffer.
  int32 CountVox() const;
  // Window thread: removes one voice by the renderer's rule, without a trace.
  void ReduceVoxByOne();
  // Any thread: the limit last asked for.
  int32 VoiceLimit() const { return limit_.load(); }

  const char* Name() const { return name_.c_str(); }

 protected:
  bool Accepts(uchar channel) const {
    const int32 filter = channel_.load();
    return filter == -1 || filter == int32(channel);
  }

  relaxed<float>* controllers_;
  sound_param* params_;
  VoiceTable* voices_;

 private:
  std::string name_;
  relaxed<int32> channel_{-1};
  relaxed<int32> limit_{1};
};
