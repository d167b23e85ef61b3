// BMenu: a list of items (owned by the menu). A menu is shown through its menu bar
// (BMenuBar, or the bar inside a BMenuField); changes reach the bar's peer at once.
// Window thread only.
#pragma once

#include <vector>

#include "InterfaceDefs.h"
#include "View.h"

class BMenuItem;
class BMessenger;

class BMenu : public BView {
 public:
  explicit BMenu(const char* name, menu_layout layout = B_ITEMS_IN_COLUMN);
  ~BMenu() override;

  bool AddItem(BMenuItem* item);
  bool AddItem(BMenuItem* item, int32 index);
  bool AddItem(BMenu* submenu);  // wrapped in an item labelled with its name
  bool AddSeparatorItem();
  bool RemoveItem(BMenuItem* item);  // the caller owns the item again
  BMenuItem* RemoveItem(int32 index);
  int32 CountItems() const { return int32(items_.size()); }
  BMenuItem* ItemAt(int32 index) const;
  int32 IndexOf(const BMenuItem* item) const;
  BMenuItem* FindItem(const char* label) const;  // this menu and its submenus
  BMenuItem* FindItem(uint32 command) const;
  BMenuItem* FindMarked() const;

  void SetRadioMode(bool on) { radioMode_ = on; }
  bool IsRadioMode() const { return radioMode_; }
  void SetLabelFromMarked(bool on);
  bool IsLabelFromMarked() const { return labelFromMarked_; }
  menu_layout Layout() const { return layout_; }

  status_t SetTargetForItems(BHandler* target);
  status_t SetTargetForItems(BMessenger messenger);
  void SetEnabled(bool enabled);
  bool IsEnabled() const { return enabled_; }

  BMenuItem* Superitem() const { return superitem_; }
  BMenu* Supermenu() const;
  // The bar that shows this menu (itself, for a bar), or nullptr.
  BMenu* Root();
  // The window of the bar that shows the menu.
  BWindow* MenuWindow() const;

  // The item's menu or its submenus changed: refresh the bar's peer and redraw.
  void MenuChanged();

 protected:
  menu_layout layout_;

 private:
  friend class BMenuItem;
  std::vector<BMenuItem*> items_;
  BMenuItem* superitem_ = nullptr;
  bool radioMode_ = false;
  bool labelFromMarked_ = false;
  bool enabled_ = true;
};

class BPopUpMenu : public BMenu {
 public:
  BPopUpMenu(const char* name, bool radioMode = true, bool labelFromMarked = true,
             menu_layout layout = B_ITEMS_IN_COLUMN);
};
