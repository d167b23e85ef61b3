/*
 * A scrolling list of one folder's entries, with selection and double-click handling. List reads
 * and sorts the folder, then Draw paints the rows from firstRow_ down, and MouseDown turns a click
 * into a row, selects it and calls onSelect, then onOpen for a double click. entries_ and
 * selected_ run in parallel and must keep the same length, since a row number indexes both.
 * Scrolling counts whole rows, not pixels, and the scroll bar's range and value use the same unit.
 */
#include "FilePanelPoseView.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

#include "Directory.h"
#include "Entry.h"
#include "Node.h"
#include "Path.h"
#include "RefFilter.h"
#include "ScrollBar.h"

namespace {
const rgb_color kSelected = make_color(168, 192, 232);
const rgb_color kFolderIcon = make_color(232, 196, 96);
const rgb_color kFileIcon = make_color(120, 120, 120);
}  // namespace

FilePanelPoseView::FilePanelPoseView(BRect frame, const char* name)
    : BView(frame, name, B_FOLLOW_ALL_SIDES, B_WILL_DRAW | B_FRAME_EVENTS | B_NAVIGABLE) {
  SetViewColor(255, 255, 255);
}

status_t FilePanelPoseView::List(const std::string& folder, BRefFilter* filter) {
  BDirectory dir(folder.c_str());
  if (dir.InitCheck() != B_OK) return dir.InitCheck();
  // Entries gather in a local list, so a folder that cannot be opened leaves the shown list and
  // selection untouched.
  std::vector<Entry> listed;
  BEntry entry;
  while (dir.GetNextEntry(&entry, false) == B_OK) {
    Entry e;
    if (entry.GetRef(&e.ref) != B_OK) continue;
    BPath path(&e.ref);
    e.name = path.Leaf();
    // A link to a folder is shown and opened as a folder.
    e.isFolder = entry.IsDirectory() || (entry.IsSymLink() && BEntry(&e.ref, true).IsDirectory());
    if (filter) {
      BNode node(&e.ref);
      stat_record st{};
      // An entry whose node cannot be opened or read still goes to the filter, with its stat
      // record requested from the entry instead.
      if (node.InitCheck() != B_OK || node.GetStat(&st) != B_OK) entry.GetStat(&st);
      char type[B_MIME_TYPE_LENGTH];
      get_filter_type(&node, type);
      if (!filter->Filter(&e.ref, &node, &st, type)) continue;
    }
    listed.push_back(std::move(e));
  }
  // Folders come first, then names without regard to case. Names equal but for case fall back to a
  // byte comparison, which puts "A.wav" before "a.wav" and keeps the order the same on every
  // listing.
  std::sort(listed.begin(), listed.end(), [](const Entry& a, const Entry& b) {
    if (a.isFolder != b.isFolder) return a.isFolder;
    int c = strcasecmp(a.name.c_str(), b.name.c_str());
    return c != 0 ? c < 0 : a.name < b.name;
  });
  entries_ = std::move(listed);
  selected_.assign(entries_.size(), false);
  firstRow_ = 0;
  // Row numbers now mean other entries, so a click before the relisting must not pair with one
  // after it.
  lastClickRow_ = -1;
  UpdateScrollBar();
  Invalidate();
  return B_OK;
}

void FilePanelPoseView::Clear() {
  entries_.clear();
  selected_.clear();
  firstRow_ = 0;
  lastClickRow_ = -1;
  UpdateScrollBar();
  Invalidate();
}

int32 FilePanelPoseView::IndexOf(const char* name) const {
  for (size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].name == name) return int32(i);
  return -1;
}

// Scrolls no further than needed: with 10 visible rows from row 0, selecting row 14 makes row 5
// the first, so 14 is the last full row.
void FilePanelPoseView::Select(int32 index, bool extend) {
  if (index < 0 || index >= CountEntries()) return;
  if (!extend || !multiple_) std::fill(selected_.begin(), selected_.end(), false);
  selected_[size_t(index)] = true;
  // Keep the selected row in sight.
  if (index < firstRow_) ScrollToRow(index);
  else if (index >= firstRow_ + VisibleRows()) ScrollToRow(index - VisibleRows() + 1);
  Invalidate();
}

void FilePanelPoseView::DeselectAll() {
  std::fill(selected_.begin(), selected_.end(), false);
  Invalidate();
}

bool FilePanelPoseView::IsSelected(int32 index) const {
  return index >= 0 && index < CountEntries() && selected_[size_t(index)];
}

std::vector<int32> FilePanelPoseView::Selection() const {
  std::vector<int32> out;
  for (size_t i = 0; i < selected_.size(); ++i)
    if (selected_[i]) out.push_back(int32(i));
  return out;
}

int32 FilePanelPoseView::VisibleRows() const {
  return std::max<int32>(1, int32((Bounds().Height() + 1) / kRowHeight));
}

void FilePanelPoseView::ScrollToRow(int32 row) {
  // The highest first row that still fills the view: 30 entries with 10 visible give 20, and a
  // list that fits gives 0.
  int32 last = std::max<int32>(0, CountEntries() - VisibleRows());
  row = std::clamp<int32>(row, 0, last);
  if (row == firstRow_) return;
  firstRow_ = row;
  if (bar_) bar_->SetValue(float(row));
  Invalidate();
}

void FilePanelPoseView::UpdateScrollBar() {
  if (!bar_) return;
  bar_->SetRange(0, float(std::max<int32>(0, CountEntries() - VisibleRows())));
  bar_->SetValue(float(firstRow_));
}

void FilePanelPoseView::FrameResized(float, float) {
  UpdateScrollBar();
  // A taller view lowers the last allowed first row, so the old position is clamped again: 30
  // entries going from 10 to 15 visible rows move first row 20 to 15.
  ScrollToRow(firstRow_);
}

void FilePanelPoseView::Draw(BRect) {
  font_height fh;
  GetFontHeight(&fh);
  float baseline = (kRowHeight - (fh.ascent + fh.descent)) / 2 + fh.ascent;
  // One row more than fits whole, so a partly visible row at the bottom is painted too.
  int32 rows = VisibleRows() + 1;
  for (int32 r = 0; r < rows && firstRow_ + r < CountEntries(); ++r) {
    const Entry& e = entries_[size_t(firstRow_ + r)];
    float top = float(r) * kRowHeight;
    if (selected_[size_t(firstRow_ + r)]) {
      SetHighColor(kSelected);
      FillRect(BRect(0, top, Bounds().right, top + kRowHeight - 1));
    }
    // A small mark tells folders from files without relying on icons.
    BRect mark(6, top + 4, 15, top + kRowHeight - 5);
    SetHighColor(e.isFolder ? kFolderIcon : kFileIcon);
    if (e.isFolder) FillRect(mark);
    else StrokeRect(mark.InsetByCopy(1, 0));
    SetHighColor(0, 0, 0);
    DrawString(e.name.c_str(), BPoint(22, top + baseline));
  }
}

void FilePanelPoseView::MouseDown(BPoint where) {
  int32 row = firstRow_ + int32(where.y / kRowHeight);
  // The cast rounds toward zero, so a point just above the view would otherwise count as the first
  // row.
  if (where.y < 0 || row >= CountEntries()) {
    DeselectAll();
    lastClickRow_ = -1;
    return;
  }
  bigtime_t now = system_time();
  bool second = row == lastClickRow_ && now - lastClickTime_ <= kDoubleClickTime;
  Select(row);
  if (onSelect) onSelect(row);
  if (second) {
    lastClickRow_ = -1;  // a third click starts a new pair
    if (onOpen) onOpen(row);  // may relist: nothing of this view is used after it
    return;
  }
  lastClickRow_ = row;
  lastClickTime_ = now;
}
