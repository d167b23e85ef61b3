#include "FilePanel.h"

#include <algorithm>
#include <string>

#include "Button.h"
#include "Entry.h"
#include "FilePanelPoseView.h"
#include "Path.h"
#include "ScrollBar.h"
#include "StorageDefs.h"
#include "StringView.h"
#include "TextControl.h"
#include "Window.h"

// The application object lives in the window host's library, which a headless
// program does not link. When it is there and running, it owns the job of deleting
// windows that quit (deleting one under its loop would pull it from under the loop);
// without it, the panel deletes its window itself.
class BApplication;
extern BApplication* be_app __attribute__((weak));
extern BMessenger be_app_messenger __attribute__((weak));

namespace {

enum : uint32 {
  kConfirm = FourCC("fpOK"),
  kCancel = FourCC("fpCN"),
  kParent = FourCC("fpUP"),
};

bool ApplicationRuns() { return &be_app != nullptr && be_app != nullptr; }

// The window's content is 520 x 370. The list and its scroll bars sit on top, the
// name field below them, the buttons at the bottom; the gaps leave room for code that
// rearranges the panel (an image format menu between the scroll bar and the name).
constexpr float kWidth = 520, kHeight = 370;
const BRect kParentFrame(10, 8, 69, 30);
const BRect kPathFrame(80, 10, 509, 28);
const BRect kPoseFrame(10, 36, 494, 266);
const BRect kVScrollFrame(495, 36, 509, 266);
const BRect kCountFrame(10, 267, 99, 281);
const BRect kHScrollFrame(100, 267, 494, 281);
const BRect kNameFrame(10, 291, 230, 311);
const BRect kCancelFrame(339, 334, 419, 358);
const BRect kDefaultFrame(429, 334, 509, 358);

// A vertical scroll bar that pages the list: a click above the middle goes up a
// page, below it down a page.
class PageScrollBar : public BScrollBar {
 public:
  PageScrollBar(BRect frame, FilePanelPoseView* pose)
      : BScrollBar(frame, "VScrollBar", pose, 0, 0, B_VERTICAL), pose_(pose) {}
  void MouseDown(BPoint where) override {
    int32 page = pose_->VisibleRows();
    pose_->ScrollToRow(pose_->FirstRow() + (where.y < Bounds().Height() / 2 ? -page : page));
  }

 private:
  FilePanelPoseView* pose_;
};

std::string ItemCount(int32 n) { return std::to_string(n) + (n == 1 ? " item" : " items"); }

bool UsableName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

class Locker {
 public:
  explicit Locker(BWindow* w) : w_(w && w->Lock() ? w : nullptr) {}
  ~Locker() { if (w_) w_->Unlock(); }

 private:
  BWindow* w_;
};

}  // namespace

// The panel's window: turns its controls' messages into the panel's operations, and
// closing it from the window manager into a cancel.
class FilePanelWindow : public BWindow {
 public:
  FilePanelWindow(BFilePanel* panel, const char* title, bool modal)
      : BWindow(BRect(100, 100, 100 + kWidth - 1, 100 + kHeight - 1), title,
                modal ? B_MODAL_WINDOW_LOOK : B_TITLED_WINDOW_LOOK,
                modal ? B_MODAL_APP_WINDOW_FEEL : B_NORMAL_WINDOW_FEEL, B_NOT_ZOOMABLE),
        panel_(panel) {}
  ~FilePanelWindow() override {
    if (panel_) panel_->WindowGone();
  }

  void MessageReceived(BMessage* message) override {
    if (!panel_) return BWindow::MessageReceived(message);
    switch (message->what) {
      case kConfirm:
        // Replies come only from a panel on screen: a click queued behind the one
        // that confirmed must not send a second reply.
        if (panel_->IsShowing()) panel_->Confirm();
        break;
      case kCancel: panel_->Cancel(); break;
      case kParent: panel_->OpenParent(); break;
      default: BWindow::MessageReceived(message);
    }
  }

  // The window manager's close button cancels; the panel keeps its window. Quitting
  // the application (which asks QuitRequested directly) still closes it.
  void DispatchMessage(BMessage* message, BHandler* target) override {
    if (message->what == B_QUIT_REQUESTED && target == this && panel_) {
      panel_->Cancel();
      return;
    }
    BWindow::DispatchMessage(message, target);
  }

  BFilePanel* panel_;
};

BFilePanel::BFilePanel(file_panel_mode mode, BMessenger* target, const entry_ref* directory,
                       uint32 nodeFlavors, bool allowMultipleSelection, BMessage* message,
                       BRefFilter* filter, bool modal, bool hideWhenDone)
    : mode_(mode),
      target_(target ? *target : BMessenger()),
      message_(message),
      nodeFlavors_(nodeFlavors ? nodeFlavors : uint32(B_FILE_NODE)),
      filter_(filter),
      hideWhenDone_(hideWhenDone) {
  bool save = mode == B_SAVE_PANEL;
  window_ = new FilePanelWindow(this, save ? "Save File" : "Open File", modal);
  Locker lock(window_);

  auto* back = new BView(window_->Bounds(), "BackView", B_FOLLOW_ALL_SIDES, B_WILL_DRAW);
  back->SetViewColor(216, 216, 216);
  window_->AddChild(back);

  auto* parent = new BButton(kParentFrame, "ParentButton", "Parent", new BMessage(kParent));
  back->AddChild(parent);
  back->AddChild(new BStringView(kPathFrame, "DirectoryView", "", B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP));

  pose_ = new FilePanelPoseView(kPoseFrame, "PoseView");
  pose_->SetMultipleSelection(allowMultipleSelection && !save);
  back->AddChild(pose_);
  auto* vbar = new PageScrollBar(kVScrollFrame, pose_);
  back->AddChild(vbar);
  pose_->SetScrollBar(vbar);
  back->AddChild(new BStringView(kCountFrame, "CountVw", "", B_FOLLOW_LEFT | B_FOLLOW_BOTTOM));
  back->AddChild(new BScrollBar(kHScrollFrame, "HScrollBar", pose_, 0, 0, B_HORIZONTAL));

  auto* name = new BTextControl(kNameFrame, "text view", "Name:", "", nullptr,
                                B_FOLLOW_LEFT | B_FOLLOW_BOTTOM);
  name->SetDivider(name->StringWidth("Name:") + 8);
  back->AddChild(name);
  if (!save) name->Hide();

  back->AddChild(new BButton(kCancelFrame, "cancel button", "Cancel", new BMessage(kCancel),
                             B_FOLLOW_RIGHT | B_FOLLOW_BOTTOM));
  back->AddChild(new BButton(kDefaultFrame, "default button", save ? "Save" : "Open",
                             new BMessage(kConfirm), B_FOLLOW_RIGHT | B_FOLLOW_BOTTOM));
  window_->SetSizeLimits(360, 10000, 250, 10000);

  pose_->onSelect = [this](int32 index) {
    const auto& e = pose_->EntryAt(index);
    if (mode_ == B_SAVE_PANEL && !e.isFolder) SetSaveText(e.name.c_str());
  };
  pose_->onOpen = [this](int32 index) {
    const auto e = pose_->EntryAt(index);  // a copy: opening a folder relists
    if (e.isFolder && !(mode_ == B_OPEN_PANEL && (nodeFlavors_ & B_DIRECTORY_NODE) &&
                        !(nodeFlavors_ & B_FILE_NODE)))
      ShowFolder(BPath(&e.ref).Path());
    else
      Confirm();
  };

  std::string start;
  if (directory && BEntry(directory, true).IsDirectory()) start = BPath(directory).Path();
  else start = BPath(".").Path();
  ShowFolder(start);
}

BFilePanel::~BFilePanel() {
  if (!window_) return;  // the application already deleted it
  FilePanelWindow* w = window_;
  w->Lock();
  w->panel_ = nullptr;
  if (pose_) pose_->onSelect = pose_->onOpen = nullptr;  // they call into this panel
  WindowGone();
  if (ApplicationRuns()) {
    w->Quit();  // the application's loop deletes it
    w->Unlock();
  } else {
    w->Unlock();
    delete w;
  }
}

void BFilePanel::Show() {
  if (!window_) return;
  Locker lock(window_);
  Refresh();
  if (window_->IsHidden()) window_->Show();
}

void BFilePanel::Hide() {
  if (!window_) return;
  Locker lock(window_);
  if (!window_->IsHidden()) window_->Hide();
}

bool BFilePanel::IsShowing() const { return window_ && !window_->IsHidden(); }

BWindow* BFilePanel::Window() const { return window_; }

void BFilePanel::SetTarget(BMessenger target) { target_ = target; }

void BFilePanel::SetMessage(BMessage* message) {
  message_.reset(message);
}

status_t BFilePanel::SetPanelDirectory(const char* path) {
  if (!path) return B_BAD_VALUE;
  BPath p(path);
  if (p.InitCheck() != B_OK) return p.InitCheck();
  return ShowFolder(p.Path());
}

status_t BFilePanel::SetPanelDirectory(const entry_ref* ref) {
  if (!ref) return B_BAD_VALUE;
  return SetPanelDirectory(ref->path.c_str());
}

status_t BFilePanel::SetPanelDirectory(const BEntry* entry) {
  if (!entry || entry->InitCheck() != B_OK) return B_BAD_VALUE;
  BPath p;
  if (status_t s = entry->GetPath(&p); s != B_OK) return s;
  return ShowFolder(p.Path());
}

void BFilePanel::GetPanelDirectory(entry_ref* ref) const {
  if (ref) ref->path = folder_;
}

void BFilePanel::SetRefFilter(BRefFilter* filter) {
  filter_ = filter;
  Refresh();
}

void BFilePanel::Rewind() {
  iteration_.clear();
  next_ = 0;
  if (!pose_) return;
  for (int32 i : pose_->Selection()) iteration_.push_back(pose_->EntryAt(i).ref);
}

status_t BFilePanel::GetNextSelectedRef(entry_ref* ref) {
  if (!ref) return B_BAD_VALUE;
  if (next_ >= iteration_.size()) return B_ENTRY_NOT_FOUND;
  *ref = iteration_[next_++];
  return B_OK;
}

void BFilePanel::SetSaveText(const char* text) {
  if (!window_) return;
  Locker lock(window_);
  if (auto* t = dynamic_cast<BTextControl*>(window_->FindView("text view"))) t->SetText(text ? text : "");
}

void BFilePanel::SetButtonLabel(bool defaultButton, const char* label) {
  if (!window_) return;
  Locker lock(window_);
  if (auto* b = dynamic_cast<BButton*>(window_->FindView(defaultButton ? "default button" : "cancel button")))
    b->SetLabel(label ? label : "");
}

void BFilePanel::Refresh() {
  if (!window_) return;
  Locker lock(window_);
  // The folder may have gone since it was shown; then the list is emptied.
  if (ShowFolder(folder_) != B_OK && pose_) {
    pose_->Clear();
    if (auto* count = dynamic_cast<BStringView*>(window_->FindView("CountVw"))) count->SetText(ItemCount(0).c_str());
  }
}

status_t BFilePanel::ShowFolder(const std::string& path) {
  if (!window_ || !pose_) return B_NO_INIT;
  BEntry entry(path.c_str(), true);
  if (entry.InitCheck() != B_OK) return entry.InitCheck();
  if (!entry.Exists()) return B_ENTRY_NOT_FOUND;
  if (!entry.IsDirectory()) return B_NOT_A_DIRECTORY;
  BPath resolved;
  entry.GetPath(&resolved);
  Locker lock(window_);
  if (status_t s = pose_->List(resolved.Path(), filter_); s != B_OK) return s;
  folder_ = resolved.Path();
  if (auto* v = dynamic_cast<BStringView*>(window_->FindView("DirectoryView"))) v->SetText(folder_.c_str());
  if (auto* v = dynamic_cast<BStringView*>(window_->FindView("CountVw")))
    v->SetText(ItemCount(pose_->CountEntries()).c_str());
  return B_OK;
}

bool BFilePanel::Confirm() {
  if (!window_ || !pose_) return false;
  Locker lock(window_);
  std::vector<int32> selection = pose_->Selection();
  int32 firstFolder = -1;
  for (int32 i : selection)
    if (pose_->EntryAt(i).isFolder) {
      firstFolder = i;
      break;
    }

  if (mode_ == B_SAVE_PANEL) {
    auto* field = dynamic_cast<BTextControl*>(window_->FindView("text view"));
    std::string name = field ? field->Text() : "";
    if (name.empty() && firstFolder >= 0) {
      ShowFolder(BPath(&pose_->EntryAt(firstFolder).ref).Path());
      return false;
    }
    if (!UsableName(name)) return false;
    BMessage reply(message_ ? *message_ : BMessage(B_SAVE_REQUESTED));
    entry_ref dir(folder_);
    reply.AddRef("directory", &dir);
    reply.AddString("name", name.c_str());
    SendReply(&reply);
  } else {
    BMessage reply(message_ ? *message_ : BMessage(B_REFS_RECEIVED));
    int32 count = 0;
    for (int32 i : selection) {
      const auto& e = pose_->EntryAt(i);
      if (e.isFolder ? (nodeFlavors_ & B_DIRECTORY_NODE) == 0 : (nodeFlavors_ & B_FILE_NODE) == 0) continue;
      reply.AddRef("refs", &e.ref);
      ++count;
    }
    if (count == 0) {
      // A folder where files are asked for: confirming it opens it.
      if (firstFolder >= 0) ShowFolder(BPath(&pose_->EntryAt(firstFolder).ref).Path());
      return false;
    }
    SendReply(&reply);
  }
  if (hideWhenDone_) Hide();
  return true;
}

void BFilePanel::Cancel() { Hide(); }

void BFilePanel::OpenParent() {
  BPath parent;
  if (BPath(folder_.c_str()).GetParent(&parent) == B_OK) ShowFolder(parent.Path());
}

void BFilePanel::SendReply(BMessage* reply) {
  // A target that has gone gets nothing; only a panel without one replies to the application.
  if (target_.Token() != 0) target_.SendMessage(reply);
  else if (ApplicationRuns() && &be_app_messenger != nullptr) be_app_messenger.SendMessage(reply);
}
