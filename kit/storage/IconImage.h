// Decoding of the small PNG icon files, for BAppFileInfo. Kept inside the storage
// kit so it needs no translation kit; not part of the kit's interface.
#pragma once

#include <vector>

#include "SupportDefs.h"

struct IconImage {
  int width = 0;
  int height = 0;
  std::vector<uint8> rgba;  // width * height * 4 bytes, red first
};

// Icons are tiny: anything over 1024 x 1024 is refused rather than decoded.
status_t LoadIconImage(const char* path, IconImage* image);
