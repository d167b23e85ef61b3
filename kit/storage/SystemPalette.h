// The fixed 256-colour system palette of B_CMAP8 bitmaps (icons), so anything that
// draws a colour-mapped bitmap turns its indices back into the same colours.
// Indices 0..215: a 6 x 6 x 6 colour cube, index = 36 * r + 6 * g + b with each level
// 0..5 standing for 0, 51, 102, 153, 204, 255. Indices 216..254: a grey ramp from
// dark to light that the cube's greys miss. Index 255: transparent.
#pragma once

#include "GraphicsDefs.h"

constexpr uint8 B_TRANSPARENT_MAGIC_CMAP8 = 255;

struct color_map {
  int32 id;
  rgb_color color_list[256];
  // Nearest palette index of a 15-bit colour (5 bits each, red highest).
  uint8 index_map[32768];
  uint8 inversion_map[256];
};

// Any thread: built once on first use, never changed.
const color_map* system_colors();

// Nearest opaque palette index of a colour (exact search; index_map is the quick,
// coarser way).
uint8 index_for_color(uint8 red, uint8 green, uint8 blue);
