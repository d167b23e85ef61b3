// The main window: the logo bar on top and the sheet (KvoView) below it, editing the
// sound of the host it is given. Its one pulse, every 0.1 s, drives the sheet's overlay, program
// changes, the "clip" mark and the voice report; its shortcuts reach the sheet's
// commands; closing it ends the program. Window thread only (the FLTK main loop).
#pragma once

#include <FL/Fl_Double_Window.H>

#include <cstdint>
#include <functional>
#include <string>

#include "ui/Commands.h"

class Fl_Menu_Button;
class Fl_Value_Slider;
class KeyboardWindow;
class KvoView;
class LogoBar;
class SynthHost;

class KvoWindow : public Fl_Double_Window {
 public:
  // The frame on screen (left, top, right, bottom, inclusive), widened to the sheet's
  // measured width where it needs more. Height 535: the window is not resized
  // vertically.
  static constexpr int kLeft = 64, kTop = 100, kRight = 999, kBottom = 634;
  // The logo bar reaches from 2 above the window's top edge to 45 below it; the sheet
  // starts 41 below the top, over the bar's lowest 4 rows.
  static constexpr int kBarTop = -2, kBarHeight = 48, kSheetTop = 41;
  static constexpr double kPulseSeconds = 0.1;
  // Seconds the "clip" mark stays after the limiter last clamped.
  static constexpr double kClipSeconds = 1.0;

  // host outlives the window. The sheet loads the sound at soundPath, or the default
  // sound when there is none or it cannot be read (after an alert naming it). Needs
  // the display open (the sheet measures its fonts). The pulse runs from show() on.
  // At scale s (see IsSheetScale; else 1) everything is s times as large: the frame,
  // the bar, the sheet and its fonts.
  explicit KvoWindow(SynthHost& host, const std::string& soundPath = std::string(), float scale = 1.0f);
  ~KvoWindow() override;

  void show() override;
  void hide() override;
  void flush() override;

  KvoView* EditorView() const { return editorView_; }
  float Scale() const { return scale_; }
  // The "scale" menu beside the volume: the scales of kSheetScales, the one chosen
  // marked. The sheet is built at its scale, so a choice takes effect at the next
  // start: scaleChosen tells the owner, which keeps it, and the menu says "next start"
  // while the choice is not the scale shown.
  Fl_Menu_Button* ScaleMenu() const { return scaleMenu_; }
  void ShowScaleChoice(float scale);
  float ScaleChoice() const { return scaleChoice_; }
  std::function<void(float scale)> scaleChosen;
  static std::string ScaleLabel(float scale);  // "100%", "125%", ...
  LogoBar* Logo() const { return logoBar_; }

  // One tick of the pulse: the sheet's Pulse, program change, the clip mark and the
  // voice report. Called by the window's timer; public so tests can tick it.
  void Pulse();
  // True while the logo bar shows "clip": for a second after the host's limiter last
  // clamped (polled on the pulse).
  bool ClipShown() const;
  // The title names the sound the sheet shows and marks unsaved changes with a star:
  // "default - Kvo", "*default - Kvo"; "Kvo" before any sound. Kept on the pulse.
  std::string Title() const;

  // The master volume beside the "clip" mark, in dB (-60..12, in steps of 0.5).
  // SetVolume shows a level without calling volumeChanged; the player's moves call it
  // with the new level, done true once the move ends (the button released, a key) so
  // the owner can keep it.
  static constexpr double kMinVolumeDb = -60.0, kMaxVolumeDb = 12.0;
  static constexpr int kVolumeWidth = 150;
  void SetVolume(double decibels);
  double Volume() const;
  Fl_Value_Slider* VolumeControl() const { return volume_; }
  std::function<void(double decibels, bool done)> volumeChanged;
  void resize(int x, int y, int w, int h) override;

  // Program change: when the host has taken a program change since the last call,
  // loads the sound of its latest program into the sheet, as "Load Sound" does (see
  // KvoView::LoadProgram). True when a sound was loaded.
  bool PollProgramChange();

  // Shows the computer keyboard's window (made the first time), or hides it when it
  // is shown: the sheet's keyboard command (channel menu, F2).
  void ToggleKeyboard();
  KeyboardWindow* Keyboard() const { return keyboard_; }
  // Where the keyboard's notes go: the host's keyboard note path, channel 1, velocity
  // 100, beside whatever MIDI service runs. False when the note is
  // out of range or the queue was full.
  bool PlayKeyboardNote(bool on, int note);

  // The command a key stands for in the main window, Command::None for none. Ctrl+S
  // saves the sound, Ctrl+O loads a sound, Ctrl+E exports the image, Ctrl+Z undoes,
  // Ctrl+Shift+Z redoes, Escape sends all notes off, F2 shows or hides the computer
  // keyboard. Ctrl+Q (quit) is the window's own: *quit is set for it.
  static Command ShortcutCommand(int key, int state, bool* quit);
  // Runs the shortcut of the current FLTK key event; true when it was one. Escape
  // while a field learns a controller cancels the learn instead of the panic.
  bool HandleShortcut();

  // Ends the program's window: hides the keyboard's and this one, so the main loop
  // returns.
  void Close();
  // The window manager's close button and Ctrl+Q: with unsaved changes, asks first
  // whether to save them ("Save": into the sound's file when it is the user's, else
  // through the save panel), discard them, or cancel. True when the window closed.
  bool RequestClose();
  // Under a session manager closing only hides the window, the program plays on with
  // its sound as it is and the session saves it: RequestClose then asks nothing.
  bool closeOnlyHides = false;
  // Called when the window closes, before it is hidden, for the owner to keep its size.
  std::function<void()> closing;

  // Runs first when the window is destroyed, however that comes about, while the
  // sheet is still whole: the owner of the devices stops them there, so that no
  // device thread reads the sheet's state or wakes it any more.
  void SetTeardown(std::function<void()> teardown) { teardown_ = std::move(teardown); }

 private:
  // The application's icons, 16 to 256 pixels, from the images folder.
  void SetIcons();
  void UpdateTitle();
  void PlaceVolume();
  int Scaled(int pixels) const;
  static void VolumeMoved(Fl_Widget* w, void* data);
  static void PulseTimer(void* data);
  static void Closed(Fl_Widget*, void* data);
  static int DispatchEvent(int event, Fl_Window* window);

  std::function<void()> teardown_;
  SynthHost& host_;
  LogoBar* logoBar_ = nullptr;
  Fl_Value_Slider* volume_ = nullptr;
  Fl_Menu_Button* scaleMenu_ = nullptr;
  std::string scaleLabel_;
  float scale_ = 1.0f;
  float scaleChoice_ = 1.0f;
  std::string title_;
  KvoView* editorView_ = nullptr;
  KeyboardWindow* keyboard_ = nullptr;  // made by ToggleKeyboard, owned here
  uint64_t programSeen_ = 0;            // the host's program-change count last seen
  uint32_t clippedSeen_ = 0;            // the limiter's count last seen
  double clipUntil_ = 0;                // monotonic seconds; 0: not shown
  bool reportVoices_ = false;           // KVO_REPORT_VOICES
  int voicesSeen_ = -1;
  bool pulsing_ = false;
  bool reportDrawn_ = false;  // KVO_REPORT_DRAWN, until the first flush
};
