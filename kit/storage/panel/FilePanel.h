// BFilePanel: a window that lists a folder and lets the user pick files (open mode) or
// type a name to save under (save mode). Built from the interface kit's model, so it
// works headless (tests drive it through its views) and the window host shows it.
//
// Replies. Confirming sends a copy of the panel's message (B_REFS_RECEIVED /
// B_SAVE_REQUESTED when it has none) to the target (the application when none):
//   open: "refs"  (entry_ref, one per selected entry)
//   save: "directory" (entry_ref of the folder shown), "name" (string, the typed name)
// A reply carries the whole choice, so a handler that may have several panels open
// must read the selection and the name from the reply itself, not from a panel
// (Rewind / GetNextSelectedRef answer for the panel's current selection, which a later
// click may already have changed). Cancelling sends nothing.
//
// Window thread only: every member, like the panel window's views.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "EntryRef.h"
#include "Handler.h"
#include "Message.h"

class BEntry;
class BRefFilter;
class BWindow;
class FilePanelPoseView;
class FilePanelWindow;

enum file_panel_mode : uint32 { B_OPEN_PANEL = 0, B_SAVE_PANEL = 1 };

class BFilePanel {
 public:
  // target and directory are copied; the panel takes ownership of message (as a
  // control does of its message, so `new BMessage('FSMS')` is the way to pass one);
  // the filter stays the caller's. nodeFlavors
  // (B_FILE_NODE, B_DIRECTORY_NODE, B_SYMLINK_NODE; 0 means files) says what an open panel
  // may hand back: with B_DIRECTORY_NODE a selected folder is confirmed as a ref,
  // without it confirming a folder opens it. No directory: the current working folder.
  explicit BFilePanel(file_panel_mode mode = B_OPEN_PANEL, BMessenger* target = nullptr,
                      const entry_ref* directory = nullptr, uint32 nodeFlavors = 0,
                      bool allowMultipleSelection = true, BMessage* message = nullptr,
                      BRefFilter* filter = nullptr, bool modal = false, bool hideWhenDone = true);
  virtual ~BFilePanel();

  BFilePanel(const BFilePanel&) = delete;
  BFilePanel& operator=(const BFilePanel&) = delete;

  // Show lists the folder afresh, so files saved since the last showing appear.
  void Show();
  void Hide();
  bool IsShowing() const;
  BWindow* Window() const;

  void SetTarget(BMessenger target);
  // Takes ownership; nullptr: the default reply code of the mode.
  void SetMessage(BMessage* message);
  // The message replies are built from (nullptr when none was set).
  const BMessage* Message() const { return message_.get(); }
  BMessenger Messenger() const { return target_; }

  // B_ENTRY_NOT_FOUND (and the shown folder unchanged) when the folder is missing,
  // B_NOT_A_DIRECTORY when it is no folder. A relative path is taken from the working folder.
  status_t SetPanelDirectory(const char* path);
  status_t SetPanelDirectory(const entry_ref* ref);
  status_t SetPanelDirectory(const BEntry* entry);
  void GetPanelDirectory(entry_ref* ref) const;

  // Not owned. nullptr lists every entry.
  void SetRefFilter(BRefFilter* filter);
  BRefFilter* RefFilter() const { return filter_; }

  // The current selection of the list, in list order.
  void Rewind();
  status_t GetNextSelectedRef(entry_ref* ref);  // B_ENTRY_NOT_FOUND after the last

  // The name field's text (save mode).
  void SetSaveText(const char* text);
  void SetButtonLabel(bool defaultButton, const char* label);
  void Refresh();

  file_panel_mode PanelMode() const { return mode_; }
  bool IsHideWhenDone() const { return hideWhenDone_; }
  void SetHideWhenDone(bool on) { hideWhenDone_ = on; }

  // What the panel's own controls do; also for tests and for code that drives the
  // panel (the same paths the buttons take). Confirm returns false when there was
  // nothing to confirm (no selection, an unusable name) and the panel stays as it is.
  bool Confirm();
  void Cancel();
  void OpenParent();

 private:
  friend class FilePanelWindow;
  status_t ShowFolder(const std::string& path);
  void SendReply(BMessage* reply);
  void WindowGone() { window_ = nullptr; pose_ = nullptr; }

  file_panel_mode mode_;
  BMessenger target_;
  std::unique_ptr<BMessage> message_;
  uint32 nodeFlavors_;
  BRefFilter* filter_;
  bool hideWhenDone_;
  FilePanelWindow* window_ = nullptr;  // owned; deleted or quit with the panel
  FilePanelPoseView* pose_ = nullptr;  // a view of the window
  std::string folder_;
  std::vector<entry_ref> iteration_;   // the selection Rewind took
  size_t next_ = 0;
};
