// BBitmapStream: a bitmap seen as the kit's bitmap stream (a TranslatorBitmap header,
// big-endian, then the rows), so translators read it like any other source. The
// stream owns its bitmap until DetachBitmap hands it back, and deletes it otherwise.
// Reading only: writing into a stream is not supported here.
#pragma once

#include "Bitmap.h"
#include "DataIO.h"
#include "TranslationDefs.h"

class BBitmapStream : public BPositionIO {
 public:
  explicit BBitmapStream(BBitmap* bitmap = nullptr);
  ~BBitmapStream() override;
  BBitmapStream(const BBitmapStream&) = delete;
  BBitmapStream& operator=(const BBitmapStream&) = delete;

  ssize_t ReadAt(off_t position, void* buffer, size_t size) override;
  ssize_t WriteAt(off_t position, const void* buffer, size_t size) override;
  off_t Seek(off_t position, uint32 seekMode) override;
  off_t Position() const override { return position_; }
  status_t GetSize(off_t* size) const override;

  // Gives the bitmap to the caller; the stream is empty afterwards.
  // B_ERROR when there is none.
  status_t DetachBitmap(BBitmap** bitmap);

  // The bitmap while attached, for translators that read the pixels directly.
  const BBitmap* Bitmap() const { return bitmap_; }

 private:
  void MakeHeader();

  BBitmap* bitmap_;
  uint8 header_[kTranslatorBitmapHeaderSize] = {};
  off_t position_ = 0;
};
