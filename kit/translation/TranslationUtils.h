// BTranslationUtils: loading pictures into bitmaps.
#pragma once

#include "Bitmap.h"
#include "DataIO.h"

class BTranslationUtils {
 public:
  // A picture by name: a plain name ("qd.png") is looked for in the application
  // directory's images/ folder, then in the application directory itself; a name
  // with a slash is a path (relative to the working directory). Returns a new B_RGB32
  // bitmap the caller owns, or null when no such file decodes. Any format the
  // decoder knows (PNG, JPEG, BMP, TGA, GIF, PNM). Window thread (does file I/O).
  static BBitmap* GetBitmap(const char* name);
  static BBitmap* GetBitmapFile(const char* path);
  // The whole stream from its start, decoded.
  static BBitmap* GetBitmap(BPositionIO* stream);

  BTranslationUtils() = delete;
};
