/*
 * Turns drawing calls into pixels of a bitmap. Lines, rectangles, text boxes and scaled bitmaps
 * all end in Plot, which alone checks the clip and writes memory. The clip never reaches past the
 * bitmap, so that one check also keeps writes in bounds. RenderWindowToBitmap runs a window's
 * views through a painter, and PixelAt reads the result back.
 */
#include "SoftwarePainter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Window.h"

// Halves go up, also below zero: 2.5 gives 3 and -2.5 gives -2.
static int32 Round(float v) { return int32(std::floor(v + 0.5f)); }

SoftwarePainter::SoftwarePainter(BBitmap* target) : target_(target) {
  bool ok = target && target->IsValid() && target->ColorSpace() == B_RGB32;
  // An unusable target gets size 0, which leaves every clip empty, so Plot returns before touching
  // target_. Bounds of 0 to 99 give 100 pixels.
  width_ = ok ? target->Bounds().IntegerWidth() + 1 : 0;
  height_ = ok ? target->Bounds().IntegerHeight() + 1 : 0;
  SetClip(BRect(0, 0, float(width_ - 1), float(height_ - 1)));
}

void SoftwarePainter::SetClip(BRect clip) {
  if (!clip.IsValid()) {
    clipLeft_ = clipTop_ = 0;
    // Right below left makes an empty clip, so nothing is drawn until the next SetClip.
    clipRight_ = clipBottom_ = -1;
    return;
  }
  // Rounds inwards, so only whole pixels inside the clip count: 1.5 to 8.5 becomes 2 to 8.
  clipLeft_ = std::max<int32>(0, int32(std::ceil(clip.left)));
  clipTop_ = std::max<int32>(0, int32(std::ceil(clip.top)));
  clipRight_ = std::min<int32>(width_ - 1, int32(std::floor(clip.right)));
  clipBottom_ = std::min<int32>(height_ - 1, int32(std::floor(clip.bottom)));
}

void SoftwarePainter::Plot(int32 x, int32 y, rgb_color c) {
  if (x < clipLeft_ || x > clipRight_ || y < clipTop_ || y > clipBottom_) return;
  // Rows are stepped by BytesPerRow, so padding at a row's end does no harm. Bytes go blue, green,
  // red, and the colour's own alpha is ignored.
  uint8* p = static_cast<uint8*>(target_->Bits()) + size_t(y) * target_->BytesPerRow() + size_t(x) * 4;
  p[0] = c.blue;
  p[1] = c.green;
  p[2] = c.red;
  p[3] = 255;
}

void SoftwarePainter::StrokeLine(BPoint from, BPoint to, rgb_color color) {
  int32 x0 = Round(from.x), y0 = Round(from.y), x1 = Round(to.x), y1 = Round(to.y);
  // Bresenham's algorithm with dy kept negative, so one error term serves all directions. From (0,
  // 0) to (2, 1) it plots (0, 0), (1, 1) and (2, 1).
  int32 dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
  int32 sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  int32 err = dx + dy;
  for (;;) {
    Plot(x0, y0, color);
    // Tested after plotting, so the end point is drawn and a line of length zero gives one pixel.
    if (x0 == x1 && y0 == y1) break;
    int32 e2 = 2 * err;
    if (e2 >= dy) { err += dy; x0 += sx; }
    if (e2 <= dx) { err += dx; y0 += sy; }
  }
}

void SoftwarePainter::FillRect(BRect r, rgb_color color) {
  if (!r.IsValid()) return;
  // Cutting to the clip first keeps a huge rectangle from looping over hidden pixels; with no
  // overlap the loops do not run.
  int32 l = std::max(clipLeft_, Round(r.left)), t = std::max(clipTop_, Round(r.top));
  int32 rr = std::min(clipRight_, Round(r.right)), b = std::min(clipBottom_, Round(r.bottom));
  for (int32 y = t; y <= b; ++y)
    for (int32 x = l; x <= rr; ++x) Plot(x, y, color);
}

void SoftwarePainter::StrokeRect(BRect r, rgb_color color) {
  if (!r.IsValid()) return;
  StrokeLine(r.LeftTop(), r.RightTop(), color);
  StrokeLine(r.RightTop(), r.RightBottom(), color);
  StrokeLine(r.RightBottom(), r.LeftBottom(), color);
  StrokeLine(r.LeftBottom(), r.LeftTop(), color);
}

void SoftwarePainter::DrawString(const char* text, int32 length, BPoint baseline, const BFont& font,
                                 rgb_color color) {
  font_height h;
  font.GetHeight(&h);
  float x = baseline.x;
  for (int32 i = 0; i < length; ++i) {
    float advance = font.StringWidth(text + i, 1);
    // An advance below 2 would put the box's right edge left of x. With x 10 and advance 7 the box
    // covers 10 to 15, leaving one blank pixel before the next glyph.
    if (text[i] != ' ' && advance >= 2)
      FillRect(BRect(x, baseline.y - h.ascent + 1, x + advance - 2, baseline.y), color);
    x += advance;
  }
}

void SoftwarePainter::DrawBitmap(const BBitmap& bitmap, BRect source, BRect destination) {
  if (!bitmap.IsValid() || !source.IsValid() || !destination.IsValid()) return;
  color_space space = bitmap.ColorSpace();
  if (space != B_RGB32 && space != B_RGBA32) return;
  int32 bw = bitmap.Bounds().IntegerWidth() + 1, bh = bitmap.Bounds().IntegerHeight() + 1;
  int32 dl = Round(destination.left), dt = Round(destination.top);
  int32 dr = Round(destination.right), db = Round(destination.bottom);
  float sw = source.Width() + 1, sh = source.Height() + 1;
  // Taken from the rounded edges, so the scale matches the pixels the loops visit.
  float dw = float(dr - dl + 1), dh = float(db - dt + 1);
  const uint8* bits = static_cast<const uint8*>(bitmap.Bits());
  for (int32 y = std::max(dt, clipTop_); y <= std::min(db, clipBottom_); ++y) {
    // Samples at the pixel's centre: two source rows stretched over four give rows 0, 0, 1, 1.
    int32 sy = int32(std::floor(source.top + (float(y - dt) + 0.5f) * sh / dh));
    // A source reaching outside the bitmap leaves those destination pixels as they were.
    if (sy < 0 || sy >= bh) continue;
    for (int32 x = std::max(dl, clipLeft_); x <= std::min(dr, clipRight_); ++x) {
      int32 sx = int32(std::floor(source.left + (float(x - dl) + 0.5f) * sw / dw));
      if (sx < 0 || sx >= bw) continue;
      const uint8* s = bits + size_t(sy) * bitmap.BytesPerRow() + size_t(sx) * 4;
      // The fourth source byte is not read, so pixels are copied without blending.
      Plot(x, y, make_color(s[2], s[1], s[0]));
    }
  }
}

BBitmap* RenderWindowToBitmap(BWindow* window) {
  if (!window) return nullptr;
  BBitmap* bitmap = new BBitmap(window->Bounds(), B_RGB32);
  SoftwarePainter painter(bitmap);
  window->DrawViews(&painter, window->Bounds(), false);
  return bitmap;
}

rgb_color PixelAt(const BBitmap& bitmap, int32 x, int32 y) {
  // IntegerWidth() is the last valid column, not the count, hence the test with > and not >=.
  if (!bitmap.IsValid() || bitmap.ColorSpace() != B_RGB32 || x < 0 || y < 0 ||
      x > bitmap.Bounds().IntegerWidth() || y > bitmap.Bounds().IntegerHeight())
    return make_color(0, 0, 0, 0);
  const uint8* p = static_cast<const uint8*>(bitmap.Bits()) + size_t(y) * bitmap.BytesPerRow() + size_t(x) * 4;
  return make_color(p[2], p[1], p[0]);
}
