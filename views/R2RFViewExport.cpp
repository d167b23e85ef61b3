// The function view's image export: writing the terrain through a translator.
#include <algorithm>
#include <cstring>
#include <filesystem>

#include "Alert.h"
#include "AppDirectory.h"
#include "Bitmap.h"
#include "BitmapStream.h"
#include "Directory.h"
#include "File.h"
#include "R2RFVTranslatorSavePanel.h"
#include "R2RFView.h"
#include "StorageDefs.h"
#include "TranslatorRoster.h"
#include "Window.h"

namespace {

// The largest exported edge. A 10000-pixel square is 400 MB of B_RGB32 pixels
// before encoding; anything larger is refused with an alert rather than attempted.
constexpr int32 kMaxExportSize = 10000;

void ExportAlert(const char* text) {
  BAlert* alert = new BAlert("", text, "OK", nullptr, nullptr, B_WIDTH_AS_USUAL, B_INFO_ALERT);
  alert->Go();
}

}  // namespace

void R2RFView::CreateSavePanel() {
  // The view is in no window yet, so this messenger names no looper; the panel's
  // target is set anew at each opening.
  BMessenger self(this);
  savePanel_ = new R2RFVTranslatorSavePanel("TranslatorSavePanel", &self, nullptr, B_FILE_NODE, false,
                                            new BMessage('SIMG'), nullptr, false, true);
  // Images the user exports belong with the user's other files (the program makes
  // the folder at start), not beside the program.
  BPath user;
  std::error_code ec;
  if (get_user_directory(&user) == B_OK && user.Path() &&
      std::filesystem::is_directory(std::string(user.Path()) + "/images", ec))
    savePanel_->SetPanelDirectory((std::string(user.Path()) + "/images").c_str());
}

void R2RFView::DeleteSavePanel() {
  delete savePanel_;
  savePanel_ = nullptr;
}

void R2RFView::ShowSavePanel() {
  if (!savePanel_) return;
  savePanel_->SetTarget(BMessenger(this));
  if (BWindow* window = savePanel_->Window()) {
    window->Lock();
    window->SetWorkspaces(B_CURRENT_WORKSPACE);
    window->Unlock();
  }
  savePanel_->Show();
}

void R2RFView::SaveImage(BMessage* message) {
  const void* idData = nullptr;
  ssize_t idSize = 0;
  int32 format = 0, size = 0;
  entry_ref directory;
  const char* name = nullptr;
  if (message->FindData("translator_id", B_RAW_TYPE, &idData, &idSize) != B_OK ||
      idSize != ssize_t(sizeof(translator_id)) ||
      message->FindInt32("translator_format", &format) != B_OK ||
      message->FindInt32("size", &size) != B_OK || message->FindRef("directory", &directory) != B_OK ||
      message->FindString("name", &name) != B_OK)
    return;
  translator_id id;
  std::memcpy(&id, idData, sizeof id);

  // A size the scale cannot divide by, or a bitmap we will not allocate, writes nothing.
  if (size <= 0 || size > kMaxExportSize) {
    ExportAlert("The image size must be between 1 and 10000 pixels.");
    return;
  }

  // The image is rendered before the file is opened: a bitmap that cannot be had
  // must leave an existing file as it was, not truncated.
  const BRect frame = Frame();
  const float m = std::max(frame.Width(), frame.Height());
  BBitmap* bitmap = MakeBitmap(BRect(0, 0, float(size), float(size)), scale_ * m / float(size));
  if (!bitmap) {
    ExportAlert("There is not enough memory for an image of this size.");
    return;
  }
  BBitmapStream stream(bitmap);  // deletes the bitmap on every early return

  BDirectory folder(&directory);
  BFile file(&folder, name, B_WRITE_ONLY | B_CREATE_FILE | B_ERASE_FILE);
  if (folder.InitCheck() != B_OK || file.InitCheck() != B_OK) {
    ExportAlert("Could not create file.");
    return;
  }

  if (BTranslatorRoster::Default()->Translate(id, &stream, nullptr, &file, uint32(format)) != B_OK)
    ExportAlert("Could not save the image.");
  BBitmap* detached = nullptr;
  stream.DetachBitmap(&detached);
  delete detached;
}
