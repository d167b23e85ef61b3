// The export panel headless: where its controls go in the save panel, the format
// menu, the message it keeps for the function view, the translator settings window,
// and the function view's secondary click that opens it.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "ExportFixture.h"
#include "FilePanel.h"
#include "InterfaceKit.h"
#include "R2RFVTranslatorSavePanel.h"
#include "StorageDefs.h"
#include "TempDir.h"
#include "TranslatorMenuItem.h"
#include "TranslatorRoster.h"
#include "TranslatorSettingsView.h"

namespace {

// The replies' target; the test drains it.
class Recorder : public BLooper {
 public:
  // Stores a copy, so the test can inspect the message after the dispatch that delivered it is
  // over.
  void MessageReceived(BMessage* m) override { got.push_back(*m); }
  // Clears first and dispatches second, so the result holds just what this call delivered,
  // including messages posted earlier but not yet dispatched. Earlier results are dropped.
  std::vector<BMessage> Drain() {
    got.clear();
    DispatchPending();
    return got;
  }
  std::vector<BMessage> got;
};

// The caller owns the panel; the tests put it in a unique_ptr. 'SIMG' is the code the target later
// sees on a confirmed save.
R2RFVTranslatorSavePanel* NewPanel(BMessenger* target = nullptr) {
  return new R2RFVTranslatorSavePanel("TranslatorSavePanel", target, nullptr, B_FILE_NODE, false,
                                      new BMessage('SIMG'), nullptr, false, true);
}

// A missing view yields a rectangle whose right and bottom lie left of and above its origin. Each
// entry in the moves table shifts the bottom edge, so a view missing from both panels still fails
// the comparison there.
BRect FrameOf(BFilePanel& panel, const char* name) {
  BView* v = panel.Window()->FindView(name);
  return v ? v->Frame() : BRect(-1, -1, -2, -2);
}

// Returns 0 when the field is absent or has the wrong size, so a damaged message shows up as a
// wrong id in the caller's comparison.
translator_id IdOf(const BMessage& m) {
  const void* data = nullptr;
  ssize_t size = 0;
  translator_id id = 0;
  // The size is checked before the copy so that memcpy reads exactly one id; copying bytes also
  // avoids assuming that the message's data is aligned.
  if (m.FindData("translator_id", B_RAW_TYPE, &data, &size) == B_OK && size == ssize_t(sizeof id))
    std::memcpy(&id, data, sizeof id);
  return id;
}

// Starts from a number that no test expects, so a lookup that leaves v alone cannot pass for a
// real value.
int32 Int32Of(const BMessage& m, const char* field) {
  int32 v = -12345;
  m.FindInt32(field, &v);
  return v;
}

// Confirms the panel with a typed name and returns what the target got.
std::vector<BMessage> Confirm(R2RFVTranslatorSavePanel& panel, Recorder& target, const char* name) {
  // The panel's name field has no accessor here, so it is looked up by its view name.
  auto* field = dynamic_cast<BTextControl*>(panel.Window()->FindView("text view"));
  field->TypeText(name);
  // False means leaving the field rather than pressing Enter. Whatever that posts is dispatched
  // before the panel is confirmed.
  field->CommitEdit(false);
  panel.Window()->DispatchPending();
  // EXPECT, not ASSERT: gtest's fatal assertions need a function that returns void.
  EXPECT_TRUE(panel.Confirm());
  return target.Drain();
}

// What the user does to a text field: type, then Enter; the window handles the message.
void Commit(BTextControl* field, const char* text) {
  // Typing alone sends nothing; the commit posts the field's message, and the window must dispatch
  // it before the panel knows the new value. Leaving out the last step would make the next Confirm
  // report the old size.
  field->TypeText(text);
  field->CommitEdit(true);
  field->Window()->DispatchPending();
}

}  // namespace

TEST(ExportPanel, MakesRoomInTheSavePanelAndPlacesItsControls) {
  // An untouched save panel supplies the frames that the export panel's frames are measured
  // against.
  BFilePanel plain(B_SAVE_PANEL);
  std::unique_ptr<R2RFVTranslatorSavePanel> panel(NewPanel());
  BWindow* w = panel->Window();
  ASSERT_NE(w, nullptr);
  EXPECT_STREQ(w->Title(), "Save Image");
  EXPECT_EQ(panel->Looper(), w) << "the panel handles its messages in its window";

  // Where the system font is wide the window grows to fit the controls (and takes a
  // height of 300); compare with a plain panel of the same size.
  float minW, maxW, minH, maxH;
  w->GetSizeLimits(&minW, &maxW, &minH, &maxH);
  // The unwidened panel is 519 wide, and one pixel of slack is allowed before it counts as
  // widened. With a minimum of 560 the bounds must be 560 x 300; with 500 they stay 519 x 369.
  const bool widened = minW > 519 + 1;
  EXPECT_EQ(w->Bounds(), widened ? BRect(0, 0, minW, 300) : BRect(0, 0, 519, 369));
  // Both windows must have the same size before frames are compared, or views that follow the
  // right or bottom edge would differ for that reason alone.
  plain.Window()->ResizeTo(w->Bounds().Width(), w->Bounds().Height());

  // Offsets of the top and bottom edges against the plain panel. 0 and -10 shorten a view by ten
  // pixels, while equal offsets move it whole. The horizontal scroll bar goes up ten and the name
  // field down ten, so the gap between them grows by twenty, which is where the format menu goes.
  const struct {
    const char* name;
    float dTop, dBottom;
  } moves[] = {{"PoseView", 0, -10},   {"cancel button", -10, -10}, {"default button", -10, -10},
               {"HScrollBar", -10, -10}, {"VScrollBar", 0, -10},      {"CountVw", -10, -10},
               {"text view", 10, 10}};
  for (const auto& m : moves) {
    SCOPED_TRACE(m.name);
    BRect before = FrameOf(plain, m.name), after = FrameOf(*panel, m.name);
    EXPECT_EQ(after, BRect(before.left, before.top + m.dTop, before.right, before.bottom + m.dBottom));
  }

  const BRect cancel = FrameOf(*panel, "cancel button"), name = FrameOf(*panel, "text view");
  const BRect hScroll = FrameOf(*panel, "HScrollBar");
  auto* settings = dynamic_cast<BButton*>(w->FindView("Settings"));
  ASSERT_NE(settings, nullptr);
  EXPECT_STREQ(settings->Label(), "Settings...");
  EXPECT_EQ(settings->Command(), uint32('sfps'));
  // The button reports to the panel itself and not to the save target, so opening the settings
  // never reaches the receiver of 'SIMG'.
  EXPECT_EQ(settings->Target(), static_cast<BHandler*>(panel.get()));
  // Following the right and bottom edges keeps the button beside Cancel when the user resizes the
  // window.
  EXPECT_EQ(settings->ResizingMode(), uint32(B_FOLLOW_RIGHT | B_FOLLOW_BOTTOM));
  // The label's width plus 20, but at least 75: a label 40 wide gives 75, one 70 wide gives 90.
  const float width = std::max(75.0f, be_plain_font->StringWidth("Settings...") + 20);
  // The button ends ten pixels left of Cancel and shares its top and bottom. With Cancel at 300
  // and a width of 75 it spans 215 to 290.
  EXPECT_EQ(settings->Frame(), BRect(cancel.left - 10 - width, cancel.top, cancel.left - 10, cancel.bottom));

  BMenuField* format = panel->FormatMenuField();
  ASSERT_NE(format, nullptr);
  EXPECT_EQ(format, w->FindView("FormatMenuField"));
  EXPECT_STREQ(format->Label(), "Format:");
  EXPECT_EQ(format->Menu(), panel->FormatMenu());
  // The divider leaves seven pixels after the label, measured in the same font, so it has to move
  // with the font.
  EXPECT_FLOAT_EQ(format->Divider(), be_plain_font->StringWidth("Format:") + 7);
  EXPECT_EQ(format->ResizingMode(), uint32(B_FOLLOW_LEFT | B_FOLLOW_BOTTOM));
  const BRect f = format->Frame();
  EXPECT_EQ(f.left, name.left);
  EXPECT_EQ(f.right, name.right);
  EXPECT_EQ(f.top, hScroll.bottom + 5);
  // At least the ten pixels asked for, grown to the font but clear of the name field.
  EXPECT_GE(f.bottom, f.top + 10);
  // A tall font may stretch the menu field downwards, but it must stop above the name field.
  EXPECT_LT(f.bottom, name.top);

  BTextControl* size = panel->SizeField();
  ASSERT_NE(size, nullptr);
  EXPECT_EQ(size, w->FindView("Size"));
  EXPECT_STREQ(size->Label(), "Size");
  EXPECT_STREQ(size->Text(), "300");
  EXPECT_EQ(size->Command(), uint32('SZTC'));
  // The size field is 100 wide and starts ten pixels right of the name field, on the same row.
  EXPECT_EQ(size->Frame(), BRect(name.right + 10, name.top, name.right + 110, name.bottom));

  // The span from Settings to the window's right edge, plus ten, plus the name field's right edge.
  // With a right edge of 519, Settings at 300 and the name field ending at 200 this is 429; at
  // that width Settings has moved left by 90 to 210, ten pixels past 200.
  EXPECT_EQ(minW, (w->Bounds().right - settings->Frame().left + 10) + name.right);
  EXPECT_EQ(maxW, 10000);
  EXPECT_EQ(minH, 250);
  EXPECT_EQ(maxH, 10000);
}

TEST(ExportPanel, FormatMenuListsEachTranslatorOnceUnderItsFirstFileFormat) {
  std::unique_ptr<R2RFVTranslatorSavePanel> panel(NewPanel());
  BPopUpMenu* menu = panel->FormatMenu();
  ASSERT_NE(menu, nullptr);
  EXPECT_STREQ(menu->Name(), "FormatPopUpMenu");
  EXPECT_TRUE(menu->IsRadioMode());
  EXPECT_TRUE(menu->IsLabelFromMarked());
  const struct {
    const char* label;
    translator_id id;
    uint32 format;
  } expected[] = {{"PNG image", kPngTranslator, B_PNG_FORMAT},
                  {"JPEG image", kJpegTranslator, B_JPEG_FORMAT},
                  {"BMP image", kBmpTranslator, B_BMP_FORMAT},
                  {"TGA image", kTgaTranslator, B_TGA_FORMAT},
                  // PPM writes two file formats (binary and plain text): one entry.
                  {"PPM image", kPpmTranslator, B_PPM_FORMAT}};
  // Fatal on purpose: the loop runs over the menu's count and indexes the table with it, so a
  // longer menu would read past the table's end.
  ASSERT_EQ(menu->CountItems(), int32(std::size(expected)));
  for (int32 i = 0; i < menu->CountItems(); ++i) {
    SCOPED_TRACE(i);
    // The cast checks the item's class as well, since a plain menu item carries no translator id
    // or format.
    auto* item = dynamic_cast<TranslatorMenuItem*>(menu->ItemAt(i));
    ASSERT_NE(item, nullptr);
    EXPECT_STREQ(item->Label(), expected[i].label);
    EXPECT_EQ(item->TranslatorId(), expected[i].id);
    EXPECT_EQ(item->Format(), expected[i].format);
    EXPECT_EQ(item->Command(), uint32('sfpf'));
    // Exactly the first entry starts out marked; it is the choice a save uses when the user picks
    // nothing.
    EXPECT_EQ(item->IsMarked(), i == 0);
  }
  EXPECT_EQ(panel->GetCurrentMenuItem(), menu->ItemAt(0));
  // The field shows the marked entry's label, so the visible text and the current choice must
  // agree.
  EXPECT_STREQ(panel->FormatMenuField()->MenuItem()->Label(), "PNG image");

  // Building it again refills the same menu rather than adding a second set.
  panel->BuildMenu();
  // The menu field holds on to this menu, so a rebuild has to keep the object and replace its
  // items.
  EXPECT_EQ(panel->FormatMenu(), menu);
  EXPECT_EQ(menu->CountItems(), int32(std::size(expected)));
}

TEST(ExportPanel, SaveMessageCarriesTheCurrentChoice) {
  TempDir dir;
  Recorder target;
  // Messenger and recorder are declared before the panel and so are destroyed after it; the panel
  // never outlives what it reports to.
  BMessenger messenger(&target);
  std::unique_ptr<R2RFVTranslatorSavePanel> panel(NewPanel(&messenger));
  ASSERT_EQ(panel->SetPanelDirectory(dir.Path().c_str()), B_OK);

  // Nothing touched: the first format and size 300.
  auto replies = Confirm(*panel, target, "first.png");
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].what, uint32('SIMG'));
  EXPECT_EQ(IdOf(replies[0]), kPngTranslator);
  EXPECT_EQ(Int32Of(replies[0], "translator_format"), int32(B_PNG_FORMAT));
  EXPECT_EQ(Int32Of(replies[0], "size"), 300);
  entry_ref folder;
  ASSERT_EQ(replies[0].FindRef("directory", &folder), B_OK);
  // Both sides are made canonical because the temporary folder may be reached through a symbolic
  // link, which would make equal folders differ as text.
  EXPECT_EQ(std::filesystem::canonical(folder.path), std::filesystem::canonical(dir.Path()));
  const char* name = nullptr;
  ASSERT_EQ(replies[0].FindString("name", &name), B_OK);
  EXPECT_STREQ(name, "first.png");

  // Another format and another size, as the user picks and types them.
  panel->FormatMenu()->ItemAt(2)->Choose();
  // The pick is only a posted message until the window dispatches it; confirming earlier would
  // still report PNG.
  panel->Window()->DispatchPending();
  Commit(panel->SizeField(), "512");
  replies = Confirm(*panel, target, "second.bmp");
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(IdOf(replies[0]), kBmpTranslator);
  EXPECT_EQ(Int32Of(replies[0], "translator_format"), int32(B_BMP_FORMAT));
  EXPECT_EQ(Int32Of(replies[0], "size"), 512);

  // The format survives a size change and the size a format change.
  panel->FormatMenu()->ItemAt(4)->Choose();
  panel->Window()->DispatchPending();
  replies = Confirm(*panel, target, "third.ppm");
  ASSERT_EQ(replies.size(), 1u);
  // Entry 4 is PPM, whose id lies four above PNG's.
  EXPECT_EQ(IdOf(replies[0]), kPngTranslator + 4);
  EXPECT_EQ(Int32Of(replies[0], "size"), 512);

  // Size texts are read as base-10 integers; no number reads as 0, and a number too
  // large for the field cannot wrap around into a usable size.
  const struct {
    const char* text;
    // Parsing skips leading blanks and stops at the first character that is no digit: " 42px"
    // gives 42, and "0x20" stops at the x and gives 0. 99999999999 must be pinned to INT32_MAX;
    // cut to 32 bits it would turn into 1215752191.
    int32 size;
  } sizes[] = {{"abc", 0}, {" 42px", 42}, {"-7", -7}, {"0x20", 0}, {"99999999999", INT32_MAX},
               {"-99999999999", INT32_MIN}};
  for (const auto& s : sizes) {
    SCOPED_TRACE(s.text);
    Commit(panel->SizeField(), s.text);
    replies = Confirm(*panel, target, "sized");
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(Int32Of(replies[0], "size"), s.size);
  }
}

TEST(ExportPanel, SettingsWindowShowsTheChosenTranslatorsSettings) {
  BTranslatorRoster* roster = BTranslatorRoster::Default();
  // The roster is one shared object and this test changes it, so both values are remembered here
  // and put back at the end.
  const int32 quality = roster->JpegQuality(), level = roster->PngCompressionLevel();
  std::unique_ptr<R2RFVTranslatorSavePanel> panel(NewPanel());
  // Goes the user's way: the button posts its message, and the dispatch makes the panel build the
  // window. EXPECT is used because the lambda returns a value; callers repeat the null check with
  // ASSERT before using the pointer.
  auto openSettings = [&] {
    dynamic_cast<BButton*>(panel->Window()->FindView("Settings"))->Invoke();
    panel->Window()->DispatchPending();
    BWindow* w = panel->SettingsWindow();
    EXPECT_NE(w, nullptr);
    return w;
  };

  // PNG, the first format: the compression level.
  BWindow* first = openSettings();
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(first->Title(), "Translator Settings");
  EXPECT_FALSE(first->IsHidden());
  EXPECT_EQ(first->Frame().LeftTop(), BPoint(100, 100));
  EXPECT_EQ(first->Look(), B_TITLED_WINDOW_LOOK);
  EXPECT_EQ(first->Feel(), B_NORMAL_WINDOW_FEEL);
  // Masks the flags first, so other flags may be set without failing the test.
  EXPECT_EQ(first->Flags() & (B_NOT_RESIZABLE | B_NOT_ZOOMABLE), uint32(B_NOT_RESIZABLE | B_NOT_ZOOMABLE));
  auto* view = dynamic_cast<TranslatorSettingsView*>(first->ChildAt(0));
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->Frame(), first->Bounds());
  // The window is sized to the view and the view to its own extent, so no control is cut off in a
  // window that the user cannot resize.
  EXPECT_EQ(view->Frame(), view->Extent());
  ASSERT_NE(view->LevelField(), nullptr);
  // The view creates controls just for the chosen translator; the other field's accessor returns
  // null.
  EXPECT_EQ(view->QualityField(), nullptr);
  BMenu* levels = view->LevelField()->Menu();
  // Ten entries for the levels 0 to 9, where an entry's index is its level. That is why
  // ItemAt(level) finds the mark and choosing entry 2 stores 2.
  ASSERT_EQ(levels->CountItems(), 10);
  EXPECT_TRUE(levels->ItemAt(level)->IsMarked());
  levels->ItemAt(2)->Choose();
  // The choice is handled in the settings window, so that window has to dispatch, not the panel's.
  first->DispatchPending();
  EXPECT_EQ(roster->PngCompressionLevel(), 2);

  // JPEG: the quality; the PNG window makes way for it.
  panel->FormatMenu()->ItemAt(1)->Choose();
  panel->Window()->DispatchPending();
  BWindow* second = openSettings();
  ASSERT_NE(second, nullptr);
  // Counts through the list of live windows and leaves the pointer to the first window alone,
  // since it may already be deleted.
  auto settingsWindows = [] {
    const auto& all = BWindow::Windows();
    return std::count_if(all.begin(), all.end(),
                         [](BWindow* w) { return std::string(w->Title()) == "Translator Settings"; });
  };
  EXPECT_EQ(settingsWindows(), 1) << "the previous settings window makes way";
  view = dynamic_cast<TranslatorSettingsView*>(second->ChildAt(0));
  ASSERT_NE(view, nullptr);
  BTextControl* q = view->QualityField();
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(std::string(q->Text()), std::to_string(quality));
  const struct {
    const char* typed;
    // Typed numbers are limited to 1 through 100: 150 becomes 100 and 0 becomes 1. "abc" reads as
    // 0 and so ends at 1 too.
    int32 kept;
  } qualities[] = {{"40", 40}, {"150", 100}, {"0", 1}, {"abc", 1}, {"75", 75}, {"99999999999", 100}};
  for (const auto& c : qualities) {
    SCOPED_TRACE(c.typed);
    Commit(q, c.typed);
    EXPECT_EQ(roster->JpegQuality(), c.kept);
    // The field has to be rewritten after limiting, or it would go on showing 150 while 100 is in
    // use.
    EXPECT_EQ(std::string(q->Text()), std::to_string(c.kept)) << "the field shows what is kept";
  }

  // BMP has nothing to set, and says so.
  panel->FormatMenu()->ItemAt(2)->Choose();
  panel->Window()->DispatchPending();
  BWindow* third = openSettings();
  ASSERT_NE(third, nullptr);
  auto* none = dynamic_cast<BStringView*>(third->FindView("NoSettings"));
  ASSERT_NE(none, nullptr);
  EXPECT_STREQ(none->Text(), "This format has no settings.");

  // Puts the shared roster back for the tests that run after this one in the same process.
  roster->SetJpegQuality(quality);
  roster->SetPngCompressionLevel(level);
}

TEST(ExportPanel, SecondaryClickOnTheFunctionViewOpensThePanelAndConfirmingWrites) {
  TempDir dir;
  auto* window = new BWindow(BRect(40, 40, 359, 359), "Export host", B_TITLED_WINDOW, B_NOT_ZOOMABLE);
  // Deleting the window also deletes the view added to it, so the view needs no owner of its own.
  std::unique_ptr<BWindow> owner(window);
  R2RFView* view = DefaultView();
  view->SetFunction(dummyfunction);
  window->AddChild(view);
  window->Show();
  R2RFVTranslatorSavePanel* panel = view->SavePanel();
  ASSERT_NE(panel, nullptr);
  ASSERT_EQ(panel->SetPanelDirectory(dir.Path().c_str()), B_OK);

  // The window's dispatch functions take window coordinates, while the point is chosen in the
  // view's.
  const BPoint inside = view->ConvertToWindow(BPoint(150, 150));
  const struct {
    uint32 buttons;
    // The buttons must be exactly the secondary one: primary and secondary held together do not
    // open the panel.
    bool opens;
  } clicks[] = {{B_PRIMARY_MOUSE_BUTTON, false},
                {B_PRIMARY_MOUSE_BUTTON | B_SECONDARY_MOUSE_BUTTON, false},
                {B_TERTIARY_MOUSE_BUTTON, false},
                {B_SECONDARY_MOUSE_BUTTON, true}};
  for (const auto& c : clicks) {
    SCOPED_TRACE(c.buttons);
    // Hides the panel before each click, so that one left open by an earlier case cannot pass for
    // a response to this one.
    panel->Hide();
    window->DispatchMouseDown(inside, c.buttons);
    window->DispatchMouseUp(inside, 0);
    window->DispatchPending();
    EXPECT_EQ(panel->IsShowing(), c.opens);
  }
  // Compares tokens to show that the panel's messenger points at this very view.
  EXPECT_EQ(panel->Messenger().Token(), view->Token()) << "the panel answers the view";
  EXPECT_EQ(panel->Window()->Workspaces(), uint32(B_CURRENT_WORKSPACE));

  // Confirming sends 'SIMG' to the view, which writes the image.
  auto* field = dynamic_cast<BTextControl*>(panel->Window()->FindView("text view"));
  // The text is typed but not committed; Confirm has to take the name as it stands in the field.
  field->TypeText("clicked.png");
  ASSERT_TRUE(panel->Confirm());
  EXPECT_FALSE(panel->IsShowing());
  // The save runs in the host window's dispatch, because the view that handles 'SIMG' lives there.
  // Decoding before this call would find no file.
  window->DispatchPending();
  auto written = Decode(dir / "clicked.png");
  ASSERT_TRUE(written);
  // The default size of 300 gives 301 pixels a side, as the coordinates run from 0 to 300
  // inclusive.
  EXPECT_EQ(Width(written.get()), 301);
  EXPECT_EQ(Height(written.get()), 301);
}
