// The encoders behind the translators: packed 8-bit RGB or RGBA rows in, file bytes out.
// Not part of the kit's interface.
#pragma once

#include <vector>

#include "SupportDefs.h"

struct PixelRows {
  int width = 0;
  int height = 0;
  int channels = 3;          // 3: red, green, blue; 4: with alpha
  std::vector<uint8> data;   // width * height * channels, top row first
};

// Each returns false when the encoder fails; out then holds nothing useful.
bool EncodePng(const PixelRows& image, int compressionLevel, std::vector<uint8>* out);
bool EncodeJpeg(const PixelRows& image, int quality, std::vector<uint8>* out);
bool EncodeBmp(const PixelRows& image, std::vector<uint8>* out);
bool EncodeTga(const PixelRows& image, std::vector<uint8>* out);
// Binary (P6) or plain text (P3) portable pixmap; alpha is dropped.
bool EncodePpm(const PixelRows& image, bool plain, std::vector<uint8>* out);

// Decodes any file the decoder knows (PNG, JPEG, BMP, TGA, GIF, PNM...) to RGBA.
// Refuses images larger than 16384 pixels on a side.
bool DecodeImage(const uint8* bytes, size_t size, PixelRows* image);
