/*
 * Encodes packed RGB pixels as one of five file formats and writes the bytes to disk. SaveImage
 * calls EncodeImage, which checks the buffer, picks an encoder by the format's extension and
 * gathers its output in memory; only a finished result is handed to WriteFileAtomic. The extension
 * ties a row of the format table to its branch in EncodeImage, so a new format needs both. The
 * JPEG and PNG settings are file-level values read at the moment of encoding.
 */
#include "ui/ImageExport.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <strings.h>

#include "sys/AtomicFile.h"

// PNG data goes through zlib itself, so the compression level 0..9 means what zlib
// says (stb's own deflate treats every level below 5 alike).
static unsigned char* ZlibCompress(unsigned char* data, int length, int* outLength, int level) {
  // The bound covers the worst case for this length. compress2 takes size as the room available
  // and sets it to the bytes written.
  uLongf size = compressBound(uLong(length));
  auto* out = static_cast<unsigned char*>(std::malloc(size));
  if (!out) return nullptr;
  if (compress2(out, &size, data, uLong(length), level) != Z_OK) {
    std::free(out);
    return nullptr;
  }
  *outLength = int(size);
  return out;  // stb releases it with free
}

// The encoder is private to this file (static), so it cannot clash with another copy
// of stb linked into the same program.
#define STBIW_ZLIB_COMPRESS ZlibCompress
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#define STBI_WRITE_NO_STDIO
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace {

using setting = image_format::setting;

// The setters clamp these, so the encoders use them unchecked.
int jpegQuality = 90;
int pngLevel = 6;

// stb delivers a file in pieces; each goes on the end, so out has to be empty when encoding
// starts.
void Append(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<uint8_t>*>(context);
  const auto* p = static_cast<const uint8_t*>(data);
  out->insert(out->end(), p, p + size);
}

bool EncodePpm(int width, int height, const std::vector<uint8_t>& rgb, std::vector<uint8_t>* out) {
  char header[64];
  // A 2 by 1 image gets an 11-byte header and 6 bytes of pixels, 17 in all.
  int n = std::snprintf(header, sizeof header, "P6\n%d %d\n255\n", width, height);
  out->assign(header, header + n);
  out->insert(out->end(), rgb.begin(), rgb.end());
  return true;
}

}  // namespace

const std::vector<image_format>& ImageFormats() {
  // ExportPanel stores a row's position, so moving rows changes which format an index means.
  static const std::vector<image_format> formats = {
      {"PNG image", "png", "image/png", "PNG images", "Writes PNG images (zlib compressed, lossless).", 100,
       setting::level},
      {"JPEG image", "jpg", "image/jpeg", "JPEG images", "Writes baseline JPEG images.", 100, setting::quality},
      {"BMP image", "bmp", "image/bmp", "BMP images", "Writes uncompressed 24-bit BMP images.", 100, setting::none},
      {"TGA image", "tga", "image/x-targa", "TGA images", "Writes run-length encoded Targa images.", 100,
       setting::none},
      {"PPM image", "ppm", "image/x-portable-pixmap", "PPM images", "Writes portable pixmaps.", 100, setting::none},
  };
  return formats;
}

const image_format* FindImageFormat(const std::string& name) {
  for (const image_format& f : ImageFormats())
    if (strcasecmp(name.c_str(), f.name) == 0 || strcasecmp(name.c_str(), f.extension) == 0) return &f;
  return nullptr;
}

int JpegQuality() { return jpegQuality; }
void SetJpegQuality(long quality) { jpegQuality = int(std::clamp(quality, 1L, 100L)); }
int PngCompressionLevel() { return pngLevel; }
void SetPngCompressionLevel(long level) { pngLevel = int(std::clamp(level, 0L, 9L)); }

bool EncodeImage(const image_format& format, int width, int height, const std::vector<uint8_t>& rgb,
                 std::vector<uint8_t>* out) {
  out->clear();
  // The encoders read width * height * 3 bytes without knowing the vector's length; a 2 by 2 image
  // needs exactly 12.
  if (width <= 0 || height <= 0 || rgb.size() != size_t(width) * size_t(height) * 3) return false;
  const std::string ext = format.extension;
  int ok = 0;
  if (ext == "png") {
    // stb takes the level from this global and passes it on to ZlibCompress.
    stbi_write_png_compression_level = pngLevel;
    ok = stbi_write_png_to_func(Append, out, width, height, 3, rgb.data(), width * 3);
  } else if (ext == "jpg") {
    ok = stbi_write_jpg_to_func(Append, out, width, height, 3, rgb.data(), jpegQuality);
  } else if (ext == "bmp") {
    ok = stbi_write_bmp_to_func(Append, out, width, height, 3, rgb.data());
  } else if (ext == "tga") {
    stbi_write_tga_with_rle = 1;
    ok = stbi_write_tga_to_func(Append, out, width, height, 3, rgb.data());
  } else if (ext == "ppm") {
    ok = EncodePpm(width, height, rgb, out);
  }
  // A failed encoder may have appended part of a file. An extension without a branch ends here
  // too, with ok still 0.
  if (!ok) out->clear();
  return ok != 0;
}

std::string SaveImage(const std::string& path, const image_format& format, int width, int height,
                      const std::vector<uint8_t>& rgb) {
  std::vector<uint8_t> bytes;
  if (!EncodeImage(format, width, height, rgb, &bytes)) return "Could not save the image.";
  if (WriteFileAtomic(path, bytes.data(), bytes.size()) != 0) return "Could not create file.";
  return "";
}
