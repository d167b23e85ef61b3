// The file panel headless: everything goes through its window's views, as clicks.
#include <gtest/gtest.h>

#include "Entry.h"
#include "FileTypeFilter.h"
#include "PanelFixture.h"
#include "StorageDefs.h"

namespace {

struct Panel {
  Panel(file_panel_mode mode, const PanelTree& tree, Recorder* to, BMessage* message = nullptr,
        bool multiple = false, bool hideWhenDone = true, uint32 flavors = B_FILE_NODE) {
    BMessenger target(to);
    entry_ref dir(tree.Root());
    panel = std::make_unique<BFilePanel>(mode, &target, &dir, flavors, multiple, message, nullptr,
                                         false, hideWhenDone);
    panel->Show();
  }
  BFilePanel* operator->() { return panel.get(); }
  BFilePanel& operator*() { return *panel; }
  std::unique_ptr<BFilePanel> panel;
};

TEST(FilePanel, ListsFoldersFirstSortedAndCountsThem) {
  PanelTree tree;
  Recorder rec;
  Panel p(B_OPEN_PANEL, tree, &rec);
  std::vector<std::string> expected = {"alpha", "Beta", "link-to-alpha", "Apple.txt", "bell", "zeta.xml"};
  EXPECT_EQ(Listing(*p), expected);
  EXPECT_STREQ(static_cast<BStringView*>(Control(*p, "CountVw"))->Text(), "6 items");
  EXPECT_EQ(Folder(*p), tree.Root());

  // A file saved while the panel was hidden shows at the next Show.
  p->Hide();
  std::ofstream(tree / "new.xml") << "x";
  p->Show();
  EXPECT_NE(std::find(Listing(*p).begin(), Listing(*p).end(), "new.xml"), Listing(*p).end());
  EXPECT_STREQ(static_cast<BStringView*>(Control(*p, "CountVw"))->Text(), "7 items");

  // A folder removed behind the panel's back shows as empty, not as it was.
  ASSERT_EQ(p->SetPanelDirectory((tree / "alpha").c_str()), B_OK);
  ASSERT_EQ(Listing(*p).size(), 1u);
  std::filesystem::remove_all(tree / "alpha");
  p->Show();
  EXPECT_TRUE(Listing(*p).empty());
  EXPECT_STREQ(static_cast<BStringView*>(Control(*p, "CountVw"))->Text(), "0 items");
}

// Code that rearranges a save panel finds these by name in the first child and moves
// them; after the moves there must be room between the scroll bar and the name field
// for a 10-pixel row, with no control over another.
TEST(FilePanel, NamedControlsLeaveRoomForTheExportLayout) {
  PanelTree tree;
  Recorder rec;
  Panel save(B_SAVE_PANEL, tree, &rec);
  BWindow* w = save->Window();
  BView* back = w->ChildAt(0);
  ASSERT_NE(back, nullptr);
  const char* names[] = {"PoseView", "VScrollBar", "HScrollBar", "CountVw", "text view", "cancel button",
                         "default button"};
  for (const char* n : names) {
    BView* v = back->FindView(n);
    ASSERT_NE(v, nullptr) << n;
    EXPECT_EQ(v->Parent(), back) << n;
  }
  EXPECT_NE(dynamic_cast<BScrollBar*>(back->FindView("VScrollBar")), nullptr);
  EXPECT_NE(dynamic_cast<BTextControl*>(back->FindView("text view")), nullptr);
  EXPECT_STREQ(static_cast<BButton*>(back->FindView("default button"))->Label(), "Save");
  EXPECT_FALSE(back->FindView("text view")->IsHidden());

  back->FindView("PoseView")->ResizeBy(0, -10);
  back->FindView("cancel button")->MoveBy(0, -10);
  back->FindView("default button")->MoveBy(0, -10);
  back->FindView("HScrollBar")->MoveBy(0, -10);
  back->FindView("VScrollBar")->ResizeBy(0, -10);
  back->FindView("CountVw")->MoveBy(0, -10);
  back->FindView("text view")->MoveBy(0, 10);

  // What such code adds: a format menu row under the scroll bar, a 100-pixel size
  // field right of the name, a 75-pixel button left of Cancel.
  BRect hs = back->FindView("HScrollBar")->Frame(), text = back->FindView("text view")->Frame();
  BRect cancel = back->FindView("cancel button")->Frame();
  BRect formatRow(text.left, hs.bottom + 5, text.right, hs.bottom + 15);
  BRect sizeField(text.right + 10, text.top, text.right + 110, text.bottom);
  BRect settings(cancel.left - 10 - 75, cancel.top, cancel.left - 10, cancel.bottom);
  std::vector<BRect> frames = {formatRow, sizeField, settings};
  for (const char* n : names) frames.push_back(back->FindView(n)->Frame());
  for (size_t i = 0; i < frames.size(); ++i) {
    EXPECT_TRUE(back->Bounds().Contains(frames[i])) << i;
    for (size_t j = i + 1; j < frames.size(); ++j) EXPECT_FALSE(frames[i].Intersects(frames[j])) << i << " " << j;
  }
  // The smallest width that keeps the added button clear of the name field is no
  // more than the panel's, so the window need not grow.
  EXPECT_LE(w->Bounds().right - settings.left + 10 + text.right, w->Bounds().Width() + 1);

  Panel open(B_OPEN_PANEL, tree, &rec);
  EXPECT_STREQ(static_cast<BButton*>(Control(*open, "default button"))->Label(), "Open");
  EXPECT_TRUE(Control(*open, "text view")->IsHidden());
}

TEST(FilePanel, DoubleClickAndParentNavigate) {
  PanelTree tree;
  Recorder rec;
  Panel p(B_OPEN_PANEL, tree, &rec);
  ASSERT_TRUE(ClickEntry(*p, "alpha"));
  EXPECT_EQ(Folder(*p), tree.Root()) << "one click only selects";
  ASSERT_TRUE(ClickEntry(*p, "alpha", 2));
  EXPECT_EQ(Folder(*p), tree / "alpha");
  EXPECT_EQ(Listing(*p), std::vector<std::string>{"inner.xml"});
  EXPECT_STREQ(static_cast<BStringView*>(Control(*p, "CountVw"))->Text(), "1 item");

  ClickCentre(*p, "ParentButton");
  EXPECT_EQ(Folder(*p), tree.Root());
  ASSERT_TRUE(ClickEntry(*p, "link-to-alpha", 2));  // a link to a folder opens it
  EXPECT_EQ(Listing(*p), std::vector<std::string>{"inner.xml"});

  // Open with a folder selected in a files-only panel goes into it and sends nothing.
  p->SetPanelDirectory(tree.Root().c_str());
  ASSERT_TRUE(ClickEntry(*p, "Beta"));
  ClickCentre(*p, "default button");
  EXPECT_EQ(Folder(*p), tree / "Beta");
  EXPECT_TRUE(p->IsShowing());
  EXPECT_TRUE(rec.Drain().empty());

  // Folders that are not there, or not folders, leave the panel where it was.
  EXPECT_EQ(p->SetPanelDirectory((tree / "missing").c_str()), B_ENTRY_NOT_FOUND);
  EXPECT_EQ(p->SetPanelDirectory((tree / "bell").c_str()), B_NOT_A_DIRECTORY);
  EXPECT_EQ(Folder(*p), tree / "Beta");
  BEntry up((tree / "alpha").c_str());
  EXPECT_EQ(p->SetPanelDirectory(&up), B_OK);
  EXPECT_EQ(Folder(*p), tree / "alpha");
}

TEST(FilePanel, OpenRepliesWithRefsOfTheSelection) {
  PanelTree tree;
  Recorder rec;
  {
    // Without a message of its own the panel sends B_REFS_RECEIVED.
    Panel p(B_OPEN_PANEL, tree, &rec);
    ASSERT_TRUE(ClickEntry(*p, "bell"));
    ClickCentre(*p, "default button");
    auto got = rec.Drain();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].what, uint32(B_REFS_RECEIVED));
    EXPECT_EQ(Refs(got[0]), std::vector<std::string>{tree / "bell"});
    EXPECT_FALSE(p->IsShowing()) << "hidden when done";
  }
  auto* load = new BMessage('SLMS');
  load->AddInt32("extra", 7);
  Panel p(B_OPEN_PANEL, tree, &rec, load);
  ASSERT_TRUE(ClickEntry(*p, "zeta.xml", 2));  // a double click on a file confirms it
  auto got = rec.Drain();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].what, uint32('SLMS'));
  int32 extra = 0;
  EXPECT_EQ(got[0].FindInt32("extra", &extra), B_OK);
  EXPECT_EQ(extra, 7) << "a copy of the panel's message";
  EXPECT_EQ(Refs(got[0]), std::vector<std::string>{tree / "zeta.xml"});

  // The panel's own selection, once through.
  p->Rewind();
  entry_ref ref;
  ASSERT_EQ(p->GetNextSelectedRef(&ref), B_OK);
  EXPECT_EQ(ref.path, tree / "zeta.xml");
  EXPECT_EQ(p->GetNextSelectedRef(&ref), B_ENTRY_NOT_FOUND);

  // Nothing selected: Open sends nothing.
  p->Show();
  static_cast<FilePanelPoseView*>(Control(*p, "PoseView"))->DeselectAll();
  ClickCentre(*p, "default button");
  EXPECT_TRUE(rec.Drain().empty());
  EXPECT_TRUE(p->IsShowing());
}

TEST(FilePanel, MultipleSelectionAndFolderFlavour) {
  PanelTree tree;
  Recorder rec;
  Panel p(B_OPEN_PANEL, tree, &rec, nullptr, true, true, B_FILE_NODE | B_DIRECTORY_NODE);
  auto* pose = static_cast<FilePanelPoseView*>(Control(*p, "PoseView"));
  pose->Select(pose->IndexOf("Beta"));
  pose->Select(pose->IndexOf("bell"), true);
  ClickCentre(*p, "default button");
  auto got = rec.Drain();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(Refs(got[0]), (std::vector<std::string>{tree / "Beta", tree / "bell"}));
}

TEST(FilePanel, SaveRepliesWithFolderShownAndTypedName) {
  PanelTree tree;
  Recorder rec;
  Panel p(B_SAVE_PANEL, tree, &rec, new BMessage('SSMS'));
  ASSERT_TRUE(ClickEntry(*p, "alpha", 2));

  // No name, or one that is not a file name: nothing is sent and the panel stays.
  for (const char* bad : {"", ".", "..", "a/b"}) {
    TypeName(*p, bad);
    ClickCentre(*p, "default button");
    EXPECT_TRUE(rec.Drain().empty()) << bad;
    EXPECT_TRUE(p->IsShowing()) << bad;
  }
  TypeName(*p, "bell");
  ClickCentre(*p, "default button");
  auto got = rec.Drain();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].what, uint32('SSMS'));
  EXPECT_EQ(Refs(got[0], "directory"), std::vector<std::string>{tree / "alpha"});
  const char* name = nullptr;
  ASSERT_EQ(got[0].FindString("name", &name), B_OK);
  EXPECT_STREQ(name, "bell");
  EXPECT_FALSE(p->IsShowing());

  // Clicking a file takes its name; without a message the code is B_SAVE_REQUESTED.
  p->SetMessage(nullptr);
  p->Show();
  ASSERT_TRUE(ClickEntry(*p, "inner.xml"));
  EXPECT_STREQ(static_cast<BTextControl*>(Control(*p, "text view"))->Text(), "inner.xml");
  ClickCentre(*p, "default button");
  got = rec.Drain();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].what, uint32(B_SAVE_REQUESTED));
  ASSERT_EQ(got[0].FindString("name", &name), B_OK);
  EXPECT_STREQ(name, "inner.xml");
}

TEST(FilePanel, CancelCloseAndHideWhenDone) {
  PanelTree tree;
  Recorder rec;
  Panel p(B_SAVE_PANEL, tree, &rec);
  TypeName(*p, "x");
  ClickCentre(*p, "cancel button");
  EXPECT_FALSE(p->IsShowing());
  EXPECT_TRUE(rec.Drain().empty()) << "cancel sends nothing";

  // The window manager's close button cancels too; the panel can be shown again.
  p->Show();
  p->Window()->PostMessage(B_QUIT_REQUESTED);
  p->Window()->DispatchPending();
  EXPECT_FALSE(p->IsShowing());
  EXPECT_FALSE(p->Window()->IsQuitting());
  p->Show();
  EXPECT_TRUE(p->IsShowing());

  // Kept on screen after a reply when asked to; two quick clicks send two replies.
  Panel stay(B_SAVE_PANEL, tree, &rec, nullptr, false, false);
  TypeName(*stay, "y");
  ClickCentre(*stay, "default button");
  ClickCentre(*stay, "default button");
  EXPECT_EQ(rec.Drain().size(), 2u);
  EXPECT_TRUE(stay->IsShowing());

  // A click queued behind the one that confirmed (the panel is hidden by then) sends nothing more.
  TypeName(*p, "z");
  BView* ok = Control(*p, "default button");
  BPoint at = ok->ConvertToWindow(BPoint(5, 5));
  for (int i = 0; i < 2; ++i) {
    p->Window()->DispatchMouseDown(at, B_PRIMARY_MOUSE_BUTTON);
    p->Window()->DispatchMouseUp(at, 0);
  }
  p->Window()->DispatchPending();
  EXPECT_EQ(rec.Drain().size(), 1u);
}

TEST(FilePanel, FilterHidesWhatItRefuses) {
  PanelTree tree;
  if (!tree.Typed()) GTEST_SKIP() << "the file system keeps no extended attributes";
  Recorder rec;
  Panel p(B_OPEN_PANEL, tree, &rec);
  FileTypeFilter sounds("text/qd-Kvo-sound");
  p->SetRefFilter(&sounds);
  EXPECT_EQ(Listing(*p), (std::vector<std::string>{"bell", "zeta.xml"}));
  EXPECT_STREQ(static_cast<BStringView*>(Control(*p, "CountVw"))->Text(), "2 items");
  p->SetRefFilter(nullptr);
  EXPECT_EQ(Listing(*p).size(), 6u);
}

TEST(FileTypeFilter, AdmitsExactlyItsType) {
  FileTypeFilter f("text/qd-Kvo-sound");
  struct Case {
    const char* type;
    bool shown;
  } cases[] = {
      {"text/qd-Kvo-sound", true},  {"text/qd-Kvo-sound ", false}, {"text/qd-Kvo-soun", false},
      {"TEXT/qd-Kvo-sound", false}, {"text/qd-Kvo-function", false}, {"", false}, {nullptr, false},
  };
  for (const Case& c : cases) EXPECT_EQ(f.Filter(nullptr, nullptr, nullptr, c.type), c.shown) << (c.type ? c.type : "null");
  FileTypeFilter none("");
  EXPECT_TRUE(none.Filter(nullptr, nullptr, nullptr, "")) << "an empty type admits untyped entries";
}

// Two panels at once: each reply names its own panel's choice, whichever is current.
TEST(FilePanel, TwoPanelsEachReplyCarriesItsOwnChoice) {
  PanelTree tree;
  Recorder rec;
  Panel first(B_OPEN_PANEL, tree, &rec, new BMessage('SLMS'));
  ASSERT_TRUE(ClickEntry(*first, "bell"));
  Panel second(B_OPEN_PANEL, tree, &rec, new BMessage('SLMS'));
  ASSERT_TRUE(ClickEntry(*second, "zeta.xml"));
  Panel third(B_SAVE_PANEL, tree, &rec, new BMessage('FSMS'));
  TypeName(*third, "third");

  ClickCentre(*first, "default button");
  ClickCentre(*third, "default button");
  ClickCentre(*second, "default button");
  auto got = rec.Drain();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(Refs(got[0]), std::vector<std::string>{tree / "bell"});
  const char* name = nullptr;
  ASSERT_EQ(got[1].FindString("name", &name), B_OK);
  EXPECT_STREQ(name, "third");
  EXPECT_EQ(Refs(got[2]), std::vector<std::string>{tree / "zeta.xml"});

  // Destroying one panel leaves the other whole; its window goes with it.
  size_t windows = BWindow::Windows().size();
  first.panel.reset();
  EXPECT_EQ(BWindow::Windows().size(), windows - 1);
  second->Show();
  ASSERT_TRUE(ClickEntry(*second, "Apple.txt", 2));
  got = rec.Drain();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(Refs(got[0]), std::vector<std::string>{tree / "Apple.txt"});
}

}  // namespace
