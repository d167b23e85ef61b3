/*
 * Shows a two-octave piano and turns typed keys and mouse gestures into note-on and note-off calls
 * to sink_. Start and Stop work per source, the typed key's code or kMouse, and held_ remembers
 * the note each source began. Stop takes the note from there, so an octave shift while a key is
 * down still ends the note that was started. Losing focus, hiding and destruction call ReleaseAll,
 * because the matching key-up or button release may not arrive afterwards.
 */
#include "ui/KeyboardWindow.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr int kWhiteWidth = 28;
constexpr int kWhiteHeight = 110;
constexpr int kBlackWidth = 18;
constexpr int kBlackHeight = 66;
constexpr int kWhites = 14;

// The semitone of each white key of an octave, and the white key each black one
// follows (C# after C, D# after D, F# after F, G# after G, A# after A).
constexpr int kWhiteSemitones[7] = {0, 2, 4, 5, 7, 9, 11};
constexpr int kBlackSemitones[5] = {1, 3, 6, 8, 10};
// A black key is centred on the line after that white key: C# starts at (0 + 0 + 1) * 28 - 9 = 19
// and covers x 19 to 36.
constexpr int kBlackAfterWhite[5] = {0, 1, 3, 4, 5};

// Left edge of a black key (index into the 24 keys is the caller's).
int BlackLeft(int octave, int b) { return (octave * 7 + kBlackAfterWhite[b] + 1) * kWhiteWidth - kBlackWidth / 2; }

const char* const kNoteNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

}  // namespace

KeyboardWindow::KeyboardWindow(NoteSink sink)
    : Fl_Double_Window(kWhites * kWhiteWidth, kWhiteHeight, nullptr), sink_(std::move(sink)) {
  end();
  UpdateLabel();
}

// This can still call sink_, so what the sink uses must be alive until the window is gone.
KeyboardWindow::~KeyboardWindow() { ReleaseAll(); }

int KeyboardWindow::KeyIndex(int key) {
  static const char kLower[] = "zsxdcvgbhnjm";
  static const char kUpper[] = "q2w3er5t6y7u";
  // 0 must be refused: strchr would find the string's terminator and the result would pass for a
  // key.
  if (key <= 0 || key > 0x7f) return -1;
  if (const char* p = std::strchr(kLower, key)) return int(p - kLower);
  if (const char* p = std::strchr(kUpper, key)) return 12 + int(p - kUpper);
  return -1;
}

int KeyboardWindow::IndexAt(int x, int y) const {
  if (x < 0 || y < 0 || x >= kWhites * kWhiteWidth || y >= kWhiteHeight) return -1;
  // Black keys lie on top, so they are tried first. At x 30, y 10 gives C# (1), while y 80 falls
  // through to 30 / 28 = 1, the D (2).
  if (y < kBlackHeight) {
    for (int octave = 0; octave < 2; ++octave)
      for (int b = 0; b < 5; ++b) {
        const int left = BlackLeft(octave, b);
        if (x >= left && x < left + kBlackWidth) return octave * 12 + kBlackSemitones[b];
      }
  }
  const int white = x / kWhiteWidth;
  return (white / 7) * 12 + kWhiteSemitones[white % 7];
}

void KeyboardWindow::ShiftOctave(int octaves) {
  // Notes already held are left alone. At the upper limit the 24 keys run from 96 to 119.
  int lowest = lowest_ + 12 * octaves;
  if (lowest < 0) lowest = 0;
  if (lowest > 96) lowest = 96;
  if (lowest == lowest_) return;
  lowest_ = lowest;
  UpdateLabel();
  redraw();
}

bool KeyboardWindow::Holds(int note) const {
  for (const auto& [source, n] : held_)
    if (n == note) return true;
  return false;
}

void KeyboardWindow::Start(int source, int index) {
  if (index < 0 || index >= kKeys) return;
  // A key held down repeats its key-down: the note it started goes on.
  if (held_.count(source)) return;
  const int note = lowest_ + index;
  held_[source] = note;
  if (sink_) sink_(true, note);
  redraw();
}

void KeyboardWindow::Stop(int source) {
  const auto it = held_.find(source);
  if (it == held_.end()) return;
  const int note = it->second;
  held_.erase(it);
  if (sink_) sink_(false, note);
  redraw();
}

void KeyboardWindow::ReleaseAll() {
  // Stop erases from held_, so the sources are copied before looping.
  std::vector<int> sources;
  for (const auto& [source, note] : held_) sources.push_back(source);
  for (int source : sources) Stop(source);
}

void KeyboardWindow::hide() {
  ReleaseAll();
  Fl_Double_Window::hide();
}

void KeyboardWindow::UpdateLabel() {
  // For lowest_ 48 the top is 71, and the title reads C3 to B4.
  const int top = lowest_ + kKeys - 1;
  std::snprintf(title_, sizeof title_, "Kvo keyboard: %s%d to %s%d", kNoteNames[lowest_ % 12], lowest_ / 12 - 1,
                kNoteNames[top % 12], top / 12 - 1);
  // label() keeps the pointer, so the text lives in a member.
  label(title_);
}

int KeyboardWindow::handle(int event) {
  switch (event) {
    case FL_FOCUS:
      return 1;
    case FL_UNFOCUS:
      // The key-ups of keys held now go elsewhere.
      ReleaseAll();
      return 1;
    case FL_KEYDOWN:
    case FL_SHORTCUT: {
      if (Fl::event_state() & (FL_CTRL | FL_ALT | FL_META)) return Fl_Double_Window::handle(event);
      const int key = Fl::event_key();
      switch (key) {
        case FL_Left:
        case FL_Down:
          ShiftOctave(-1);
          return 1;
        case FL_Right:
        case FL_Up:
          ShiftOctave(1);
          return 1;
        case FL_F + 2:
          hide();
          return 1;
        default:
          break;
      }
      const int index = KeyIndex(key);
      if (index < 0) return Fl_Double_Window::handle(event);
      Start(key, index);
      return 1;
    }
    case FL_KEYUP: {
      const int key = Fl::event_key();
      // A key whose note was already released, or that began none, is passed on.
      if (!held_.count(key)) return Fl_Double_Window::handle(event);
      Stop(key);
      return 1;
    }
    case FL_PUSH:
      // The keys play here from the first click on (a window not on screen has none).
      if (shown() && Fl::focus() != this) Fl::focus(this);
      Start(kMouse, IndexAt(Fl::event_x(), Fl::event_y()));
      return 1;
    case FL_DRAG: {
      // Sliding along the keys plays each one it comes to.
      const int index = IndexAt(Fl::event_x(), Fl::event_y());
      const auto it = held_.find(kMouse);
      // -1 means no key on both sides, so with nothing held, moving about outside changes nothing.
      // After a shift from 48 to 60 a held 52 gives -8, which differs from index 4, and the next
      // drag restarts it in the new octave.
      const int now = it == held_.end() ? -1 : it->second - lowest_;
      if (index != now) {
        Stop(kMouse);
        Start(kMouse, index);
      }
      return 1;
    }
    case FL_RELEASE:
      Stop(kMouse);
      return 1;
    default:
      return Fl_Double_Window::handle(event);
  }
}

void KeyboardWindow::draw() {
  fl_push_clip(0, 0, w(), h());
  for (int white = 0; white < kWhites; ++white) {
    const int note = lowest_ + (white / 7) * 12 + kWhiteSemitones[white % 7];
    const int left = white * kWhiteWidth;
    fl_color(Holds(note) ? fl_rgb_color(150, 190, 240) : FL_WHITE);
    fl_rectf(left, 0, kWhiteWidth, kWhiteHeight);
    fl_color(FL_DARK3);
    // One pixel wider than the key, so neighbouring frames share a line.
    fl_rect(left, 0, kWhiteWidth + 1, kWhiteHeight);
    if (white % 7 == 0) {
      char name[16];
      std::snprintf(name, sizeof name, "C%d", note / 12 - 1);
      fl_color(FL_DARK3);
      fl_font(FL_HELVETICA, 10);
      fl_draw(name, left + 4, kWhiteHeight - 6);
    }
  }
  // Drawn after the white keys, which they overlap.
  for (int octave = 0; octave < 2; ++octave)
    for (int b = 0; b < 5; ++b) {
      const int note = lowest_ + octave * 12 + kBlackSemitones[b];
      fl_color(Holds(note) ? fl_rgb_color(60, 100, 170) : FL_BLACK);
      fl_rectf(BlackLeft(octave, b), 0, kBlackWidth, kBlackHeight);
    }
  fl_pop_clip();
}
