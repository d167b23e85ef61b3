/*
 * Loads a picture in three stages: a name becomes a path, the file is read whole into memory, and
 * the decoded RGBA rows are copied into a new B_RGB32 bitmap. Each stage returns null on failure,
 * so callers learn that loading failed but not why.
 */
#include "TranslationUtils.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "AppDirectory.h"
#include "File.h"
#include "ImageEncoders.h"

static BBitmap* ToBitmap(const PixelRows& image) {
  // Bounds are inclusive, so an image 10 pixels wide gets right = 9.
  auto bitmap = std::make_unique<BBitmap>(BRect(0, 0, float(image.width - 1), float(image.height - 1)), B_RGB32);
  if (bitmap->InitCheck() != B_OK) return nullptr;
  uint8* bits = static_cast<uint8*>(bitmap->Bits());
  for (int y = 0; y < image.height; ++y) {
    // Bitmap rows may be padded, so step by BytesPerRow() and not by width * 4.
    uint8* row = bits + size_t(y) * size_t(bitmap->BytesPerRow());
    const uint8* in = image.data.data() + size_t(y) * size_t(image.width) * 4;
    for (int x = 0; x < image.width; ++x) {
      // B_RGB32 keeps blue, green, red, then a byte drawing ignores.
      row[4 * x + 0] = in[4 * x + 2];
      row[4 * x + 1] = in[4 * x + 1];
      row[4 * x + 2] = in[4 * x + 0];
      row[4 * x + 3] = in[4 * x + 3];
    }
  }
  return bitmap.release();
}

BBitmap* BTranslationUtils::GetBitmap(BPositionIO* stream) {
  if (!stream) return nullptr;
  off_t size = 0;
  // More than 1 GiB is refused before the buffer is allocated.
  if (stream->GetSize(&size) != B_OK || size <= 0 || size > (off_t(1) << 30)) return nullptr;
  std::vector<uint8> bytes;
  try {
    bytes.resize(size_t(size));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  // Reads from offset 0 whatever the stream's position; a short read counts as failure.
  if (stream->ReadAt(0, bytes.data(), bytes.size()) != ssize_t(bytes.size())) return nullptr;
  PixelRows image;
  if (!DecodeImage(bytes.data(), bytes.size(), &image)) return nullptr;
  return ToBitmap(image);
}

BBitmap* BTranslationUtils::GetBitmapFile(const char* path) {
  if (!path || !*path) return nullptr;
  BFile file(path, B_READ_ONLY);
  if (file.InitCheck() != B_OK) return nullptr;
  return GetBitmap(&file);
}

BBitmap* BTranslationUtils::GetBitmap(const char* name) {
  if (!name || !*name) return nullptr;
  if (std::strchr(name, '/')) return GetBitmapFile(name);
  BPath dir;
  if (get_app_directory(&dir) != B_OK) return nullptr;
  for (const char* folder : {"images", ""}) {
    BPath candidate(dir.Path(), folder);
    if (candidate.Append(name) != B_OK) continue;
    // A candidate that is missing or does not decode only moves the search on to the next folder.
    if (BBitmap* b = GetBitmapFile(candidate.Path())) return b;
  }
  return nullptr;
}
