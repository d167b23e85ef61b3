// What the synth plays from MIDI: notes, controllers, pitch bend, program changes,
// all-notes-off and all-sound-off, each stamped with the frame of the period at which
// it acts.
#pragma once

#include <cstdint>

struct midi_event {
  enum kind_t : uint8_t { kNoteOn, kNoteOff, kControl, kAllNotesOff, kPitchBend, kProgram, kAllSoundOff };
  uint32_t frame = 0;  // frames after the start of the Render call it is given to
  kind_t kind = kNoteOn;
  uint8_t channel = 0;  // 0..15
  uint8_t data1 = 0;    // note, controller or program number; the bend's low 7 bits
  uint8_t data2 = 0;    // velocity or controller value; the bend's high 7 bits
};

// A complete channel message as a device sends it (status 0x80..0xEF and its data
// bytes; a program change has one, data2 is then ignored). A note-on with velocity 0
// is the device's note-off; controller 123 (all notes off) becomes kAllNotesOff, which
// releases every note, and controller 120 (all sound off) kAllSoundOff, which fades
// every voice out. False for a message the synth does not play (pressure). Any thread.
bool DecodeMidi(uint8_t status, uint8_t data1, uint8_t data2, midi_event* out);
