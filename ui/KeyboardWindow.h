// Two octaves of keys to play without MIDI gear: click them, or, while the window has
// the focus, play them from the computer keyboard (Z S X D C V G B H N J M the lower
// octave, Q 2 W 3 E R 5 T 6 Y 7 U the upper; the arrow keys shift both by an octave).
// Every note it starts or ends goes to the owner's note sink, which plays it as a MIDI
// note. A plain FLTK window beside the main one.
// Window thread only (the FLTK main loop).
#pragma once

#include <FL/Fl_Double_Window.H>

#include <functional>
#include <map>

class KeyboardWindow : public Fl_Double_Window {
 public:
  static constexpr int kKeys = 24;           // two octaves from a C
  static constexpr int kDefaultLowest = 48;  // C3: Y (the upper A) plays note 69
  static constexpr int kMouse = -1;          // the source of a note the pointer holds

  // on: true to start note, false to end it; note 0..127.
  using NoteSink = std::function<void(bool on, int note)>;
  explicit KeyboardWindow(NoteSink sink);
  // Ends every note it holds.
  ~KeyboardWindow() override;

  int handle(int event) override;
  void draw() override;
  // Ends every note it holds: a hidden window gets no key-up any more.
  void hide() override;

  // The place of a computer key (an FLTK key code, letters in lower case) among the
  // 24 keys, 0 for the lower C; -1 for a key that plays nothing.
  static int KeyIndex(int key);
  // The key under a point of the window (black keys over white), or -1.
  int IndexAt(int x, int y) const;

  // The note of the leftmost key: a C from 0 to 96, so the top key stays below 128.
  int LowestNote() const { return lowest_; }
  // Shifts the keys by whole octaves, stopping at the ends. Notes that sound go on
  // until their key is let go.
  void ShiftOctave(int octaves);
  // True while a key or the pointer holds note.
  bool Holds(int note) const;
  // Ends every held note.
  void ReleaseAll();

 private:
  // source: an FLTK key code, or kMouse.
  void Start(int source, int index);
  void Stop(int source);
  void UpdateLabel();

  NoteSink sink_;
  int lowest_ = kDefaultLowest;
  std::map<int, int> held_;  // source -> sounding note
  char title_[64] = {};
};
