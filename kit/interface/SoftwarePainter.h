// SoftwarePainter: rasterises into a B_RGB32 bitmap whose pixel (0, 0) is the window's
// (0, 0). Lines are drawn pixel by pixel with both end points, rectangles with their
// inclusive edges, bitmaps by nearest neighbour; text is drawn as one box per non-blank
// glyph (its advance wide less one pixel, from ascent to baseline), enough for
// checking where text lands.
#pragma once

#include "Painter.h"

class BWindow;

class SoftwarePainter : public Painter {
 public:
  explicit SoftwarePainter(BBitmap* target);

  void SetClip(BRect clip) override;
  void StrokeLine(BPoint from, BPoint to, rgb_color color) override;
  void FillRect(BRect rect, rgb_color color) override;
  void StrokeRect(BRect rect, rgb_color color) override;
  void DrawString(const char* text, int32 length, BPoint baseline, const BFont& font,
                  rgb_color color) override;
  void DrawBitmap(const BBitmap& bitmap, BRect source, BRect destination) override;

  void Plot(int32 x, int32 y, rgb_color color);

 private:
  BBitmap* target_;
  int32 width_, height_;
  int32 clipLeft_, clipTop_, clipRight_, clipBottom_;
};

// Window thread. Draws the whole window (every view, controls as simple boxes) into a
// new B_RGB32 bitmap the size of its bounds; the caller owns it.
BBitmap* RenderWindowToBitmap(BWindow* window);

// Reads one pixel of a B_RGB32 bitmap as a colour (alpha 255); out of range: black, alpha 0.
rgb_color PixelAt(const BBitmap& bitmap, int32 x, int32 y);
