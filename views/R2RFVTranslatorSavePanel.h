// The function view's export panel: the image save panel with a "Size" field, the
// edge length in pixels of the exported square, carried as "size" (int32) in the
// panel's message and kept up to date whenever the text is committed.
// Window thread only, like its base.
#pragma once

#include "TranslatorSavePanel.h"

class BTextControl;

class R2RFVTranslatorSavePanel : public TranslatorSavePanel {
 public:
  static constexpr uint32 kSizeChanged = FourCC("SZTC");

  R2RFVTranslatorSavePanel(const char* name, BMessenger* target, entry_ref* startDirectory, uint32 nodeFlavors,
                           bool allowMultipleSelection, BMessage* message, BRefFilter* filter, bool modal,
                           bool hideWhenDone);
  ~R2RFVTranslatorSavePanel() override;

  void MessageReceived(BMessage* message) override;

  // Null when the panel had no name field to place it beside.
  BTextControl* SizeField() const { return sizeField_; }

 private:
  void UpdateMessage();

  BTextControl* sizeField_ = nullptr;
};
