// What the synth plays from MIDI: notes, controllers and all-notes-off, each stamped
// with the frame of the period at which it acts.
#pragma once

#include <cstdint>

struct midi_event {
  enum kind_t : uint8_t { kNoteOn, kNoteOff, kControl, kAllNotesOff };
  uint32_t frame = 0;  // frames after the start of the Render call it is given to
  kind_t kind = kNoteOn;
  uint8_t channel = 0;  // 0..15
  uint8_t data1 = 0;    // note or controller number, 0..127
  uint8_t data2 = 0;    // velocity or controller value, 0..127
};

// A complete channel message as a device sends it (status 0x80..0xEF and its data
// bytes). A note-on with velocity 0 is the device's note-off, and controllers 120
// (all sound off) and 123 (all notes off) silence every voice. False for a message the
// synth does not play (pitch bend, program change, pressure). Any thread.
bool DecodeMidi(uint8_t status, uint8_t data1, uint8_t data2, midi_event* out);
