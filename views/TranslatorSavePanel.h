// A save panel for images: the file panel with a "Format:" menu of every image format
// an installed translator writes and a "Settings..." button for the chosen
// translator's settings. The message the panel sends on confirming carries the
// choice as "translator_id" (raw, 4 bytes) and "translator_format" (int32), kept up to
// date whenever the format changes.
//
// Window thread only: the panel is a handler of its own window, and its controls,
// menu and settings window live on the window thread.
#pragma once

#include "FilePanel.h"
#include "Handler.h"

class BMenuField;
class BPopUpMenu;
class BRefFilter;
class BView;
class BWindow;
class TranslatorMenuItem;

class TranslatorSavePanel : public BFilePanel, public BHandler {
 public:
  // Message codes of the panel's own controls.
  static constexpr uint32 kFormatChosen = FourCC("sfpf");
  static constexpr uint32 kOpenSettings = FourCC("sfps");

  // A save panel (the mode is always save); name names the handler. Like the file
  // panel, it takes ownership of message.
  TranslatorSavePanel(const char* name, BMessenger* target, entry_ref* startDirectory, uint32 nodeFlavors,
                      bool allowMultipleSelection, BMessage* message, BRefFilter* filter, bool modal,
                      bool hideWhenDone);
  ~TranslatorSavePanel() override;

  void MessageReceived(BMessage* message) override;

  // Fills the format menu from the default translator roster.
  void BuildMenu();
  // The marked entry of the format menu, or null (no format, or no menu).
  TranslatorMenuItem* GetCurrentMenuItem() const;
  // Opens the chosen translator's settings in the "Translator Settings" window.
  void TranslatorSettings();

  BPopUpMenu* FormatMenu() const { return formatMenu_; }
  BMenuField* FormatMenuField() const { return formatMenuField_; }
  // The settings window while it is open, else null.
  BWindow* SettingsWindow() const;

 protected:
  // The panel's background view (its window's first child), or null.
  BView* BackgroundView() const;
  // A new reply message (the caller owns it): the creator's code with the translator
  // fields of the choice.
  BMessage* ChoiceMessage() const;

  uint32 messageCode_;

 private:
  void CloseSettingsWindow();

  BWindow* settingsWindow_ = nullptr;
  BMessenger settingsMessenger_;  // tells whether settingsWindow_ is still there
  BPopUpMenu* formatMenu_ = nullptr;
  BMenuField* formatMenuField_ = nullptr;
};
