/*
 * Menus and items form a tree: a menu owns its items, an item owns its submenu, and superitem_
 * leads back up. Adding, removing, enabling and SetLabelFromMarked end in MenuChanged, which
 * climbs to the topmost menu, because that is the one whose peer and view get refreshed. Lookups
 * by label or command go the other way, down through the submenus.
 */
#include "Menu.h"

#include <algorithm>
#include <cstring>

#include "MenuItem.h"
#include "Window.h"

BMenu::BMenu(const char* name, menu_layout layout)
    : BView(BRect(0, 0, -1, -1), name, B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW), layout_(layout) {}

BMenu::~BMenu() {
  std::vector<BMenuItem*> items;
  // Emptying items_ and clearing each menu_ first keeps ~BMenuItem from calling RemoveItem on a
  // menu that is being destroyed.
  items.swap(items_);
  for (BMenuItem* i : items) {
    i->menu_ = nullptr;
    delete i;
  }
}

bool BMenu::AddItem(BMenuItem* item) { return AddItem(item, CountItems()); }

bool BMenu::AddItem(BMenuItem* item, int32 index) {
  // An item sits in one menu at a time, so it must be removed before it is added elsewhere. An
  // index equal to CountItems() appends.
  if (!item || item->menu_ || index < 0 || index > CountItems()) return false;
  items_.insert(items_.begin() + index, item);
  item->menu_ = this;
  // A marked newcomer takes the mark from the others. Writing marked_ directly avoids a refresh
  // per item; the MenuChanged below covers them all.
  if (radioMode_ && item->marked_)
    for (BMenuItem* other : items_)
      if (other != item) other->marked_ = false;
  MenuChanged();
  return true;
}

bool BMenu::AddItem(BMenu* submenu) { return submenu && AddItem(new BMenuItem(submenu)); }

bool BMenu::AddSeparatorItem() { return AddItem(new BSeparatorItem()); }

bool BMenu::RemoveItem(BMenuItem* item) {
  auto it = std::find(items_.begin(), items_.end(), item);
  if (it == items_.end()) return false;
  items_.erase(it);
  // With menu_ cleared the item can join another menu, and deleting it no longer calls back here.
  item->menu_ = nullptr;
  MenuChanged();
  return true;
}

BMenuItem* BMenu::RemoveItem(int32 index) {
  BMenuItem* item = ItemAt(index);
  if (item) RemoveItem(item);
  return item;
}

BMenuItem* BMenu::ItemAt(int32 index) const {
  return index >= 0 && index < CountItems() ? items_[size_t(index)] : nullptr;
}

int32 BMenu::IndexOf(const BMenuItem* item) const {
  auto it = std::find(items_.begin(), items_.end(), item);
  return it == items_.end() ? -1 : int32(it - items_.begin());
}

BMenuItem* BMenu::FindItem(const char* label) const {
  if (!label) return nullptr;
  for (BMenuItem* i : items_) {
    // Compares the stored label_, not Label(), so an item showing its submenu's marked entry is
    // still found under its own name. An item's submenu is searched before the next sibling.
    if (!i->IsSeparator() && std::strcmp(i->label_.c_str(), label) == 0) return i;
    if (i->Submenu())
      if (BMenuItem* f = i->Submenu()->FindItem(label)) return f;
  }
  return nullptr;
}

BMenuItem* BMenu::FindItem(uint32 command) const {
  for (BMenuItem* i : items_) {
    // The Message() test keeps items without a message from matching any command.
    if (!i->IsSeparator() && i->Message() && i->Command() == command) return i;
    if (i->Submenu())
      if (BMenuItem* f = i->Submenu()->FindItem(command)) return f;
  }
  return nullptr;
}

BMenuItem* BMenu::FindMarked() const {
  for (BMenuItem* i : items_)
    if (i->IsMarked()) return i;
  return nullptr;
}

void BMenu::SetLabelFromMarked(bool on) {
  labelFromMarked_ = on;
  // Showing the marked label needs a single mark, hence radio mode. Turning this off leaves radio
  // mode on.
  if (on) radioMode_ = true;
  MenuChanged();
}

status_t BMenu::SetTargetForItems(BHandler* target) {
  for (BMenuItem* i : items_)
    if (!i->IsSeparator()) i->SetTarget(target);
  return B_OK;
}

status_t BMenu::SetTargetForItems(BMessenger messenger) {
  for (BMenuItem* i : items_)
    if (!i->IsSeparator()) i->SetTarget(messenger);
  return B_OK;
}

void BMenu::SetEnabled(bool enabled) {
  // The flag is not copied to the items; BMenuItem::Choose asks the menu that holds it.
  enabled_ = enabled;
  MenuChanged();
}

BMenu* BMenu::Supermenu() const { return superitem_ ? superitem_->Menu() : nullptr; }

BMenu* BMenu::Root() {
  BMenu* m = this;
  while (m->Supermenu()) m = m->Supermenu();
  return m;
}

BWindow* BMenu::MenuWindow() const { return const_cast<BMenu*>(this)->Root()->Window(); }

void BMenu::MenuChanged() {
  BMenu* root = Root();
  root->Invalidate();
  root->SyncPeer();
  if (root->Parent()) root->Parent()->Invalidate(root->Frame());
}

BPopUpMenu::BPopUpMenu(const char* name, bool radioMode, bool labelFromMarked, menu_layout layout)
    : BMenu(name, layout) {
  SetRadioMode(radioMode);
  // Runs after SetRadioMode, so labelFromMarked true gives radio mode even when radioMode is
  // false.
  SetLabelFromMarked(labelFromMarked);
}
