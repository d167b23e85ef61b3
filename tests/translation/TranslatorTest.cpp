/*
 * Runs pictures through the translator roster and checks what comes out. Bitmaps built in memory
 * are wrapped in a BBitmapStream, translated into a file or a BMallocIO, and then compared with
 * ImageMagick's reading, with exact bytes or with another translation. Further tests cover the
 * list of formats, the status codes for bad requests, and the JPEG and PNG settings. The default
 * roster is shared by these tests, so a test that changes its settings has to put them back.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "BitmapStream.h"
#include "File.h"
#include "Magick.h"
#include "SystemPalette.h"
#include "TempDir.h"
#include "TranslatorRoster.h"

namespace {

// The size gives three columns and two rows of 8 x 8 blocks, so x / 8 stays within 0..2 for every
// x below kW.
constexpr int kW = 24, kH = 16;

// Three bands of pure red, green, blue above three mixed colours, so a swapped
// channel or a flipped image shows.
Rgb Expected(int x, int y) {
  static const Rgb top[3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
  static const Rgb bottom[3] = {{200, 100, 30}, {30, 200, 100}, {100, 30, 200}};
  // For example (17, 9) is in the lower half and column 2, which gives {100, 30, 200}.
  return (y < kH / 2 ? top : bottom)[x / 8];
}

// The result is allocated with new. The tests here hand it to a BBitmapStream and delete it
// themselves only after DetachBitmap.
BBitmap* MakeBands() {
  // BRect edges are inclusive, so a width of 24 needs a right edge of 23.
  auto* b = new BBitmap(BRect(0, 0, kW - 1, kH - 1), B_RGB32);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      // The row step comes from the bitmap, as its rows may be longer than kW * 4 bytes.
      uint8* p = static_cast<uint8*>(b->Bits()) + y * b->BytesPerRow() + 4 * x;
      Rgb c = Expected(x, y);
      p[0] = uint8(c.b), p[1] = uint8(c.g), p[2] = uint8(c.r), p[3] = 255;
    }
  return b;
}

struct FormatCase {
  translator_id id;
  uint32 type;
  const char* extension;
  int tolerance;  // 0: lossless
};

// The PPM translator appears twice because it writes a binary and a plain text form under the same
// extension.
const FormatCase kFormats[] = {
    {kPngTranslator, B_PNG_FORMAT, "png", 0},  {kJpegTranslator, B_JPEG_FORMAT, "jpg", 40},
    {kBmpTranslator, B_BMP_FORMAT, "bmp", 0},  {kTgaTranslator, B_TGA_FORMAT, "tga", 0},
    {kPpmTranslator, B_PPM_FORMAT, "ppm", 0},  {kPpmTranslator, B_PPM_PLAIN_FORMAT, "ppm", 0},
};

// The status goes out through the pointer, and callers check it before relying on the bytes. If
// nothing was written the vector is empty.
std::vector<uint8> Translated(BPositionIO* source, translator_id id, uint32 type, status_t* status) {
  BMallocIO out;
  *status = BTranslatorRoster::Default()->Translate(id, source, nullptr, &out, type);
  const uint8* p = static_cast<const uint8*>(out.Buffer());
  return std::vector<uint8>(p, p + out.BufferLength());
}

}  // namespace

TEST(TranslatorTest, EveryFormatWritesTheRightPictureForAnIndependentDecoder) {
  if (!HaveMagick()) GTEST_SKIP() << "ImageMagick (identify, convert) is not installed";
  TempDir dir;
  int n = 0;
  for (const FormatCase& f : kFormats) {
    // The running number keeps the two PPM cases apart, as image4.ppm and image5.ppm.
    std::string path = dir / ("image" + std::to_string(n++) + "." + f.extension);
    SCOPED_TRACE(path);
    BBitmapStream stream(MakeBands());
    BFile file(path.c_str(), B_WRITE_ONLY | B_CREATE_FILE | B_ERASE_FILE);
    ASSERT_EQ(BTranslatorRoster::Default()->Translate(f.id, &stream, nullptr, &file, f.type), B_OK);
    // The file is closed here so that ImageMagick, a separate process, finds it complete.
    file.Unset();
    EXPECT_EQ(MagickSize(path), "24 16");
    auto pixels = MagickPixels(path);
    // The lookup below uses operator[], which would silently add a black pixel for a missing
    // position. Requiring 24 * 16 = 384 entries first exposes an incomplete reading.
    ASSERT_EQ(pixels.size(), size_t(kW * kH));
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        // Lossy formats blur the band edges: look at the middle of each band only.
        if (f.tolerance && (x % 8 == 0 || x % 8 == 7 || y % 8 == 0 || y % 8 == 7)) continue;
        Rgb want = Expected(x, y), got = pixels[{x, y}];
        ASSERT_NEAR(got.r, want.r, f.tolerance) << x << "," << y;
        ASSERT_NEAR(got.g, want.g, f.tolerance) << x << "," << y;
        ASSERT_NEAR(got.b, want.b, f.tolerance) << x << "," << y;
      }
  }
}

TEST(TranslatorTest, RosterListsEachTranslatorUnderOneFileFormat) {
  BTranslatorRoster* roster = BTranslatorRoster::Default();
  translator_id* ids = nullptr;
  int32 count = 0;
  ASSERT_EQ(roster->GetAllTranslators(&ids, &count), B_OK);
  // The id array belongs to the caller and is freed with delete[]. The format arrays fetched below
  // are not freed here.
  std::unique_ptr<translator_id[]> hold(ids);
  ASSERT_EQ(count, 5);

  // What the export panel's menu shows: per translator the first bitmap-group
  // format that is not the generic bitmap itself.
  std::vector<std::pair<translator_id, uint32>> menu;
  for (int32 i = 0; i < count; ++i) {
    const translation_format* formats = nullptr;
    int32 n = 0;
    ASSERT_EQ(roster->GetOutputFormats(ids[i], &formats, &n), B_OK);
    // Two is the minimum because the generic bitmap alone would leave the translator without a
    // menu entry.
    ASSERT_GE(n, 2);
    EXPECT_EQ(formats[0].type, B_TRANSLATOR_BITMAP) << "the generic bitmap comes first";
    for (int32 k = 0; k < n; ++k) {
      EXPECT_EQ(formats[k].group, B_TRANSLATOR_BITMAP);
      EXPECT_GT(std::strlen(formats[k].name), 0u);
      EXPECT_GT(std::strlen(formats[k].MIME), 0u);
    }
    for (int32 k = 0; k < n; ++k)
      if (formats[k].group == B_TRANSLATOR_BITMAP && formats[k].type != B_TRANSLATOR_BITMAP) {
        menu.push_back({ids[i], formats[k].type});
        // Stopping at the first match keeps the plain PPM form out of the menu.
        break;
      }
  }
  const std::vector<std::pair<translator_id, uint32>> expected = {{kPngTranslator, B_PNG_FORMAT},
                                                                    {kJpegTranslator, B_JPEG_FORMAT},
                                                                    {kBmpTranslator, B_BMP_FORMAT},
                                                                    {kTgaTranslator, B_TGA_FORMAT},
                                                                    {kPpmTranslator, B_PPM_FORMAT}};
  EXPECT_EQ(menu, expected);
  const translation_format* ppm = nullptr;
  int32 n = 0;
  ASSERT_EQ(roster->GetOutputFormats(kPpmTranslator, &ppm, &n), B_OK);
  // The three are the generic bitmap and the binary and plain PPM forms.
  EXPECT_EQ(n, 3) << "PPM writes two file formats, yet is listed once above";
  const char* name = nullptr;
  ASSERT_EQ(roster->GetTranslatorInfo(kJpegTranslator, &name, nullptr, nullptr), B_OK);
  EXPECT_STREQ(name, "JPEG images");
}

TEST(TranslatorTest, StreamFormAndColourSpaces) {
  // The bitmap stream written out and read back through a plain stream encodes the
  // same as the bitmap itself.
  status_t s;
  BBitmapStream direct(MakeBands());
  std::vector<uint8> fromBitmap = Translated(&direct, kPngTranslator, B_PNG_FORMAT, &s);
  ASSERT_EQ(s, B_OK);
  BBitmapStream again(MakeBands());
  // Asked for the generic type, the BMP translator puts out a bitmap header and raw pixels, not a
  // BMP file.
  std::vector<uint8> raw = Translated(&again, kBmpTranslator, B_TRANSLATOR_BITMAP, &s);
  ASSERT_EQ(s, B_OK);
  // 32 header bytes and 16 rows of 24 * 4 = 96 bytes make 1568, so the rows carry no padding here.
  ASSERT_EQ(raw.size(), 32u + kW * 4 * kH);
  EXPECT_EQ(std::memcmp(raw.data(), "bits", 4), 0) << "header big-endian, magic first";
  BMallocIO plain;
  plain.Write(raw.data(), raw.size());
  // Writing leaves the position after the last byte, so it goes back for the header to be read
  // first.
  plain.Seek(0, SEEK_SET);
  EXPECT_EQ(Translated(&plain, kPngTranslator, B_PNG_FORMAT, &s), fromBitmap);
  EXPECT_EQ(s, B_OK);

  // A colour-mapped bitmap is written in its palette colours.
  auto* cmap = new BBitmap(BRect(0, 0, 3, 1), B_CMAP8);
  // BitsLength also covers any row padding. Index 36 * 5 = 180 has to come out as 255, 0, 0 in the
  // loop below.
  std::memset(cmap->Bits(), 36 * 5, size_t(cmap->BitsLength()));  // red in the cube
  BBitmapStream mapped(cmap);
  std::vector<uint8> ppm = Translated(&mapped, kPpmTranslator, B_PPM_FORMAT, &s);
  ASSERT_EQ(s, B_OK);
  const char header[] = "P6\n4 2\n255\n";
  // sizeof counts the terminating zero, hence the - 1: 11 header bytes and 8 pixels of 3 bytes
  // make 35. Padding copied from the source rows would break this size.
  ASSERT_EQ(ppm.size(), sizeof header - 1 + 4 * 2 * 3);
  EXPECT_EQ(std::memcmp(ppm.data(), header, sizeof header - 1), 0);
  for (size_t i = sizeof header - 1; i < ppm.size(); i += 3) {
    EXPECT_EQ(ppm[i], 255);
    EXPECT_EQ(ppm[i + 1], 0);
    EXPECT_EQ(ppm[i + 2], 0);
  }
}

TEST(TranslatorTest, Errors) {
  BTranslatorRoster* roster = BTranslatorRoster::Default();
  BMallocIO out;
  BBitmapStream stream(MakeBands());
  EXPECT_EQ(roster->Translate(99, &stream, nullptr, &out, B_PNG_FORMAT), B_BAD_VALUE);
  // The translator exists but does not write this type, which is told apart from an unknown id or
  // a null source.
  EXPECT_EQ(roster->Translate(kPngTranslator, &stream, nullptr, &out, B_JPEG_FORMAT), B_NOT_SUPPORTED);
  EXPECT_EQ(roster->Translate(kPngTranslator, nullptr, nullptr, &out, B_PNG_FORMAT), B_BAD_VALUE);
  BMallocIO notABitmap;
  // The text is 36 bytes, longer than the 32-byte bitmap header, so it is refused for its content
  // and not for being short.
  notABitmap.Write("GIF89a and more bytes than a header.", 36);
  notABitmap.Seek(0, SEEK_SET);
  EXPECT_EQ(roster->Translate(kPngTranslator, &notABitmap, nullptr, &out, B_PNG_FORMAT), B_BAD_TYPE);
  // All four failed calls above shared this output, and none of them may have written to it.
  EXPECT_EQ(out.BufferLength(), 0u);

  // A destination that refuses writes fails the translation.
  TempDir dir;
  dir.Write("ro", "");
  BFile readOnly((dir / "ro").c_str(), B_READ_ONLY);
  // Any negative status will do, since the exact code depends on how the write fails.
  EXPECT_LT(roster->Translate(kPngTranslator, &stream, nullptr, &readOnly, B_PNG_FORMAT), 0);

  // With no info the first translator that writes the type is chosen.
  EXPECT_EQ(roster->Translate(&stream, nullptr, nullptr, &out, B_TGA_FORMAT), B_OK);
  EXPECT_GT(out.BufferLength(), 0u);
  EXPECT_EQ(roster->Translate(&stream, nullptr, nullptr, &out, FourCC("GIF ")), B_NOT_SUPPORTED);

  BBitmap* back = nullptr;
  ASSERT_EQ(stream.DetachBitmap(&back), B_OK);
  // Detaching hands the bitmap over, so the test has to delete it. A second detach then fails, and
  // the emptied stream no longer counts as a bitmap source.
  std::unique_ptr<BBitmap> owned(back);
  EXPECT_EQ(back->Bounds().IntegerWidth(), kW - 1);
  EXPECT_EQ(stream.DetachBitmap(&back), B_ERROR);
  EXPECT_EQ(roster->Translate(kPngTranslator, &stream, nullptr, &out, B_PNG_FORMAT), B_BAD_TYPE);

  BView* view = nullptr;
  BRect extent(0, 0, 239, 239);
  // On failure no view is made and the extent comes back as it was passed in.
  EXPECT_EQ(roster->MakeConfigurationView(99, nullptr, &view, &extent), B_BAD_VALUE);
  EXPECT_EQ(view, nullptr);
  EXPECT_EQ(extent, BRect(0, 0, 239, 239));
}

TEST(TranslatorTest, SessionSettingsShapeTheOutput) {
  BTranslatorRoster* roster = BTranslatorRoster::Default();
  // Noise, so compression has something to work on.
  auto noisy = [] {
    auto* b = new BBitmap(BRect(0, 0, 63, 63), B_RGB32);
    uint32 seed = 1;
    for (int32 i = 0; i < b->BitsLength(); ++i) {
      // The fixed seed makes the same noise on each run, and unsigned overflow simply wraps. The
      // top byte is taken because the low bits of such a generator repeat quickly. Runs of 32
      // full-range bytes alternate with 32 bytes limited to 0..15, which leaves something to
      // compress.
      seed = seed * 1664525u + 1013904223u;
      static_cast<uint8*>(b->Bits())[i] = uint8((seed >> 24) & (i % 64 < 32 ? 0xff : 0x0f));
    }
    return b;
  };
  auto size = [&](translator_id id, uint32 type) {
    // Each measurement encodes a new but identical bitmap, so a difference in size comes from the
    // setting alone.
    BBitmapStream s(noisy());
    status_t st;
    size_t n = Translated(&s, id, type, &st).size();
    EXPECT_EQ(st, B_OK);
    return n;
  };
  // The values are kept for the restore at the end. This test uses only EXPECT checks, so a failed
  // one does not stop it before that.
  const int32 quality = roster->JpegQuality(), level = roster->PngCompressionLevel();
  EXPECT_EQ(quality, 90);
  EXPECT_EQ(level, 6);
  roster->SetJpegQuality(5);
  size_t low = size(kJpegTranslator, B_JPEG_FORMAT);
  roster->SetJpegQuality(100);
  EXPECT_GT(size(kJpegTranslator, B_JPEG_FORMAT), low * 2);
  // Level 0 stores the data uncompressed, which makes it the size that level 9 has to beat.
  roster->SetPngCompressionLevel(0);
  size_t stored = size(kPngTranslator, B_PNG_FORMAT);
  roster->SetPngCompressionLevel(9);
  EXPECT_LT(size(kPngTranslator, B_PNG_FORMAT), stored);

  // Out-of-range values are clamped, not refused: quality to 1..100 and level to 0..9, so 0 is
  // valid only for the level.
  roster->SetJpegQuality(0);
  EXPECT_EQ(roster->JpegQuality(), 1);
  roster->SetJpegQuality(1000);
  EXPECT_EQ(roster->JpegQuality(), 100);
  roster->SetPngCompressionLevel(-3);
  EXPECT_EQ(roster->PngCompressionLevel(), 0);
  roster->SetPngCompressionLevel(12);
  EXPECT_EQ(roster->PngCompressionLevel(), 9);
  roster->SetJpegQuality(quality);
  roster->SetPngCompressionLevel(level);
}
