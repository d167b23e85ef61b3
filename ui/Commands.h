// The sheet's commands: one code for everything a field, button, menu item or shortcut
// of the sheet can ask for, and the one function that carries it out. The codes are
// the four-character message codes the sheet's fields have always had ('Cx0_', 'FRQx',
// 'Fxy_', ...), so a code seen in a log or a document reads the same as before.
//
// Window thread only: every command runs on the thread of the window's loop.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "presets/SoundFields.h"

class KvoView;

namespace command_code {
constexpr uint32_t Of(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 |
         uint32_t(uint8_t(s[3]));
}
}  // namespace command_code

// X11's headers define None as a macro; the enumerator keeps its name wherever they
// come first.
#pragma push_macro("None")
#undef None
enum class Command : uint32_t {
  None = 0,
  // The coefficient fields, in document order: dCx/dt, dCy/dt, Ax, Ay (env, vel, key,
  // ctl, controller number), then Cx(0) and Cy(0) (one, vel, key, ctl, controller).
  Cx0 = command_code::Of("Cx0_"),
  Cx1 = command_code::Of("Cx1_"),
  Cx2 = command_code::Of("Cx2_"),
  Cx3 = command_code::Of("Cx3_"),
  Cx4 = command_code::Of("Cx4_"),
  Cy0 = command_code::Of("Cy0_"),
  Cy1 = command_code::Of("Cy1_"),
  Cy2 = command_code::Of("Cy2_"),
  Cy3 = command_code::Of("Cy3_"),
  Cy4 = command_code::Of("Cy4_"),
  Ax0 = command_code::Of("Ax0_"),
  Ax1 = command_code::Of("Ax1_"),
  Ax2 = command_code::Of("Ax2_"),
  Ax3 = command_code::Of("Ax3_"),
  Ax4 = command_code::Of("Ax4_"),
  Ay0 = command_code::Of("Ay0_"),
  Ay1 = command_code::Of("Ay1_"),
  Ay2 = command_code::Of("Ay2_"),
  Ay3 = command_code::Of("Ay3_"),
  Ay4 = command_code::Of("Ay4_"),
  C0x0 = command_code::Of("C0x0"),
  C0x1 = command_code::Of("C0x1"),
  C0x2 = command_code::Of("C0x2"),
  C0x3 = command_code::Of("C0x3"),
  C0x4 = command_code::Of("C0x4"),
  C0y0 = command_code::Of("C0y0"),
  C0y1 = command_code::Of("C0y1"),
  C0y2 = command_code::Of("C0y2"),
  C0y3 = command_code::Of("C0y3"),
  C0y4 = command_code::Of("C0y4"),
  // The frequency ratios, the expression, the display width, the link and the sample
  // frequency.
  Fx = command_code::Of("FRQx"),
  Fy = command_code::Of("FRQy"),
  Expression = command_code::Of("Fxy_"),
  DisplayWidth = command_code::Of("SCAL"),
  LinkFunctionX = command_code::Of("LFx_"),
  LinkFunctionY = command_code::Of("LFy_"),
  LinkScreenX = command_code::Of("LSx_"),
  LinkScreenY = command_code::Of("LSy_"),
  SampleFrequency = command_code::Of("SFRQ"),
  // The buttons.
  SaveFunction = command_code::Of("FUNS"),
  LoadFunction = command_code::Of("FUNL"),
  SaveSound = command_code::Of("SNDS"),
  LoadSound = command_code::Of("SNDL"),
  LoadSample = command_code::Of("SAML"),
  // The channel menu: all channels, one channel (number 1..16), all notes off (also
  // Escape), the computer keyboard's window (also F2).
  AllChannels = command_code::Of("MC_A"),
  Channel = command_code::Of("MC__"),
  Panic = command_code::Of("PANC"),
  Keyboard = command_code::Of("KEYB"),
  // The voices menu: the voice limit (number 1..20).
  Voices = command_code::Of("VOX_"),
  // The "midi input" menu: the service's sources changed (rebuild the menu), none, one
  // source (text: its key, so a list rebuilt in between never connects another source
  // than the one clicked).
  MidiSourcesChanged = command_code::Of("MIDI"),
  MidiNone = command_code::Of("MidO"),
  MidiSource = command_code::Of("MD00"),
  // The "tuning" menu: twelve equal steps, or a scale (text: its path).
  TuningDefault = command_code::Of("TUN_"),
  Tuning = command_code::Of("TU00"),
  // The window's own: the function view's image export (Ctrl+E), undo (Ctrl+Z) and
  // redo (Ctrl+Shift+Z).
  Export = command_code::Of("EXPT"),
  Undo = command_code::Of("UNDO"),
  Redo = command_code::Of("REDO"),
};
#pragma pop_macro("None")

struct command {
  Command code = Command::None;
  int number = 0;    // the channel (1..16) or the voice limit (1..20)
  std::string text;  // the MIDI source's key, the scale's path

  command(Command c = Command(0), int n = 0, std::string t = {}) : code(c), number(n), text(std::move(t)) {}
};

// Carries out c on view. Every widget callback, menu item and shortcut of the sheet
// comes through here. Window thread only.
void Dispatch(KvoView& view, const command& c);

// The command of a document field and the field of a command (kNoField for commands
// that are no field).
Command FieldCommand(preset_field field);
preset_field CommandField(Command code);
