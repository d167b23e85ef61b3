#include "SystemPalette.h"

#include <climits>

static int32 Distance(const rgb_color& c, int r, int g, int b) {
  // Weighted so greens, which the eye tells apart best, count most.
  int dr = c.red - r, dg = c.green - g, db = c.blue - b;
  return 3 * dr * dr + 4 * dg * dg + 2 * db * db;
}

static uint8 Nearest(const color_map& m, int r, int g, int b) {
  int best = 0;
  int32 bestDistance = INT32_MAX;
  for (int i = 0; i < 255; ++i) {
    int32 d = Distance(m.color_list[i], r, g, b);
    if (d < bestDistance) {
      bestDistance = d;
      best = i;
    }
  }
  return uint8(best);
}

static color_map* Build() {
  static color_map m;
  m.id = 1;
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 6; ++g)
      for (int b = 0; b < 6; ++b)
        m.color_list[36 * r + 6 * g + b] = make_color(uint8(51 * r), uint8(51 * g), uint8(51 * b));
  // 39 greys, evenly spread, nudged off the cube's own grey levels.
  for (int i = 1; i <= 39; ++i) {
    int v = (i * 255 + 20) / 40;
    if (v % 51 == 0) v += 3;
    m.color_list[215 + i] = make_color(uint8(v), uint8(v), uint8(v));
  }
  m.color_list[255] = B_TRANSPARENT_COLOR;
  for (int i = 0; i < 32768; ++i) {
    int r = (i >> 10) & 31, g = (i >> 5) & 31, b = i & 31;
    m.index_map[i] = Nearest(m, (r << 3) | (r >> 2), (g << 3) | (g >> 2), (b << 3) | (b >> 2));
  }
  for (int i = 0; i < 256; ++i) {
    const rgb_color& c = m.color_list[i];
    m.inversion_map[i] = i == 255 ? 255 : Nearest(m, 255 - c.red, 255 - c.green, 255 - c.blue);
  }
  return &m;
}

const color_map* system_colors() {
  static const color_map* map = Build();  // thread-safe initialisation
  return map;
}

uint8 index_for_color(uint8 red, uint8 green, uint8 blue) {
  // A full search: index_map works on 5 bits a channel, too coarse for the grey ramp.
  return Nearest(*system_colors(), red, green, blue);
}
