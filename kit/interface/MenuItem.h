// BMenuItem: a label and a message, or a submenu. Window thread only.
#pragma once

#include <memory>
#include <string>

#include "Invoker.h"

class BMenu;

class BMenuItem : public BInvoker {
 public:
  BMenuItem(const char* label, BMessage* message, char shortcut = 0, uint32 modifiers = 0);
  // An item that opens `submenu` (owned by the item), labelled with the menu's name.
  explicit BMenuItem(BMenu* submenu, BMessage* message = nullptr);
  ~BMenuItem() override;

  // For a submenu in label-from-marked mode, the marked item's label (the menu's
  // name while none is marked).
  const char* Label() const;
  virtual void SetLabel(const char* label);
  virtual void SetMarked(bool marked);  // in a radio-mode menu unmarks the others
  bool IsMarked() const { return marked_; }
  virtual void SetEnabled(bool enabled);
  bool IsEnabled() const { return enabled_; }
  bool IsSeparator() const { return separator_; }
  BMenu* Submenu() const { return submenu_.get(); }
  BMenu* Menu() const { return menu_; }  // the menu holding the item
  char Shortcut() const { return shortcut_; }

  // What choosing the item does: in a radio-mode menu marks it, then invokes.
  // Disabled items and separators do nothing.
  void Choose();

 protected:
  BHandler* FallbackTarget() const override;
  bool separator_ = false;

 private:
  friend class BMenu;
  std::string label_;
  std::unique_ptr<BMenu> submenu_;
  BMenu* menu_ = nullptr;
  bool marked_ = false;
  bool enabled_ = true;
  char shortcut_ = 0;
};

class BSeparatorItem : public BMenuItem {
 public:
  BSeparatorItem();
  void SetEnabled(bool) override {}
  void SetMarked(bool) override {}
};
