/*
 * Checks the icons, signature and version that BAppFileInfo reports for an executable, and the
 * system palette that 8-bit icons are drawn with. The fixture lays out a temporary application
 * directory, a stub executable beside an images folder, and the tests open the stub as a BFile and
 * hand it to BAppFileInfo. Expected icon pixels come from ImageMagick reading the same PNG, so
 * they do not depend on the decoder under test. The palette test needs no fixture.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "AppFileInfo.h"
#include "Bitmap.h"
#include "File.h"
#include "SystemPalette.h"
#include "TempDir.h"

namespace fs = std::filesystem;

// Pixel (x, y) of an image file as ImageMagick reads it: "RRGGBBAA", or "" without it.
static std::string MagickPixel(const std::string& file, int x, int y) {
  // Turning alpha on makes the output eight hex digits even for an image without transparency,
  // which the caller's size check relies on.
  std::string cmd = "convert '" + file + "' -alpha on -format '%[hex:p{" + std::to_string(x) + "," +
                    std::to_string(y) + "}]' info: 2>/dev/null";
  // popen starts a shell, so it succeeds even when convert is missing; the output is then empty,
  // and so is the returned string.
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return "";
  char buf[64] = {};
  size_t n = fread(buf, 1, sizeof buf - 1, p);
  pclose(p);
  return std::string(buf, n);
}

static bool HaveMagick() { return std::system("convert -version >/dev/null 2>&1") == 0; }

// Each test gets its own directory, so one can delete or overwrite an icon without affecting the
// others.
class AppFileInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must come before the copies, since copy_file does not create parent directories.
    fs::create_directory(app / "images");
    for (const char* icon : {"kvo-icon-32.png", "kvo-icon-16.png"})
      fs::copy_file(fs::path(KVO_SOURCE_DIR) / "resources/images" / icon, app / (std::string("images/") + icon));
    // Just the four ELF magic bytes. The literal is split because E is a hex digit and would
    // otherwise be taken into the \x7f escape.
    app.Write("kvo", "\x7f" "ELF");
  }
  TempDir app;
};

TEST_F(AppFileInfoTest, IconsComeFromTheImagesBesideTheExecutable) {
  if (!HaveMagick()) GTEST_SKIP() << "ImageMagick (convert) is not installed";
  BFile exe((app / "kvo").c_str(), B_READ_ONLY);
  BAppFileInfo info(&exe);
  ASSERT_EQ(info.InitCheck(), B_OK);
  const color_map* palette = system_colors();

  for (icon_size which : {B_LARGE_ICON, B_MINI_ICON}) {
    // The enum value is the edge length in pixels, and it also selects the file name.
    int size = int(which);
    SCOPED_TRACE(size);
    std::string png = app / ("images/kvo-icon-" + std::to_string(size) + ".png");
    // BRect's right and bottom edges are inclusive, so size - 1 gives size pixels each way.
    BBitmap cmap(BRect(0, 0, size - 1, size - 1), B_CMAP8);
    BBitmap rgb(BRect(0, 0, size - 1, size - 1), B_RGB32);
    ASSERT_EQ(info.GetIcon(&cmap, which), B_OK);
    ASSERT_EQ(info.GetIcon(&rgb, which), B_OK);
    // A corner (clear in the icon), the middle, and a point on the orbit.
    for (auto [x, y] : {std::pair{0, 0}, {size / 2, size / 2}, {size / 4, size / 3}}) {
      std::string hex = MagickPixel(png, x, y);
      ASSERT_EQ(hex.size(), 8u) << hex;
      unsigned r, g, b, a;
      // Two digits per channel: FF8000FF would give 255, 128, 0, 255.
      std::sscanf(hex.c_str(), "%2x%2x%2x%2x", &r, &g, &b, &a);
      uint8 index = static_cast<const uint8*>(cmap.Bits())[y * cmap.BytesPerRow() + x];
      // Pixels less than half opaque must become the transparent index. The palette has no colour
      // to compare for them, so the remaining checks are skipped.
      if (a < 128) {
        EXPECT_EQ(index, B_TRANSPARENT_MAGIC_CMAP8) << x << "," << y;
        continue;
      }
      // The cube's levels are 51 apart, so the nearest one is at most 25.5 away, rounded up to 26.
      // The 32-bit bitmap has no such loss and is compared exactly below.
      const rgb_color& c = palette->color_list[index];
      // Within half a step of the colour cube on each channel.
      EXPECT_NEAR(c.red, int(r), 26) << x << "," << y;
      EXPECT_NEAR(c.green, int(g), 26);
      EXPECT_NEAR(c.blue, int(b), 26);
      const uint8* px = static_cast<const uint8*>(rgb.Bits()) + y * rgb.BytesPerRow() + 4 * x;
      EXPECT_EQ(px[0], b) << "B_RGB32 is blue first";
      EXPECT_EQ(px[1], g);
      EXPECT_EQ(px[2], r);
    }
  }
}

TEST_F(AppFileInfoTest, FailuresLeaveTheBitmapAlone) {
  BFile exe((app / "kvo").c_str(), B_READ_ONLY);
  BAppFileInfo info(&exe);
  BBitmap wrongSize(BRect(0, 0, 15, 15), B_CMAP8);
  // The fill value 7 is a marker: if it is still there after the call, the failure did not touch
  // the first pixel.
  std::memset(wrongSize.Bits(), 7, size_t(wrongSize.BitsLength()));
  EXPECT_EQ(info.GetIcon(&wrongSize, B_LARGE_ICON), B_BAD_VALUE);
  EXPECT_EQ(static_cast<uint8*>(wrongSize.Bits())[0], 7);
  EXPECT_EQ(info.GetIcon(nullptr, B_MINI_ICON), B_BAD_VALUE);

  fs::remove(app / "images/kvo-icon-16.png");
  BBitmap mini(BRect(0, 0, 15, 15), B_CMAP8);
  std::memset(mini.Bits(), 7, size_t(mini.BitsLength()));
  // The info object was set up while this icon still existed, so the call has to notice that the
  // file has gone since.
  EXPECT_EQ(info.GetIcon(&mini, B_MINI_ICON), B_ENTRY_NOT_FOUND);
  EXPECT_EQ(static_cast<uint8*>(mini.Bits())[0], 7);

  app.Write("images/kvo-icon-16.png", "not a picture");
  // The name exists again but holds text, which must be told apart from a missing file.
  EXPECT_EQ(info.GetIcon(&mini, B_MINI_ICON), B_BAD_TYPE);
  EXPECT_EQ(static_cast<uint8*>(mini.Bits())[0], 7);

  BAppFileInfo unset;
  // The bitmap fits the mini icon, so the error comes from the object never having been given a
  // file.
  EXPECT_EQ(unset.GetIcon(&mini, B_MINI_ICON), B_NO_INIT);
}

TEST_F(AppFileInfoTest, SignatureAndVersion) {
  BFile exe((app / "kvo").c_str(), B_READ_ONLY);
  BAppFileInfo info(&exe);
  char signature[B_MIME_TYPE_LENGTH];
  // The stub is only four bytes long, so neither the signature nor the version can come from its
  // contents.
  ASSERT_EQ(info.GetSignature(signature), B_OK);
  EXPECT_STREQ(signature, "application/x-vnd.qd-Kvo");
  version_info v;
  ASSERT_EQ(info.GetVersionInfo(&v, B_APP_VERSION_KIND), B_OK);
  EXPECT_EQ(v.major, 0u);
  EXPECT_EQ(v.middle, 2u);
  EXPECT_EQ(v.minor, 0u);
  EXPECT_EQ(v.variety, uint32(B_BETA_VERSION));
  EXPECT_STREQ(v.short_info, "Kvo sound synthesizer");
}

TEST(SystemPaletteTest, EveryColourMapsToItselfAndTheCubeIsWhereDrawingExpectsIt) {
  const color_map* m = system_colors();
  for (int i = 0; i < 255; ++i) {
    const rgb_color& c = m->color_list[i];
    uint8 j = index_for_color(c.red, c.green, c.blue);
    // Compares colours rather than indexes; the loop below shows that the 255 colours are
    // distinct, and together they mean each index maps back to itself. Index 255 is left out
    // because it is the transparent one.
    EXPECT_EQ(m->color_list[j], c) << "index " << i << " came back as " << int(j);
  }
  for (int i = 0; i < 255; ++i)
    for (int j = i + 1; j < 255; ++j) ASSERT_NE(m->color_list[i], m->color_list[j]) << i << " " << j;
  // Fits a 6x6x6 cube indexed as 36 * red + 6 * green + blue with levels 0 to 5: pure red is 180,
  // and white is 180 + 30 + 5 = 215.
  EXPECT_EQ(m->color_list[36 * 5], make_color(255, 0, 0));
  EXPECT_EQ(m->color_list[215], make_color(255, 255, 255));
  EXPECT_EQ(index_for_color(250, 3, 2), 36 * 5);
}
