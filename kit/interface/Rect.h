// BRect: edges are inclusive pixel coordinates, so Width() is right - left and a
// rectangle covers Width() + 1 pixels across.
#pragma once

#include <algorithm>
#include <cmath>

#include "Point.h"

struct BRect {
  float left = 0, top = 0, right = -1, bottom = -1;  // default: invalid (empty)

  constexpr BRect() = default;
  constexpr BRect(float l, float t, float r, float b) : left(l), top(t), right(r), bottom(b) {}
  constexpr BRect(BPoint lt, BPoint rb) : left(lt.x), top(lt.y), right(rb.x), bottom(rb.y) {}

  void Set(float l, float t, float r, float b) { left = l; top = t; right = r; bottom = b; }
  constexpr float Width() const { return right - left; }
  constexpr float Height() const { return bottom - top; }
  // Rounds up, so a width of 9.2 gives 10. For the number of pixels covered, add 1.
  int IntegerWidth() const { return int(std::ceil(right - left)); }
  int IntegerHeight() const { return int(std::ceil(bottom - top)); }
  // Equal edges are valid: such a rectangle is one pixel across.
  constexpr bool IsValid() const { return left <= right && top <= bottom; }
  constexpr BPoint LeftTop() const { return {left, top}; }
  constexpr BPoint RightBottom() const { return {right, bottom}; }
  constexpr BPoint LeftBottom() const { return {left, bottom}; }
  constexpr BPoint RightTop() const { return {right, top}; }

  constexpr bool Contains(BPoint p) const {
    return p.x >= left && p.x <= right && p.y >= top && p.y <= bottom;
  }
  // Edges are inclusive, so 0 to 9 and 9 to 20 intersect, while 0 to 9 and 10 to 20 do not.
  constexpr bool Intersects(const BRect& r) const {
    return IsValid() && r.IsValid() && left <= r.right && r.left <= right && top <= r.bottom &&
           r.top <= bottom;
  }
  // Changes the rectangle in place; positive values shrink it. Shrinking too far makes it invalid:
  // (0, 0, 3, 3) inset by 2 becomes (2, 2, 1, 1).
  BRect& InsetBy(float dx, float dy) { left += dx; top += dy; right -= dx; bottom -= dy; return *this; }
  BRect& OffsetBy(float dx, float dy) { left += dx; right += dx; top += dy; bottom += dy; return *this; }
  // Moves by the difference from the present corner, so the size is kept.
  BRect& OffsetTo(float x, float y) { return OffsetBy(x - left, y - top); }
  BRect OffsetToCopy(float x, float y) const { BRect r = *this; r.OffsetTo(x, y); return r; }
  BRect OffsetByCopy(float dx, float dy) const { BRect r = *this; r.OffsetBy(dx, dy); return r; }
  // Compares edges only and does not test either rectangle for validity.
  constexpr bool Contains(const BRect& r) const {
    return r.left >= left && r.right <= right && r.top >= top && r.bottom <= bottom;
  }
  BRect InsetByCopy(float dx, float dy) const { BRect r = *this; r.InsetBy(dx, dy); return r; }

  // Union; an invalid operand does not count.
  BRect operator|(const BRect& r) const {
    // A default rectangle can therefore start a running union without pulling in the origin.
    if (!IsValid()) return r;
    if (!r.IsValid()) return *this;
    return {std::min(left, r.left), std::min(top, r.top), std::max(right, r.right),
            std::max(bottom, r.bottom)};
  }
  // Rectangles that do not meet give an invalid result: 0 to 4 and 6 to 9 yield left 6, right 4.
  // Check IsValid() before using it.
  BRect operator&(const BRect& r) const {
    return {std::max(left, r.left), std::max(top, r.top), std::min(right, r.right),
            std::min(bottom, r.bottom)};
  }
  constexpr bool operator==(const BRect& r) const {
    return left == r.left && top == r.top && right == r.right && bottom == r.bottom;
  }
  constexpr bool operator!=(const BRect& r) const { return !(*this == r); }
};
