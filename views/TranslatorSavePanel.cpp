#include "TranslatorSavePanel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Alert.h"
#include "Button.h"
#include "Font.h"
#include "MenuField.h"
#include "PopUpMenu.h"
#include "TranslatorMenuItem.h"
#include "TranslatorRoster.h"
#include "Window.h"

// The application object lives in the window host's library, which a headless
// program does not link. Under a running application a window that quits is deleted
// by the application's loop; without one, whoever made it deletes it.
class BApplication;
extern BApplication* be_app __attribute__((weak));

namespace {

bool ApplicationRuns() { return &be_app != nullptr && be_app != nullptr; }

class Locker {
 public:
  explicit Locker(BWindow* w) : w_(w && w->Lock() ? w : nullptr) {}
  ~Locker() {
    if (w_) w_->Unlock();
  }
  explicit operator bool() const { return w_ != nullptr; }

 private:
  BWindow* w_;
};

}  // namespace

TranslatorSavePanel::TranslatorSavePanel(const char* name, BMessenger* target, entry_ref* startDirectory,
                                         uint32 nodeFlavors, bool allowMultipleSelection, BMessage* message,
                                         BRefFilter* filter, bool modal, bool hideWhenDone)
    : BFilePanel(B_SAVE_PANEL, target, startDirectory, nodeFlavors, allowMultipleSelection, message, filter,
                 modal, hideWhenDone),
      BHandler(name),
      messageCode_(message ? message->what : uint32(B_SAVE_REQUESTED)) {
  BWindow* window = Window();
  Locker lock(window);
  if (!lock) return;
  window->SetTitle("Save Image");

  // Room for the format menu: 20 pixels between the scroll bar and the name field.
  BView* back = BackgroundView();
  auto adjust = [back](const char* name, float dx, float dy, bool resize) {
    BView* v = back ? back->FindView(name) : nullptr;
    if (v && resize) v->ResizeBy(dx, dy);
    else if (v) v->MoveBy(dx, dy);
    return v;
  };
  adjust("PoseView", 0, -10, true);
  BView* cancel = adjust("cancel button", 0, -10, false);
  adjust("default button", 0, -10, false);
  BView* hScroll = adjust("HScrollBar", 0, -10, false);
  adjust("VScrollBar", 0, -10, true);
  adjust("CountVw", 0, -10, false);
  BView* textView = adjust("text view", 0, 10, false);

  window->AddHandler(this);

  if (!cancel || !textView || !hScroll) {
    std::printf("Couldn't find necessary controls.\n");
    return;
  }

  const BRect cancelFrame = cancel->Frame();
  const float buttonWidth = std::max(75.0f, be_plain_font->StringWidth("Settings...") + 20);
  auto* settings = new BButton(BRect(cancelFrame.left - 10 - buttonWidth, cancelFrame.top, cancelFrame.left - 10,
                                     cancelFrame.bottom),
                               "Settings", "Settings...", new BMessage(kOpenSettings),
                               B_FOLLOW_RIGHT | B_FOLLOW_BOTTOM, B_WILL_DRAW | B_NAVIGABLE);
  back->AddChild(settings);
  settings->SetTarget(static_cast<BHandler*>(this));

  BuildMenu();

  const BRect nameFrame = textView->Frame();
  const float top = hScroll->Frame().bottom + 5;
  formatMenuField_ = new BMenuField(BRect(nameFrame.left, top, nameFrame.right, top + 10), "FormatMenuField",
                                    "Format:", formatMenu_, B_FOLLOW_LEFT | B_FOLLOW_BOTTOM,
                                    B_WILL_DRAW | B_NAVIGABLE);
  // Ten pixels do not hold a line of the system font: grow downwards to the font's
  // height, as far as the gap above the name field allows.
  font_height fh;
  be_plain_font->GetHeight(&fh);
  const float need = std::ceil(fh.ascent + fh.descent + fh.leading) + 4;
  const float bottom = std::min(top + need, nameFrame.top - 1);
  if (bottom > top + 10) formatMenuField_->ResizeTo(nameFrame.Width(), bottom - top);
  back->AddChild(formatMenuField_);
  formatMenuField_->SetDivider(be_plain_font->StringWidth("Format:") + 7);

  SetMessage(ChoiceMessage());

  const BRect bounds = window->Bounds();
  const float minWidth = (bounds.right - settings->Frame().left + 10) + nameFrame.right;
  window->SetSizeLimits(minWidth, 10000, 250, 10000);
  if (minWidth > std::ceil(bounds.Width()) + 1) window->ResizeTo(minWidth, 300);
}

TranslatorSavePanel::~TranslatorSavePanel() {
  CloseSettingsWindow();
  // Without the menu field nothing else owns the menu.
  if (!formatMenuField_) delete formatMenu_;
  if (BWindow* window = Window()) {
    Locker lock(window);
    window->RemoveHandler(this);
  }
}

BView* TranslatorSavePanel::BackgroundView() const {
  BWindow* window = Window();
  return window ? window->ChildAt(0) : nullptr;
}

void TranslatorSavePanel::BuildMenu() {
  if (!formatMenu_) {
    formatMenu_ = new BPopUpMenu("FormatPopUpMenu", true, true, B_ITEMS_IN_COLUMN);
  } else {
    while (BMenuItem* old = formatMenu_->RemoveItem(int32(0))) delete old;
  }
  BTranslatorRoster* roster = BTranslatorRoster::Default();
  translator_id* ids = nullptr;
  int32 count = 0;
  if (roster->GetAllTranslators(&ids, &count) == B_OK) {
    for (int32 i = 0; i < count; ++i) {
      const translation_format* formats = nullptr;
      int32 formatCount = 0;
      if (roster->GetOutputFormats(ids[i], &formats, &formatCount) != B_OK) continue;
      // One entry per translator, under its first file format (the generic bitmap
      // stream that every translator also writes is no file format).
      for (int32 k = 0; k < formatCount; ++k) {
        if (formats[k].group != B_TRANSLATOR_BITMAP || formats[k].type == B_TRANSLATOR_BITMAP) continue;
        auto* item = new TranslatorMenuItem(formats[k].name, new BMessage(kFormatChosen), ids[i], formats[k].type);
        item->SetTarget(static_cast<BHandler*>(this));
        formatMenu_->AddItem(item);
        break;
      }
    }
    delete[] ids;
  }
  if (BMenuItem* first = formatMenu_->ItemAt(0)) first->SetMarked(true);
}

TranslatorMenuItem* TranslatorSavePanel::GetCurrentMenuItem() const {
  return formatMenu_ ? dynamic_cast<TranslatorMenuItem*>(formatMenu_->FindMarked()) : nullptr;
}

BMessage* TranslatorSavePanel::ChoiceMessage() const {
  auto* message = new BMessage(messageCode_);
  if (TranslatorMenuItem* item = GetCurrentMenuItem()) {
    translator_id id = item->TranslatorId();
    message->AddData("translator_id", B_RAW_TYPE, &id, sizeof id);
    message->AddInt32("translator_format", int32(item->Format()));
  }
  return message;
}

void TranslatorSavePanel::MessageReceived(BMessage* message) {
  switch (message->what) {
    case kFormatChosen: SetMessage(ChoiceMessage()); break;
    case kOpenSettings: TranslatorSettings(); break;
    default: BHandler::MessageReceived(message);
  }
}

void TranslatorSavePanel::TranslatorSettings() {
  TranslatorMenuItem* item = GetCurrentMenuItem();
  if (!item) return;
  BRect extent(0, 0, 239, 239);
  BView* view = nullptr;
  status_t status =
      BTranslatorRoster::Default()->MakeConfigurationView(item->TranslatorId(), nullptr, &view, &extent);
  if (status != B_OK || !view) {
    delete view;
    BAlert* alert = new BAlert("", strerror_status(status != B_OK ? status : B_ERROR), "OK");
    alert->Go();
    return;
  }
  CloseSettingsWindow();
  settingsWindow_ = new BWindow(extent, "Translator Settings", B_TITLED_WINDOW_LOOK, B_NORMAL_WINDOW_FEEL,
                                B_NOT_RESIZABLE | B_NOT_ZOOMABLE, B_CURRENT_WORKSPACE);
  settingsMessenger_ = BMessenger(settingsWindow_);
  settingsWindow_->AddChild(view);
  view->MoveTo(0, 0);
  view->ResizeTo(extent.Width(), extent.Height());
  settingsWindow_->MoveTo(100, 100);
  settingsWindow_->Show();
}

BWindow* TranslatorSavePanel::SettingsWindow() const {
  // The user may have closed it, and the application deleted it since.
  return settingsMessenger_.IsValid() ? settingsWindow_ : nullptr;
}

// The settings window lives on this thread, as the panel does, so it is quit without
// taking its lock: taking it under the panel's lock would order the two windows' locks
// against the window host, which locks the panel when another window goes.
void TranslatorSavePanel::CloseSettingsWindow() {
  BWindow* window = SettingsWindow();
  settingsWindow_ = nullptr;
  settingsMessenger_ = BMessenger();
  if (!window) return;
  if (ApplicationRuns()) window->Quit();  // the application's loop deletes it
  else delete window;
}
