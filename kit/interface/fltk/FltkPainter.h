// FltkPainter: the Painter of a window being drawn by FLTK (inside Fl_Window::draw),
// and the font metrics of the display's fonts. Window thread only.
#pragma once

#include "Font.h"
#include "Painter.h"

// The FLTK font for a BFont: Helvetica, Courier or Times by family, bold and italic by face.
int FltkFontFor(const BFont& font);

class FltkPainter : public Painter {
 public:
  FltkPainter() = default;
  ~FltkPainter() override;

  void SetClip(BRect clip) override;
  void StrokeLine(BPoint from, BPoint to, rgb_color color) override;
  void FillRect(BRect rect, rgb_color color) override;
  void StrokeRect(BRect rect, rgb_color color) override;
  void DrawString(const char* text, int32 length, BPoint baseline, const BFont& font,
                  rgb_color color) override;
  void DrawBitmap(const BBitmap& bitmap, BRect source, BRect destination) override;

 private:
  bool clipped_ = false;
};

// Needs the display open. Window thread only.
class FltkFontMetrics : public FontMetrics {
 public:
  float StringWidth(const BFont& font, const char* text, int32 length) const override;
  font_height Height(const BFont& font) const override;
};
