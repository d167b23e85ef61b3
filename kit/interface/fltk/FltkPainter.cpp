/*
 * Maps the Painter's float coordinates to integer pixel calls on FLTK's current drawing surface.
 * Rectangles include their right and bottom edges, hence the + 1 in the sizes. Colour and font are
 * set anew by each call that uses them, so the only state kept between calls is whether a clip is
 * pushed. The metrics pick their font the same way DrawString does, so measured and drawn text
 * agree.
 */
#include "FltkPainter.h"

#include <FL/Enumerations.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

static int Round(float v) { return int(std::floor(v + 0.5f)); }

// Matches by substring, with Courier and Mono tested first. The bold and italic offsets add up, so
// a face can have both.
int FltkFontFor(const BFont& font) {
  int base = FL_HELVETICA;
  if (std::strstr(font.Family(), "Courier") || std::strstr(font.Family(), "Mono")) base = FL_COURIER;
  else if (std::strstr(font.Family(), "Times") || std::strstr(font.Family(), "Serif")) base = FL_TIMES;
  if (font.Face() & B_BOLD_FACE) base += FL_BOLD;
  if (font.Face() & B_ITALIC_FACE) base += FL_ITALIC;
  return base;
}

static void UseFont(const BFont& font) { fl_font(FltkFontFor(font), std::max(1, Round(font.Size()))); }

static void UseColor(rgb_color c) { fl_color(c.red, c.green, c.blue); }

// FLTK's clip stack outlives the painter, so a clip still pushed must be popped here.
FltkPainter::~FltkPainter() {
  if (clipped_) fl_pop_clip();
}

// Replaces the previous clip instead of nesting in it, so at most one entry is on the stack. An
// invalid rectangle pushes an empty clip, which hides all later drawing.
void FltkPainter::SetClip(BRect clip) {
  if (clipped_) fl_pop_clip();
  clipped_ = true;
  if (!clip.IsValid()) {
    fl_push_clip(0, 0, 0, 0);
    return;
  }
  // Rounds inward: 10.2 to 20.7 keeps pixels 11 to 20, a width of 10. A span holding no whole
  // coordinate gives 0.
  int l = int(std::ceil(clip.left)), t = int(std::ceil(clip.top));
  int r = int(std::floor(clip.right)), b = int(std::floor(clip.bottom));
  fl_push_clip(l, t, std::max(0, r - l + 1), std::max(0, b - t + 1));
}

void FltkPainter::StrokeLine(BPoint from, BPoint to, rgb_color color) {
  UseColor(color);
  int x0 = Round(from.x), y0 = Round(from.y), x1 = Round(to.x), y1 = Round(to.y);
  if (x0 == x1 && y0 == y1) {
    fl_point(x0, y0);
    return;
  }
  fl_line(x0, y0, x1, y1);
  fl_point(x1, y1);  // X leaves the last pixel of a thin line out
}

void FltkPainter::FillRect(BRect r, rgb_color color) {
  if (!r.IsValid()) return;
  UseColor(color);
  int l = Round(r.left), t = Round(r.top);
  fl_rectf(l, t, Round(r.right) - l + 1, Round(r.bottom) - t + 1);
}

void FltkPainter::StrokeRect(BRect r, rgb_color color) {
  if (!r.IsValid()) return;
  UseColor(color);
  int l = Round(r.left), t = Round(r.top);
  fl_rect(l, t, Round(r.right) - l + 1, Round(r.bottom) - t + 1);
}

void FltkPainter::DrawString(const char* text, int32 length, BPoint baseline, const BFont& font,
                             rgb_color color) {
  if (!text || length <= 0) return;
  UseFont(font);
  UseColor(color);
  fl_draw(text, int(length), Round(baseline.x), Round(baseline.y));
}

// Scales by nearest pixel into a packed RGB buffer. Pixels whose source falls outside the bitmap
// stay black.
void FltkPainter::DrawBitmap(const BBitmap& bitmap, BRect source, BRect destination) {
  if (!bitmap.IsValid() || !source.IsValid() || !destination.IsValid()) return;
  if (bitmap.ColorSpace() != B_RGB32 && bitmap.ColorSpace() != B_RGBA32) return;
  int dl = Round(destination.left), dt = Round(destination.top);
  int dw = Round(destination.right) - dl + 1, dh = Round(destination.bottom) - dt + 1;
  // Only the part that is not clipped away is converted.
  int X, Y, W, H;
  fl_clip_box(dl, dt, dw, dh, X, Y, W, H);
  if (W <= 0 || H <= 0) return;
  int bw = bitmap.Bounds().IntegerWidth() + 1, bh = bitmap.Bounds().IntegerHeight() + 1;
  // Sampling at pixel centres, a source 4 wide drawn 8 wide takes column 2 for destination pixel
  // 5, as 5.5 * 4 / 8 is 2.75. Offsets count from the unclipped edge, so clipping does not shift
  // the image.
  float sw = source.Width() + 1, sh = source.Height() + 1;
  const uint8* bits = static_cast<const uint8*>(bitmap.Bits());
  int32 bpr = bitmap.BytesPerRow();
  std::vector<uchar> rgb(size_t(W) * size_t(H) * 3, 0);
  std::vector<int> columns(static_cast<size_t>(W));
  for (int x = 0; x < W; ++x)
    columns[size_t(x)] = int(std::floor(source.left + (float(X + x - dl) + 0.5f) * sw / float(dw)));
  for (int y = 0; y < H; ++y) {
    int sy = int(std::floor(source.top + (float(Y + y - dt) + 0.5f) * sh / float(dh)));
    if (sy < 0 || sy >= bh) continue;
    const uint8* row = bits + size_t(sy) * size_t(bpr);
    uchar* out = rgb.data() + size_t(y) * size_t(W) * 3;
    for (int x = 0; x < W; ++x, out += 3) {
      int sx = columns[size_t(x)];
      if (sx < 0 || sx >= bw) continue;
      const uint8* p = row + size_t(sx) * 4;
      // The bitmap stores blue first and FLTK wants red first; the fourth byte is ignored.
      out[0] = p[2];
      out[1] = p[1];
      out[2] = p[0];
    }
  }
  fl_draw_image(rgb.data(), X, Y, W, H, 3, 0);
}

float FltkFontMetrics::StringWidth(const BFont& font, const char* text, int32 length) const {
  UseFont(font);
  return float(fl_width(text, int(length)));
}

font_height FltkFontMetrics::Height(const BFont& font) const {
  UseFont(font);
  font_height h;
  h.descent = float(fl_descent());
  // Derived from the line height, so ascent and descent add up to exactly fl_height().
  h.ascent = float(fl_height()) - h.descent;
  h.leading = 0;
  return h;
}
