// The sheet's commands: one code for everything a button, menu item or shortcut of the
// sheet can ask for, and the one function that carries it out. A committed field is
// no command: it names itself (preset_field) and the sound model does what it asks.
//
// Window thread only: every command runs on the thread of the window's loop.
#pragma once

#include <string>
#include <utility>

#include "presets/SoundFields.h"

class KvoView;

// X11's headers define None as a macro; the enumerator keeps its name wherever they
// come first.
#pragma push_macro("None")
#undef None
enum class Command {
  None,
  // The buttons.
  SaveFunction,
  LoadFunction,
  SaveSound,
  LoadSound,
  LoadSample,
  // The channel menu: all channels, one channel (number 1..16), all notes off (also
  // Escape), the computer keyboard's window (also F2).
  AllChannels,
  Channel,
  Panic,
  Keyboard,
  // The voices menu: the voice limit (number 1..20).
  Voices,
  // The "midi input" menu: the service's sources changed (rebuild the menu), none, one
  // source (text: its key, so a list rebuilt in between never connects another source
  // than the one clicked).
  MidiSourcesChanged,
  MidiNone,
  MidiSource,
  // The "tuning" menu: twelve equal steps, or a scale (text: its path).
  TuningDefault,
  Tuning,
  // The "quality" menu: the sound's oversampling factor (number 1, 2, 4 or 8), an
  // edit of the sound that undo takes back.
  Quality,
  // The window's own: the function view's image export (Ctrl+E), undo (Ctrl+Z) and
  // redo (Ctrl+Shift+Z).
  Export,
  Undo,
  Redo,
};
#pragma pop_macro("None")

struct command {
  Command code = Command::None;
  int number = 0;    // the channel (1..16), the voice limit (1..20) or the factor
  std::string text;  // the MIDI source's key, the scale's path

  command(Command c = Command(0), int n = 0, std::string t = {}) : code(c), number(n), text(std::move(t)) {}
};

// Carries out c on view. Every widget callback, menu item and shortcut of the sheet
// comes through here. Window thread only.
void Dispatch(KvoView& view, const command& c);
