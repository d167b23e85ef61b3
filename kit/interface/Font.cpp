/*
 * Supplies the system fonts and sends all text measuring through one replaceable metrics provider.
 * BFont checks the arguments, then passes itself to the provider current at that moment, so the
 * same font can measure differently after SetMetrics.
 */
#include "Font.h"

#include <atomic>
#include <cmath>
#include <cstring>

namespace {
ApproximateFontMetrics gApproximate;
// Never null: it starts at the approximation, and SetMetrics puts that back when given nullptr.
std::atomic<const FontMetrics*> gMetrics{&gApproximate};
}  // namespace

// Function-local statics are built on first use, so a BFont constructed during another file's
// static initialisation still finds its defaults, even before the be_ pointers below are set.
struct FontInit {
  static const BFont& Plain() {
    static const BFont f("Helvetica", B_REGULAR_FACE, 12);
    return f;
  }
  static const BFont& Bold() {
    static const BFont f("Helvetica", B_BOLD_FACE, 12);
    return f;
  }
  static const BFont& Fixed() {
    static const BFont f("Courier", B_REGULAR_FACE, 12);
    return f;
  }
};

const BFont* be_plain_font = &FontInit::Plain();
const BFont* be_bold_font = &FontInit::Bold();
const BFont* be_fixed_font = &FontInit::Fixed();

BFont::BFont() : BFont(FontInit::Plain()) {}
BFont::BFont(const BFont* font) : BFont(font ? *font : FontInit::Plain()) {}

// A null argument leaves that property alone. The style match is case-sensitive: "Bold Oblique"
// gives 0x22, while a style with none of these words gives B_REGULAR_FACE.
void BFont::SetFamilyAndStyle(const char* family, const char* style) {
  if (family) family_ = family;
  if (!style) return;
  uint16 face = 0;
  if (std::strstr(style, "Bold")) face |= B_BOLD_FACE;
  if (std::strstr(style, "Italic") || std::strstr(style, "Oblique")) face |= B_ITALIC_FACE;
  face_ = face ? face : uint16(B_REGULAR_FACE);
}

float BFont::StringWidth(const char* text) const {
  return text ? StringWidth(text, int32(std::strlen(text))) : 0;
}

float BFont::StringWidth(const char* text, int32 length) const {
  if (!text || length <= 0) return 0;
  return Metrics().StringWidth(*this, text, length);
}

void BFont::GetHeight(font_height* height) const {
  if (height) *height = Metrics().Height(*this);
}

void BFont::SetMetrics(const FontMetrics* metrics) {
  gMetrics.store(metrics ? metrics : &gApproximate);
}

const FontMetrics& BFont::Metrics() { return *gMetrics.load(); }

float ApproximateFontMetrics::StringWidth(const BFont& font, const char* text, int32 length) const {
  (void)text;
  // Counts bytes, not characters: 5 bytes at size 12 measure 36, and a two-byte UTF-8 character
  // counts twice.
  return float(length) * font.Size() * 0.6f;
}

font_height ApproximateFontMetrics::Height(const BFont& font) const {
  font_height h;
  h.ascent = std::ceil(font.Size() * 0.75f);
  h.descent = std::ceil(font.Size() * 0.25f);
  h.leading = 0;
  return h;
}
