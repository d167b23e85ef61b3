// Painter: where views' drawing calls end up. Coordinates are the window's, edges are
// inclusive pixels as in BRect. The window host implements it on the display; the
// SoftwarePainter rasterises into a B_RGB32 BBitmap so views can be checked headless.
#pragma once

#include "Bitmap.h"
#include "Font.h"
#include "GraphicsDefs.h"
#include "Point.h"
#include "Rect.h"

class Painter {
 public:
  virtual ~Painter() = default;
  // Everything drawn afterwards is limited to this rectangle.
  virtual void SetClip(BRect clip) = 0;
  virtual void StrokeLine(BPoint from, BPoint to, rgb_color color) = 0;
  virtual void FillRect(BRect rect, rgb_color color) = 0;
  virtual void StrokeRect(BRect rect, rgb_color color) = 0;
  // baseline: left end of the text's baseline.
  virtual void DrawString(const char* text, int32 length, BPoint baseline, const BFont& font,
                          rgb_color color) = 0;
  // source (in bitmap pixels) scaled into destination.
  virtual void DrawBitmap(const BBitmap& bitmap, BRect source, BRect destination) = 0;
};
