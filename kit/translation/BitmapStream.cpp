/*
 * Serves a bitmap as one run of bytes: a 32-byte header built in advance, then the pixel rows
 * straight from the bitmap's memory. The constructor builds the header and DetachBitmap rebuilds
 * it, so header_ must be remade whenever bitmap_ changes. ReadAt works from the offset it is given
 * and leaves position_ alone; only Seek and DetachBitmap move it.
 */
#include "BitmapStream.h"

#include <algorithm>
#include <cstring>

static void PutBig32(uint8* p, uint32 v) {
  p[0] = uint8(v >> 24);
  p[1] = uint8(v >> 16);
  p[2] = uint8(v >> 8);
  p[3] = uint8(v);
}

// Stores the float's own bits, most significant byte first: 1.0 becomes 3F 80 00 00.
static void PutBigFloat(uint8* p, float f) {
  uint32 v;
  std::memcpy(&v, &f, 4);
  PutBig32(p, v);
}

BBitmapStream::BBitmapStream(BBitmap* bitmap) : bitmap_(bitmap) { MakeHeader(); }

BBitmapStream::~BBitmapStream() { delete bitmap_; }

void BBitmapStream::MakeHeader() {
  std::memset(header_, 0, sizeof header_);
  if (!bitmap_ || bitmap_->InitCheck() != B_OK) return;
  BRect b = bitmap_->Bounds();
  PutBig32(header_, B_TRANSLATOR_BITMAP);
  PutBigFloat(header_ + 4, b.left);
  PutBigFloat(header_ + 8, b.top);
  PutBigFloat(header_ + 12, b.right);
  PutBigFloat(header_ + 16, b.bottom);
  PutBig32(header_ + 20, uint32(bitmap_->BytesPerRow()));
  PutBig32(header_ + 24, uint32(bitmap_->ColorSpace()));
  PutBig32(header_ + 28, uint32(bitmap_->BitsLength()));
}

ssize_t BBitmapStream::ReadAt(off_t position, void* buffer, size_t size) {
  if (!buffer || position < 0) return B_BAD_VALUE;
  if (!bitmap_ || bitmap_->InitCheck() != B_OK) return B_NO_INIT;
  off_t total = off_t(kTranslatorBitmapHeaderSize) + bitmap_->BitsLength();
  if (position >= total) return 0;
  size_t n = std::min(size, size_t(total - position));
  uint8* out = static_cast<uint8*>(buffer);
  size_t done = 0;
  if (position < off_t(kTranslatorBitmapHeaderSize)) {
    // A read may straddle the two parts: 10 bytes at 30 take 2 from the header, then 8 from pixel
    // offset 30 + 2 - 32 = 0.
    size_t h = std::min(n, kTranslatorBitmapHeaderSize - size_t(position));
    std::memcpy(out, header_ + position, h);
    done = h;
  }
  if (done < n) {
    size_t bitsOffset = size_t(position) + done - kTranslatorBitmapHeaderSize;
    std::memcpy(out + done, static_cast<const uint8*>(bitmap_->Bits()) + bitsOffset, n - done);
  }
  return ssize_t(n);
}

ssize_t BBitmapStream::WriteAt(off_t, const void*, size_t) { return B_NOT_SUPPORTED; }

off_t BBitmapStream::Seek(off_t position, uint32 seekMode) {
  off_t size = 0;
  GetSize(&size);
  // An unknown mode counts from the start. Seeking past the end is allowed; ReadAt there returns
  // 0.
  off_t base = seekMode == SEEK_CUR ? position_ : seekMode == SEEK_END ? size : 0;
  if (base + position < 0) return B_BAD_VALUE;
  position_ = base + position;
  return position_;
}

status_t BBitmapStream::GetSize(off_t* size) const {
  if (!size) return B_BAD_VALUE;
  *size = bitmap_ && bitmap_->InitCheck() == B_OK ? off_t(kTranslatorBitmapHeaderSize) + bitmap_->BitsLength() : 0;
  return B_OK;
}

status_t BBitmapStream::DetachBitmap(BBitmap** bitmap) {
  if (!bitmap) return B_BAD_VALUE;
  if (!bitmap_) return B_ERROR;
  *bitmap = bitmap_;
  // Clearing the pointer keeps the destructor from deleting a bitmap the caller now owns.
  bitmap_ = nullptr;
  position_ = 0;
  MakeHeader();
  return B_OK;
}
