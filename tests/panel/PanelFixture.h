// Shared pieces of the file panel tests: a small folder tree, a looper that records
// the replies it gets, and clicks through the panel window's model.
#pragma once

#include <sys/xattr.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "FilePanel.h"
#include "FilePanelPoseView.h"
#include "Handler.h"
#include "InterfaceKit.h"
#include "Message.h"

// root/
//   alpha/          inner.xml
//   Beta/
//   link-to-alpha -> alpha
//   Apple.txt  bell (text/qd-Kvo-sound)  zeta.xml (text/qd-Kvo-sound)
class PanelTree {
 public:
  PanelTree() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kvo-panel-XXXXXX").string();
    char* made = mkdtemp(pattern.data());
    root_ = made ? std::filesystem::canonical(made).string() : "";
    std::filesystem::create_directory(root_ + "/alpha");
    std::filesystem::create_directory(root_ + "/Beta");
    std::filesystem::create_directory_symlink("alpha", root_ + "/link-to-alpha");
    Write("alpha/inner.xml");
    Write("Apple.txt");
    Write("bell");
    Write("zeta.xml");
    typed_ = SetType("bell", "text/qd-Kvo-sound") && SetType("zeta.xml", "text/qd-Kvo-sound");
  }
  ~PanelTree() {
    std::error_code ec;
    if (!root_.empty()) std::filesystem::remove_all(root_, ec);
  }
  const std::string& Root() const { return root_; }
  std::string operator/(const std::string& leaf) const { return root_ + "/" + leaf; }
  // False where the file system keeps no extended attributes.
  bool Typed() const { return typed_; }

 private:
  void Write(const std::string& leaf) const { std::ofstream(*this / leaf) << "x"; }
  bool SetType(const std::string& leaf, const char* type) const {
    return setxattr((*this / leaf).c_str(), "user.mime_type", type, std::strlen(type), 0) == 0;
  }
  std::string root_;
  bool typed_ = false;
};

// The replies' target. Not running: the test drains it.
class Recorder : public BLooper {
 public:
  void MessageReceived(BMessage* m) override { got.push_back(*m); }
  std::vector<BMessage> Drain() {
    got.clear();
    DispatchPending();
    return got;
  }
  std::vector<BMessage> got;
};

inline std::vector<std::string> Refs(const BMessage& m, const char* field = "refs") {
  std::vector<std::string> out;
  entry_ref ref;
  for (int32 i = 0; m.FindRef(field, i, &ref) == B_OK; ++i) out.push_back(ref.path);
  return out;
}

inline BView* Control(BFilePanel& p, const char* name) { return p.Window()->FindView(name); }

inline std::vector<std::string> Listing(BFilePanel& p) {
  auto* pose = dynamic_cast<FilePanelPoseView*>(Control(p, "PoseView"));
  std::vector<std::string> out;
  for (int32 i = 0; pose && i < pose->CountEntries(); ++i) out.push_back(pose->EntryAt(i).name);
  return out;
}

inline std::string Folder(BFilePanel& p) {
  entry_ref ref;
  p.GetPanelDirectory(&ref);
  return ref.path;
}

// A click of the primary button at a point of a view, as the window host reports it;
// then the window handles what the click posted.
inline void Click(BView* view, BPoint where) {
  BWindow* w = view->Window();
  BPoint at = view->ConvertToWindow(where);
  w->DispatchMouseDown(at, B_PRIMARY_MOUSE_BUTTON);
  w->DispatchMouseUp(at, 0);
  w->DispatchPending();
}

inline void ClickCentre(BFilePanel& p, const char* name) {
  BView* v = Control(p, name);
  Click(v, BPoint(v->Bounds().Width() / 2, v->Bounds().Height() / 2));
}

// Clicks the row that lists `name` (clicks twice for a double click).
inline bool ClickEntry(BFilePanel& p, const char* name, int clicks = 1) {
  auto* pose = dynamic_cast<FilePanelPoseView*>(Control(p, "PoseView"));
  int32 row = pose ? pose->IndexOf(name) : -1;
  if (row < 0) return false;
  BPoint at(40, (float(row - pose->FirstRow()) + 0.5f) * FilePanelPoseView::kRowHeight);
  for (int i = 0; i < clicks; ++i) Click(pose, at);
  return true;
}

inline void TypeName(BFilePanel& p, const char* text) {
  auto* field = dynamic_cast<BTextControl*>(Control(p, "text view"));
  field->TypeText(text);
  field->CommitEdit(false);
  p.Window()->DispatchPending();
}
