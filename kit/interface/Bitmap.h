// BBitmap: an off-screen image in memory. Needs no window system.
#pragma once

#include <vector>

#include "GraphicsDefs.h"
#include "Rect.h"

class BBitmap {
 public:
  // bounds: inclusive, so the bitmap is IntegerWidth() + 1 by IntegerHeight() + 1 pixels.
  BBitmap(BRect bounds, color_space space, bool acceptsViews = false, bool needsContiguous = false);
  virtual ~BBitmap();

  status_t InitCheck() const { return bits_.empty() && pixels_ > 0 ? B_NO_MEMORY : status_; }
  bool IsValid() const { return InitCheck() == B_OK; }

  void* Bits() { return bits_.empty() ? nullptr : bits_.data(); }
  const void* Bits() const { return bits_.empty() ? nullptr : bits_.data(); }
  int32 BitsLength() const { return int32(bits_.size()); }
  int32 BytesPerRow() const { return bytesPerRow_; }
  BRect Bounds() const { return bounds_; }
  color_space ColorSpace() const { return space_; }

  // Copies length bytes from data to the start of the bitmap (offset bytes in).
  void SetBits(const void* data, int32 length, int32 offset, color_space space);

 private:
  BRect bounds_;
  color_space space_;
  int32 bytesPerRow_ = 0;
  int64 pixels_ = 0;
  status_t status_ = B_OK;
  std::vector<uint8> bits_;
};
