/*
 * Decodes one channel message into a local event and copies it out only on success, so a rejected
 * message leaves *out untouched and an accepted one resets frame to 0.
 */
#include "engine/MidiEvent.h"

bool DecodeMidi(uint8_t status, uint8_t data1, uint8_t data2, midi_event* out) {
  if (status < 0x80 || status >= 0xF0 || data1 > 127) return false;
  if ((status & 0xF0) == 0xC0) data2 = 0;  // a one-byte message: whatever follows is not ours
  // Tested after the program-change reset, so a stray byte of 200 cannot reject 0xC0.
  if (data2 > 127) return false;
  midi_event e;
  e.channel = status & 0x0F;
  e.data1 = data1;
  e.data2 = data2;
  switch (status & 0xF0) {
    case 0x80:
      e.kind = midi_event::kNoteOff;
      break;
    case 0x90:
      e.kind = data2 == 0 ? midi_event::kNoteOff : midi_event::kNoteOn;
      break;
    case 0xB0:
      e.kind = data1 == 123 ? midi_event::kAllNotesOff : data1 == 120 ? midi_event::kAllSoundOff : midi_event::kControl;
      break;
    case 0xC0:
      e.kind = midi_event::kProgram;
      break;
    case 0xE0:
      e.kind = midi_event::kPitchBend;
      break;
    // 0xA0 and 0xD0, the pressure messages, end here.
    default:
      return false;
  }
  *out = e;
  return true;
}
