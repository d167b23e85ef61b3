// The main window: the logo bar on top and the editor view below it. It hands the
// editor's command codes to the editor view and ends the program when it is closed.
// Window thread only.
#pragma once

#include "InterfaceKit.h"

class BitmapBarView;

class KvoView;

class KvoWindow : public BWindow {
 public:
  explicit KvoWindow(BRect frame);

  void MessageReceived(BMessage* message) override;
  bool QuitRequested() override;

  // True for the codes of the editor's fields, buttons and MIDI menus.
  static bool IsEditorCode(uint32 what);

  KvoView* EditorView() const { return editorView_; }
  BitmapBarView* LogoBar() const { return logoBar_; }

 private:
  KvoView* editorView_;
  BitmapBarView* logoBar_;
};
