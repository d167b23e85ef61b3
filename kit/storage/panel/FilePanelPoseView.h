// FilePanelPoseView: the file panel's list of a folder's entries, folders first, then
// files, each group sorted by name (case folded, then byte order). A click selects an
// entry (the panel offers no modifier keys, so one at a time); a second click on the
// same entry within kDoubleClickTime opens it. Window thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "EntryRef.h"
#include "OS.h"
#include "View.h"

class BRefFilter;
class BScrollBar;

class FilePanelPoseView : public BView {
 public:
  struct Entry {
    std::string name;
    entry_ref ref;     // the entry itself (a link is not followed)
    bool isFolder;     // a folder, or a link to one
  };

  static constexpr float kRowHeight = 16;
  static constexpr bigtime_t kDoubleClickTime = 500000;

  FilePanelPoseView(BRect frame, const char* name);

  // Reads the folder. Entries the filter refuses are left out; without a filter every
  // entry is listed. The selection is cleared.
  status_t List(const std::string& folder, BRefFilter* filter);

  // Empties the list (for a folder that has gone).
  void Clear();

  int32 CountEntries() const { return int32(entries_.size()); }
  const Entry& EntryAt(int32 index) const { return entries_[size_t(index)]; }
  int32 IndexOf(const char* name) const;  // -1 when not listed

  // extend: add to the selection (only when multiple selection is allowed).
  void Select(int32 index, bool extend = false);
  void DeselectAll();
  bool IsSelected(int32 index) const;
  std::vector<int32> Selection() const;  // in list order
  void SetMultipleSelection(bool on) { multiple_ = on; }

  // Called when the user selects an entry by clicking, and when they open one
  // (double click); the panel hooks these.
  std::function<void(int32 index)> onSelect;
  std::function<void(int32 index)> onOpen;

  // Scrolling, in rows from the top.
  void ScrollToRow(int32 row);
  int32 FirstRow() const { return firstRow_; }
  int32 VisibleRows() const;
  void SetScrollBar(BScrollBar* bar) { bar_ = bar; }

  void Draw(BRect updateRect) override;
  void MouseDown(BPoint where) override;
  void FrameResized(float newWidth, float newHeight) override;

 private:
  void UpdateScrollBar();

  std::vector<Entry> entries_;
  std::vector<bool> selected_;
  bool multiple_ = true;
  int32 firstRow_ = 0;
  BScrollBar* bar_ = nullptr;
  int32 lastClickRow_ = -1;
  bigtime_t lastClickTime_ = 0;
};
