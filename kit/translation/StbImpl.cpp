// The one home of the stb image decoder and encoder implementations.
#include <zlib.h>

#include <cstdlib>

// PNG data goes through zlib itself, so the compression level 0..9 means what zlib
// says (stb's own deflate treats every level below 5 alike).
static unsigned char* ZlibCompress(unsigned char* data, int length, int* outLength, int level) {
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

#define STBIW_ZLIB_COMPRESS ZlibCompress
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_NO_STDIO
#define STBI_WRITE_NO_STDIO
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop
