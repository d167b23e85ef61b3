/*
 * An item carries its own state and reports changes to the menu holding it, which refreshes the
 * display. Choose checks the enabled flags, marks in radio mode, then invokes.
 */
#include "MenuItem.h"

#include "Menu.h"
#include "Window.h"

BMenuItem::BMenuItem(const char* label, BMessage* message, char shortcut, uint32)
    : BInvoker(message, nullptr), label_(label ? label : ""), shortcut_(shortcut) {}

BMenuItem::BMenuItem(BMenu* submenu, BMessage* message)
    : BInvoker(message, nullptr), label_(submenu ? submenu->Name() : ""), submenu_(submenu) {
  // This back link lets Supermenu and Root climb from the submenu.
  if (submenu) submenu->superitem_ = this;
}

BMenuItem::~BMenuItem() {
  if (menu_) menu_->RemoveItem(this);
}

const char* BMenuItem::Label() const {
  if (submenu_ && submenu_->IsLabelFromMarked())
    if (BMenuItem* m = submenu_->FindMarked()) return m->Label();
  return label_.c_str();
}

void BMenuItem::SetLabel(const char* label) {
  label_ = label ? label : "";
  if (menu_) menu_->MenuChanged();
}

void BMenuItem::SetMarked(bool marked) {
  if (marked && menu_ && menu_->IsRadioMode())
    for (int32 i = 0; i < menu_->CountItems(); ++i)
      if (BMenuItem* other = menu_->ItemAt(i); other != this) other->marked_ = false;
  marked_ = marked;
  if (menu_) menu_->MenuChanged();
}

void BMenuItem::SetEnabled(bool enabled) {
  enabled_ = enabled;
  if (menu_) menu_->MenuChanged();
}

void BMenuItem::Choose() {
  if (separator_ || !enabled_ || (menu_ && !menu_->IsEnabled())) return;
  // Marking comes first, so the mark is already in place when the message is sent.
  if (menu_ && menu_->IsRadioMode()) SetMarked(true);
  Invoke();
}

BHandler* BMenuItem::FallbackTarget() const { return menu_ ? menu_->MenuWindow() : nullptr; }

BSeparatorItem::BSeparatorItem() : BMenuItem("", nullptr) {
  separator_ = true;
  // The qualified call is needed because the separator's own SetEnabled does nothing.
  BMenuItem::SetEnabled(false);
}
