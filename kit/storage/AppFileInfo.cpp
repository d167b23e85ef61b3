/*
 * Answers questions about the application from constants and from icon files beside the
 * executable. SetTo has to succeed first: it derives folder_ from the file's path, and the getters
 * return the stored status_ as long as that is an error.
 */
#include "AppFileInfo.h"

#include <cstdio>
#include <cstring>

#include "Bitmap.h"
#include "File.h"
#include "IconImage.h"
#include "Path.h"
#include "SystemPalette.h"

BAppFileInfo::BAppFileInfo(BFile* file) { SetTo(file); }

status_t BAppFileInfo::SetTo(BFile* file) {
  // Cleared first, so a failed SetTo leaves no folder from an earlier file.
  folder_.clear();
  if (status_t s = BNodeInfo::SetTo(file); s != B_OK) return s;
  BPath parent;
  // The error is also stored in status_, which makes later getters fail instead of building paths
  // from an empty folder.
  if (status_t s = BPath(file->NodePath().c_str()).GetParent(&parent); s != B_OK) return status_ = s;
  folder_ = parent.Path();
  return B_OK;
}

status_t BAppFileInfo::GetSignature(char* signature) const {
  if (status_ != B_OK) return status_;
  if (!signature) return B_BAD_VALUE;
  std::snprintf(signature, B_MIME_TYPE_LENGTH, "%s", kAppSignature);
  return B_OK;
}

status_t BAppFileInfo::GetVersionInfo(version_info* info, version_kind kind) const {
  if (status_ != B_OK) return status_;
  if (!info) return B_BAD_VALUE;
  if (kind != B_APP_VERSION_KIND) return B_ENTRY_NOT_FOUND;
  // Clears the unused ends of the text fields too, so no stale bytes remain in the caller's
  // struct.
  std::memset(info, 0, sizeof *info);
  info->major = 0;
  info->middle = 2;
  info->minor = 0;
  info->variety = B_BETA_VERSION;
  info->internal = 0;
  std::snprintf(info->short_info, sizeof info->short_info, "Kvo sound synthesizer");
  // Repeats the numbers and the variety set above; a version change has to touch both.
  std::snprintf(info->long_info, sizeof info->long_info, "Kvo sound synthesizer 0.2.0 beta");
  return B_OK;
}

status_t BAppFileInfo::GetIcon(BBitmap* icon, icon_size which) const {
  if (status_ != B_OK) return status_;
  if (!icon || icon->InitCheck() != B_OK) return B_BAD_VALUE;
  int size = int(which);
  if (size != 32 && size != 16) return B_BAD_VALUE;
  BRect b = icon->Bounds();
  // Bounds are inclusive: a bitmap 32 pixels wide runs from 0 to 31, so its width reads 31 and
  // needs the +1.
  if (b.IntegerWidth() + 1 != size || b.IntegerHeight() + 1 != size) return B_BAD_VALUE;
  color_space space = icon->ColorSpace();
  if (space != B_CMAP8 && space != B_RGB32) return B_BAD_VALUE;

  std::string file = folder_ + "/images/kvo-icon-" + std::to_string(size) + ".png";
  IconImage image;
  if (status_t s = LoadIconImage(file.c_str(), &image); s != B_OK) return s;
  // The last check before pixels are written, and it also keeps the index into rgba within a size
  // x size image.
  if (image.width != size || image.height != size) return B_BAD_VALUE;

  uint8* bits = static_cast<uint8*>(icon->Bits());
  for (int y = 0; y < size; ++y) {
    // Rows are located by BytesPerRow because they may be padded beyond the pixels.
    uint8* row = bits + y * icon->BytesPerRow();
    for (int x = 0; x < size; ++x) {
      const uint8* p = &image.rgba[size_t(4 * (y * size + x))];
      if (space == B_CMAP8) {
        // Alpha has only two outcomes here: 127 becomes transparent, 128 takes the nearest palette
        // index for its colour.
        row[x] = p[3] < 128 ? B_TRANSPARENT_MAGIC_CMAP8 : index_for_color(p[0], p[1], p[2]);
      } else {
        // B_RGB32 memory order: blue, green, red, unused.
        row[4 * x + 0] = p[2];
        row[4 * x + 1] = p[1];
        row[4 * x + 2] = p[0];
        row[4 * x + 3] = 255;
      }
    }
  }
  return B_OK;
}
