/*
 * A pair of float coordinates with component-wise addition and subtraction; equality is exact,
 * with no tolerance for rounding, so computed points may differ by a hair.
 */
#pragma once

struct BPoint {
  float x = 0, y = 0;
  constexpr BPoint() = default;
  constexpr BPoint(float x, float y) : x(x), y(y) {}
  void Set(float nx, float ny) { x = nx; y = ny; }
  constexpr BPoint operator+(const BPoint& o) const { return {x + o.x, y + o.y}; }
  constexpr BPoint operator-(const BPoint& o) const { return {x - o.x, y - o.y}; }
  constexpr bool operator==(const BPoint& o) const { return x == o.x && y == o.y; }
  constexpr bool operator!=(const BPoint& o) const { return !(*this == o); }
};
