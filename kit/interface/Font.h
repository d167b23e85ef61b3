// BFont: family, face and size, measured through a metrics provider. Headless the
// provider is a deterministic approximation; the window host installs real metrics
// (from the display's fonts) when it starts, so layouts computed from measured
// widths are right on screen.
#pragma once

#include <string>

#include "SupportDefs.h"

struct font_height {
  float ascent = 0, descent = 0, leading = 0;
};

// Faces.
enum : uint16 {
  B_ITALIC_FACE = 0x0001,
  B_UNDERSCORE_FACE = 0x0002,
  B_NEGATIVE_FACE = 0x0004,
  B_OUTLINED_FACE = 0x0008,
  B_STRIKEOUT_FACE = 0x0010,
  B_BOLD_FACE = 0x0020,
  B_REGULAR_FACE = 0x0040,
};

// Which properties SetFont copies.
enum : uint32 {
  B_FONT_FAMILY_AND_STYLE = 0x0001,
  B_FONT_SIZE = 0x0002,
  B_FONT_SHEAR = 0x0004,
  B_FONT_ROTATION = 0x0008,
  B_FONT_SPACING = 0x0010,
  B_FONT_ENCODING = 0x0020,
  B_FONT_FACE = 0x0040,
  B_FONT_FLAGS = 0x0080,
  B_FONT_ALL = 0x00ff,
};

class BFont;

// Measures text. Implementations must be deterministic for a given font.
class FontMetrics {
 public:
  virtual ~FontMetrics() = default;
  virtual float StringWidth(const BFont& font, const char* text, int32 length) const = 0;
  virtual font_height Height(const BFont& font) const = 0;
};

class BFont {
 public:
  BFont();  // a copy of be_plain_font
  BFont(const BFont*);
  BFont(const BFont&) = default;
  BFont& operator=(const BFont&) = default;

  void SetFamilyAndStyle(const char* family, const char* style);
  void SetFamily(const char* family) { family_ = family ? family : ""; }
  const char* Family() const { return family_.c_str(); }
  void SetFace(uint16 face) { face_ = face; }
  uint16 Face() const { return face_; }
  void SetSize(float size) { size_ = size; }
  float Size() const { return size_; }

  float StringWidth(const char* text) const;
  float StringWidth(const char* text, int32 length) const;
  void GetHeight(font_height* height) const;

  bool operator==(const BFont& o) const {
    return family_ == o.family_ && face_ == o.face_ && size_ == o.size_;
  }
  bool operator!=(const BFont& o) const { return !(*this == o); }

  // Window thread, before windows are built: the host installs its metrics here.
  // nullptr restores the headless approximation. The provider must outlive its use.
  static void SetMetrics(const FontMetrics* metrics);
  static const FontMetrics& Metrics();

 private:
  friend struct FontInit;
  BFont(const char* family, uint16 face, float size) : family_(family), face_(face), size_(size) {}
  std::string family_;
  uint16 face_ = B_REGULAR_FACE;
  float size_ = 12;
};

// The system fonts: Helvetica 12 plain and bold, Courier 12.
extern const BFont* be_plain_font;
extern const BFont* be_bold_font;
extern const BFont* be_fixed_font;

// The headless approximation: every glyph advances 0.6 * size (monospaced glyphs the
// same), ascent ceil(0.75 * size), descent ceil(0.25 * size), no leading.
class ApproximateFontMetrics : public FontMetrics {
 public:
  float StringWidth(const BFont& font, const char* text, int32 length) const override;
  font_height Height(const BFont& font) const override;
};
