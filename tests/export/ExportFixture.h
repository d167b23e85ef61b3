// Shared pieces of the export tests: the function view as the editor makes it, the
// save message the panel sends, and reading exported files back.
#pragma once

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "Bitmap.h"
#include "Message.h"
#include "R2RFView.h"
#include "TranslationDefs.h"
#include "TranslationUtils.h"

inline R2RFView* DefaultView() {
  return new R2RFView(BRect(10, 10, 310, 310), "R2RFView", BPoint(0, 0), BPoint(0.5f, 0.5f), 0.05f,
                      B_FOLLOW_NONE);
}

// A smooth terrain with both signs, so the image has blue and red areas of every
// intensity and neighbouring pixels differ only a little.
inline float Smooth(float x, float y) { return 0.9f * std::sin(x / 2) * std::cos(y / 3); }

// Four flat quadrants: top left blue 255, top right red 255, bottom left black,
// bottom right blue 127.
inline float Quadrants(float x, float y) {
  if (y > 0) return x < 0 ? 1.0f : -1.0f;
  return x < 0 ? 0.0f : 0.5f;
}

inline BMessage SaveMessage(translator_id id, uint32 format, int32 size, const std::string& folder,
                            const char* name) {
  BMessage m('SIMG');
  m.AddData("translator_id", B_RAW_TYPE, &id, sizeof id);
  m.AddInt32("translator_format", int32(format));
  m.AddInt32("size", size);
  entry_ref dir(folder);
  m.AddRef("directory", &dir);
  m.AddString("name", name);
  return m;
}

// The red, green and blue bytes of a B_RGB32 pixel (blue, green, red in memory).
struct Rgb8 {
  int r, g, b;
};
inline Rgb8 PixelAt(const BBitmap* b, int x, int y) {
  const uint8* p = static_cast<const uint8*>(b->Bits()) + y * b->BytesPerRow() + 4 * x;
  return {p[2], p[1], p[0]};
}
inline int Width(const BBitmap* b) { return b->Bounds().IntegerWidth() + 1; }
inline int Height(const BBitmap* b) { return b->Bounds().IntegerHeight() + 1; }

inline std::unique_ptr<BBitmap> Decode(const std::string& path) {
  return std::unique_ptr<BBitmap>(BTranslationUtils::GetBitmapFile(path.c_str()));
}
