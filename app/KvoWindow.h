// The main window: the logo bar on top and the editor view below it, editing synth.
// It hands the editor's command codes to the editor view and ends the program when it
// is closed. Window thread only.
#pragma once

#include <functional>

#include "InterfaceKit.h"

class BitmapBarView;
class ClipIndicatorView;
class KvoView;
class Synth;

class KvoWindow : public BWindow {
 public:
  // synth outlives the window. The editor loads the sound at soundPath here, or the
  // default sound when there is none or it cannot be read (after an alert naming it).
  KvoWindow(BRect frame, Synth& synth, const char* soundPath = nullptr);
  ~KvoWindow() override;

  void MessageReceived(BMessage* message) override;
  bool QuitRequested() override;

  // True for the codes of the editor's fields, buttons and MIDI menus.
  static bool IsEditorCode(uint32 what);

  KvoView* EditorView() const { return editorView_; }
  BitmapBarView* LogoBar() const { return logoBar_; }
  // True while the logo bar shows "clip": for a second after the synth's limiter last
  // clamped (polled on the window's pulse). The title stays "Kvo".
  bool ClipShown() const;

  // Runs first when the window is destroyed, however that comes about, while the
  // editor is still whole: the owner of the devices stops them there, so that no
  // device thread reads the editor's envelopes or posts to its menu any more.
  void SetTeardown(std::function<void()> teardown) { teardown_ = std::move(teardown); }

 private:
  std::function<void()> teardown_;
  KvoView* editorView_;
  BitmapBarView* logoBar_;
  ClipIndicatorView* clipView_ = nullptr;
};
