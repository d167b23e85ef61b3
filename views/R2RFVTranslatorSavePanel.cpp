/*
 * Extends the image save panel with a size field and keeps its number in the message the panel
 * sends. Choosing a format and committing the field both lead to UpdateMessage, which takes the
 * base's choice, adds the size and sets the result as the panel's message.
 */
#include "R2RFVTranslatorSavePanel.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "TextControl.h"
#include "Window.h"

R2RFVTranslatorSavePanel::R2RFVTranslatorSavePanel(const char* name, BMessenger* target, entry_ref* startDirectory,
                                                   uint32 nodeFlavors, bool allowMultipleSelection,
                                                   BMessage* message, BRefFilter* filter, bool modal,
                                                   bool hideWhenDone)
    : TranslatorSavePanel(name, target, startDirectory, nodeFlavors, allowMultipleSelection, message, filter, modal,
                          hideWhenDone) {
  BWindow* window = Window();
  // The panel's window must be locked while its views are changed; without the lock the panel
  // stays without a size field.
  if (!window || !window->Lock()) return;
  BView* back = BackgroundView();
  if (BView* textView = back ? back->FindView("text view") : nullptr) {
    const BRect nameFrame = textView->Frame();
    sizeField_ = new BTextControl(BRect(nameFrame.right + 10, nameFrame.top, nameFrame.right + 110, nameFrame.bottom),
                                  "Size", "Size", "300", new BMessage(kSizeChanged), B_FOLLOW_LEFT | B_FOLLOW_BOTTOM,
                                  B_WILL_DRAW | B_NAVIGABLE);
    back->AddChild(sizeField_);
    // Directs the field's kSizeChanged to this object, where MessageReceived handles it.
    sizeField_->SetTarget(static_cast<BHandler*>(this));
    // Puts the initial 300 into the message, so an export works without the field being touched.
    UpdateMessage();
  }
  window->Unlock();
}

R2RFVTranslatorSavePanel::~R2RFVTranslatorSavePanel() = default;

void R2RFVTranslatorSavePanel::MessageReceived(BMessage* message) {
  switch (message->what) {
    case kFormatChosen:
    case kSizeChanged: UpdateMessage(); break;
    default: TranslatorSavePanel::MessageReceived(message);
  }
}

void R2RFVTranslatorSavePanel::UpdateMessage() {
  // The text "512" gives 512; "abc" gives 0, which R2RFView::SaveImage refuses with an alert.
  BMessage* choice = ChoiceMessage();
  if (sizeField_) {
    // Text without a number reads as 0. Clamped before narrowing, so a huge number
    // cannot wrap around into a plausible size.
    long size = std::strtol(sizeField_->Text(), nullptr, 10);
    choice->AddInt32("size", int32(std::clamp<long>(size, INT32_MIN, INT32_MAX)));
  }
  SetMessage(choice);
}
