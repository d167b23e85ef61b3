/*
 * Reads a small PNG file into memory and decodes it to four bytes per pixel. Limits on the file
 * size and on the dimensions in the header are checked before the full decode, and the output
 * image is changed only once decoding has succeeded.
 */
#include "IconImage.h"

// A private copy of the PNG decoder: every function static to this file, so it
// cannot clash with the translation kit's full decoder.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

#include "File.h"

status_t LoadIconImage(const char* path, IconImage* image) {
  if (!path || !image) return B_BAD_VALUE;
  BFile file(path, B_READ_ONLY);
  if (file.InitCheck() != B_OK) return file.InitCheck();
  off_t size = 0;
  if (status_t s = file.GetSize(&size); s != B_OK) return s;
  // The limit is 4194304 bytes; it also keeps the cast of size to int below in range.
  if (size <= 0 || size > (1 << 22)) return B_BAD_VALUE;
  std::vector<uint8> data(static_cast<size_t>(size));
  // A short read, as when the file shrinks after being measured, counts as a failure.
  if (file.ReadAt(0, data.data(), data.size()) != ssize_t(size)) return B_IO_ERROR;
  int w = 0, h = 0, n = 0;
  // Reads only the header, so an oversized image is refused before memory for its pixels is
  // allocated.
  if (!stbi_info_from_memory(data.data(), int(size), &w, &h, &n) || w <= 0 || h <= 0 || w > 1024 ||
      h > 1024)
    return B_BAD_TYPE;
  // The final 4 forces RGBA output whatever the file holds; n still reports the file's own channel
  // count. A 100 x 50 image gives 20000 bytes.
  uint8* pixels = stbi_load_from_memory(data.data(), int(size), &w, &h, &n, 4);
  if (!pixels) return B_BAD_TYPE;
  image->width = w;
  image->height = h;
  image->rgba.assign(pixels, pixels + size_t(w) * size_t(h) * 4);
  stbi_image_free(pixels);
  return B_OK;
}
