// Reading exported images back, with stb's decoder (a separate code path from the
// encoders under test; our PPM writer has none of stb in it).
#pragma once

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_NO_STDIO
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

#include <cstdint>
#include <string>
#include <vector>

struct decoded_image {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  const uint8_t* At(int x, int y) const { return &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3]; }
};

// Empty (width 0) when the bytes are no image stb reads.
inline decoded_image DecodeImage(const std::string& bytes) {
  decoded_image out;
  int n = 0;
  uint8_t* p = stbi_load_from_memory(reinterpret_cast<const uint8_t*>(bytes.data()), int(bytes.size()), &out.width,
                                     &out.height, &n, 3);
  if (!p) return {};
  out.rgb.assign(p, p + size_t(out.width) * size_t(out.height) * 3);
  stbi_image_free(p);
  return out;
}
