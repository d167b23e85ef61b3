// Colours, colour spaces and the view constants the Parts name.
#pragma once

#include "SupportDefs.h"

struct rgb_color {
  uint8 red, green, blue, alpha;
  constexpr bool operator==(const rgb_color& o) const {
    return red == o.red && green == o.green && blue == o.blue && alpha == o.alpha;
  }
  constexpr bool operator!=(const rgb_color& o) const { return !(*this == o); }
};

constexpr rgb_color make_color(uint8 r, uint8 g, uint8 b, uint8 a = 255) { return {r, g, b, a}; }

// A view whose colour is this is never erased before its Draw.
constexpr rgb_color B_TRANSPARENT_COLOR = {0x77, 0x74, 0x77, 0x00};
constexpr rgb_color B_TRANSPARENT_32_BIT = B_TRANSPARENT_COLOR;

enum color_space : uint32 {
  B_NO_COLOR_SPACE = 0,
  B_RGB32 = 0x0008,   // bytes in memory: blue, green, red, ignored
  B_RGBA32 = 0x2008,  // blue, green, red, alpha
  B_CMAP8 = 0x0004,   // one byte per pixel, colour-mapped
  B_GRAY8 = 0x0002,
};

// Resizing modes.
enum : uint32 {
  B_FOLLOW_NONE = 0,
  B_FOLLOW_LEFT = 0x0001,
  B_FOLLOW_RIGHT = 0x0002,
  B_FOLLOW_LEFT_RIGHT = 0x0003,
  B_FOLLOW_H_CENTER = 0x0004,
  B_FOLLOW_TOP = 0x0010,
  B_FOLLOW_BOTTOM = 0x0020,
  B_FOLLOW_TOP_BOTTOM = 0x0030,
  B_FOLLOW_V_CENTER = 0x0040,
  B_FOLLOW_ALL_SIDES = B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP_BOTTOM,
  B_FOLLOW_ALL = B_FOLLOW_ALL_SIDES,
};

// View flags.
enum : uint32 {
  B_WILL_DRAW = 0x20000000,
  B_PULSE_NEEDED = 0x10000000,
  B_NAVIGABLE_JUMP = 0x08000000,
  B_FRAME_EVENTS = 0x04000000,
  B_NAVIGABLE = 0x02000000,
  B_SUBPIXEL_PRECISE = 0x01000000,
  B_FULL_UPDATE_ON_RESIZE = 0x80000000,
};

// Mouse buttons as GetMouse reports them.
enum : uint32 {
  B_PRIMARY_MOUSE_BUTTON = 0x01,
  B_SECONDARY_MOUSE_BUTTON = 0x02,
  B_TERTIARY_MOUSE_BUTTON = 0x04,
};

// MouseMoved transit.
enum : uint32 { B_ENTERED_VIEW = 0, B_INSIDE_VIEW, B_EXITED_VIEW, B_OUTSIDE_VIEW };

enum : uint32 { B_CURRENT_WORKSPACE = 0, B_ALL_WORKSPACES = 0xffffffff };

// Fill patterns; the views here draw only solid ones.
struct pattern {
  uint8 data[8];
  constexpr bool operator==(const pattern& o) const {
    for (int i = 0; i < 8; ++i)
      if (data[i] != o.data[i]) return false;
    return true;
  }
};
constexpr pattern B_SOLID_HIGH = {{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}};
constexpr pattern B_SOLID_LOW = {{0, 0, 0, 0, 0, 0, 0, 0}};
constexpr pattern B_MIXED_COLORS = {{0xaa, 0x55, 0xaa, 0x55, 0xaa, 0x55, 0xaa, 0x55}};
