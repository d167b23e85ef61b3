/*
 * Allocates a zeroed pixel buffer for inclusive bounds and copies raw bytes into it. Construction
 * reports failure through status_, which InitCheck reads.
 */
#include "Bitmap.h"

#include <cmath>
#include <cstring>
#include <new>

static int32 BytesPerPixel(color_space s) {
  switch (s) {
    case B_RGB32:
    case B_RGBA32: return 4;
    case B_CMAP8:
    case B_GRAY8: return 1;
    default: return 0;
  }
}

BBitmap::BBitmap(BRect bounds, color_space space, bool, bool) : bounds_(bounds), space_(space) {
  // Zero bytes per pixel marks a colour space that cannot be stored here.
  int32 bpp = BytesPerPixel(space);
  if (bpp == 0 || !bounds.IsValid() || !std::isfinite(bounds.Width()) || !std::isfinite(bounds.Height())) {
    status_ = B_BAD_VALUE;
    return;
  }
  // Bounds from 0 to 9 give 10 pixels, so an 8-bit row takes 10 bytes, padded to 12.
  double w = std::ceil(double(bounds.right) - bounds.left) + 1;
  double h = std::ceil(double(bounds.bottom) - bounds.top) + 1;
  // Rows are padded to a multiple of 4 bytes, as the colour-mapped spaces need.
  double row = std::ceil(w * bpp / 4.0) * 4.0;
  // Tested in double, before the casts below, because the product may not fit an int32.
  if (row * h > double(INT32_MAX)) {
    status_ = B_NO_MEMORY;
    return;
  }
  bytesPerRow_ = int32(row);
  pixels_ = int64(w) * int64(h);
  try {
    bits_.assign(size_t(row * h), 0);
  } catch (const std::bad_alloc&) {
    status_ = B_NO_MEMORY;
  }
}

BBitmap::~BBitmap() = default;

void BBitmap::SetBits(const void* data, int32 length, int32 offset, color_space) {
  if (!data || length <= 0 || offset < 0 || offset >= BitsLength()) return;
  // Clips at the end: 100 bytes at offset 90 of a 120-byte bitmap copy 30.
  int32 n = std::min(length, BitsLength() - offset);
  std::memcpy(bits_.data() + offset, data, size_t(n));
}
