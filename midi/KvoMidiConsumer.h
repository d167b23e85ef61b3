// The synthesizer's MIDI input: the local consumer endpoint "Kvo midi in", whose
// notes and controllers become voice commands.
//
// The hooks run on the endpoint's input thread (the MIDI thread), one event at a
// time. They apply the channel filter there and post a typed command to the voice
// table; the audio thread starts, releases and removes the voices at the start of its
// next buffer, in arrival order.
#pragma once

#include <memory>

#include "MidiConsumer.h"
#include "SupportDefs.h"
#include "VoiceTable.h"
#include "relaxed.h"
#include "sound_param.h"
#include "terrain.h"

class BBitmap;
class BMessage;

class KvoMidiConsumer : public BMidiLocalConsumer {
 public:
  // Window thread. The shared records are not owned and outlive the consumer. The
  // voice limit starts at 1, the terrain function at dummyfunction and the channel
  // filter at -1 (all channels). The endpoint's properties get the application's
  // large and mini icon; the owner then calls Register().
  KvoMidiConsumer(const char* name, relaxed<float>* controllers, sound_param* params, VoiceTable* voices);
  ~KvoMidiConsumer() override;
  KvoMidiConsumer(const KvoMidiConsumer&) = delete;
  KvoMidiConsumer& operator=(const KvoMidiConsumer&) = delete;

  // MIDI thread (one at a time). The time arguments are ignored: events act as they
  // arrive. A note-on with velocity 0 starts a voice with velocity 0 (the layer has
  // already turned such a note-on from a device into a note-off).
  void NoteOff(uchar channel, uchar note, uchar velocity, bigtime_t time) override;
  void NoteOn(uchar channel, uchar note, uchar velocity, bigtime_t time) override;
  void ControlChange(uchar channel, uchar controlNumber, uchar controlValue, bigtime_t time) override;
  // Silences all voices, whatever the channel filter and the flag.
  void AllNotesOff(bool justChannel, bigtime_t time) override;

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

  // Any thread. Puts the bitmaps' bits into properties as "be:large_icon" ('ICON')
  // and "be:mini_icon" ('MICN'), replacing fields of that name and type.
  static void AddIcons(BMessage* properties, const BBitmap* largeIcon, const BBitmap* miniIcon);

 protected:
  bool Accepts(uchar channel) const {
    const int32 filter = channel_.load();
    return filter == -1 || filter == int32(channel);
  }

  relaxed<float>* controllers_;
  sound_param* params_;
  VoiceTable* voices_;

 private:
  relaxed<int32> channel_{-1};
  relaxed<int32> limit_{1};
  std::unique_ptr<BBitmap> largeIcon_;  // window thread only
  std::unique_ptr<BBitmap> miniIcon_;
};
