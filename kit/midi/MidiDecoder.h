// MidiDecoder: turns a raw MIDI byte stream into whole channel messages.
//
// Handles running status, drops system real-time bytes wherever they appear (they
// may interrupt a message without breaking it), skips system exclusive and system
// common messages, and throws away a message that a new status byte cuts short, so
// a truncated message never swallows the ones after it. A note-on with velocity 0
// comes out as a note-off: that is how nearly every device sends note-off.
//
// One decoder per byte stream; not thread-safe (one thread feeds it). Allocates nothing.
#pragma once

#include "SupportDefs.h"

struct MidiMessage {
  uint8 status = 0;  // 0x80..0xEF: kind in the high nibble, channel in the low one
  uint8 data1 = 0;
  uint8 data2 = 0;   // 0 for the one-data-byte kinds (program change, channel pressure)

  uint8 Kind() const { return status & 0xF0; }
  uint8 Channel() const { return status & 0x0F; }
};

class MidiDecoder {
 public:
  // Feeds one byte; true when it completes a message, which is then in *out.
  bool Push(uint8 byte, MidiMessage* out);
  // Forgets running status and any partial message (a new stream starts).
  void Reset();

  // Number of data bytes that follow a channel status byte.
  static int DataLength(uint8 status);

 private:
  uint8 running_ = 0;    // current channel status, 0 when none
  uint8 data_[2] = {0, 0};
  int have_ = 0;         // data bytes collected for the current message
  int need_ = 0;         // data bytes the current message takes
  bool skipping_ = false;  // inside system exclusive or a system common message
};
