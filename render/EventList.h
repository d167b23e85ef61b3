// The events of an offline render, from a text event list or a Standard MIDI File.
#pragma once

#include <string>
#include <vector>

#include "sys/Status.h"

struct render_event {
  enum kind_t : uint8 { kNoteOn, kNoteOff, kControlChange, kAllNotesOff, kPitchBend, kProgram, kAllSoundOff };
  int64 frame = 0;  // the output frame before which the event acts
  kind_t kind = kNoteOn;
  uint8 channel = 0;
  uint8 data1 = 0;  // note, controller or program; the bend's low 7 bits
  uint8 data2 = 0;  // velocity or value; the bend's high 7 bits
};

// A text event list: one event per line, `FRAME on|off CHANNEL NOTE VELOCITY`,
// `FRAME cc CHANNEL CONTROLLER VALUE`, `FRAME bend CHANNEL -8192..8191`,
// `FRAME program CHANNEL 0..127`, `FRAME alloff` (all notes off, controller 123: every
// note released) or `FRAME soundoff` (all sound off, controller 120: every voice faded
// out); `#` starts a comment. The frames never decrease from one event to the next (a
// list out of order is refused with the line). The events come back in file order. On failure *error names the file and
// the line. The file must be a regular file of at most 16 MiB (kMaxInputFileSize), as must a MIDI file.
bool ReadEventList(const std::string& path, std::vector<render_event>* events, std::string* error);
bool ParseEventList(const std::string& text, const std::string& name, std::vector<render_event>* events,
                    std::string* error);

// A Standard MIDI File of type 0 or 1, its tempo map honoured, at the given frame
// rate. A note-on with velocity 0 becomes a note-off, controller 123 all-notes-off and
// controller 120 all-sound-off, pitch bends and program changes are kept, as the live
// MIDI input delivers them (pressure is dropped). Events come back
// ordered by time (ties: by track, then in track order). A time beyond what an int64
// frame holds gives INT64_MAX.
bool ReadMidiFile(const std::string& path, double frameRate, std::vector<render_event>* events, std::string* error);
bool ParseMidiFile(const std::vector<uint8>& bytes, const std::string& name, double frameRate,
                   std::vector<render_event>* events, std::string* error);
