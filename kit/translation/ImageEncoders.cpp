/*
 * Turns packed pixel rows into image file bytes and back, through stb except for PPM, which is
 * written by hand. Each encoder checks the image with Valid, empties out, then fills it; stb
 * delivers its output through Append. The PNG level and the TGA run-length switch are globals of
 * stb, so calls that may overlap need a lock around them, as BTranslatorRoster::Translate holds.
 */
#include "ImageEncoders.h"

#include <cstdio>
#include <cstring>
#include <string>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

// stb may call this many times for one image, so each block goes after the last; context is the
// output vector.
static void Append(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<uint8>*>(context);
  const uint8* p = static_cast<const uint8*>(data);
  out->insert(out->end(), p, p + size);
}

static bool Valid(const PixelRows& image) {
  // The size must match exactly, since the encoders index data from these three numbers alone.
  // Widening to size_t first keeps the product from overflowing int.
  return image.width > 0 && image.height > 0 && (image.channels == 3 || image.channels == 4) &&
         image.data.size() == size_t(image.width) * size_t(image.height) * size_t(image.channels);
}

bool EncodePng(const PixelRows& image, int compressionLevel, std::vector<uint8>* out) {
  if (!Valid(image)) return false;
  out->clear();
  stbi_write_png_compression_level = compressionLevel;
  return stbi_write_png_to_func(Append, out, image.width, image.height, image.channels, image.data.data(),
                                image.width * image.channels) != 0;
}

bool EncodeJpeg(const PixelRows& image, int quality, std::vector<uint8>* out) {
  if (!Valid(image)) return false;
  out->clear();
  return stbi_write_jpg_to_func(Append, out, image.width, image.height, image.channels, image.data.data(),
                                quality) != 0;
}

bool EncodeBmp(const PixelRows& image, std::vector<uint8>* out) {
  if (!Valid(image)) return false;
  out->clear();
  return stbi_write_bmp_to_func(Append, out, image.width, image.height, image.channels, image.data.data()) != 0;
}

bool EncodeTga(const PixelRows& image, std::vector<uint8>* out) {
  if (!Valid(image)) return false;
  out->clear();
  stbi_write_tga_with_rle = 1;
  return stbi_write_tga_to_func(Append, out, image.width, image.height, image.channels, image.data.data()) != 0;
}

bool EncodePpm(const PixelRows& image, bool plain, std::vector<uint8>* out) {
  if (!Valid(image)) return false;
  out->clear();
  char header[64];
  int n = std::snprintf(header, sizeof header, "%s\n%d %d\n255\n", plain ? "P3" : "P6", image.width, image.height);
  out->insert(out->end(), header, header + n);
  const size_t pixels = size_t(image.width) * size_t(image.height);
  if (!plain) {
    out->reserve(out->size() + pixels * 3);
    for (size_t i = 0; i < pixels; ++i) {
      const uint8* p = &image.data[i * size_t(image.channels)];
      out->insert(out->end(), p, p + 3);
    }
    return true;
  }
  // Plain PPM lines must stay under 70 characters: one pixel ("255 255 255 ") is at
  // most 12, so five pixels a line.
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const uint8* p = &image.data[(size_t(y) * size_t(image.width) + size_t(x)) * size_t(image.channels)];
      char cell[16];
      // The last pixel of a row also ends the line, so each row starts afresh: width 7 breaks
      // after x = 4 and x = 6.
      bool lineEnd = (x % 5 == 4) || x == image.width - 1;
      int k = std::snprintf(cell, sizeof cell, "%u %u %u%c", p[0], p[1], p[2], lineEnd ? '\n' : ' ');
      out->insert(out->end(), cell, cell + k);
    }
  }
  return true;
}

bool DecodeImage(const uint8* bytes, size_t size, PixelRows* image) {
  if (!bytes || !image || size == 0 || size > size_t(INT32_MAX)) return false;
  int w = 0, h = 0, n = 0;
  // Reads the dimensions first, so an oversized picture is refused before its pixels are decoded;
  // at the limit they take 16384 * 16384 * 4 bytes, 1 GiB.
  if (!stbi_info_from_memory(bytes, int(size), &w, &h, &n)) return false;
  if (w <= 0 || h <= 0 || w > 16384 || h > 16384) return false;
  // Asking for 4 channels makes stb add opaque alpha where the file has none; n still reports the
  // file's own count, so it must not be used for the size.
  uint8* pixels = stbi_load_from_memory(bytes, int(size), &w, &h, &n, 4);
  if (!pixels) return false;
  image->width = w;
  image->height = h;
  image->channels = 4;
  image->data.assign(pixels, pixels + size_t(w) * size_t(h) * 4);
  stbi_image_free(pixels);
  return true;
}
