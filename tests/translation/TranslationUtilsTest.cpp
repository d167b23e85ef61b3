/*
 * Loads bitmaps by name or path through BTranslationUtils::GetBitmap and compares them with the
 * image files on disk. The fixture points the application directory at the source tree's resources
 * before each test and resets it afterwards, as that setting is shared by the whole process. One
 * test checks size and pixels against ImageMagick where it is installed; the other builds its own
 * directory to show the search order and the misses.
 */
#include <gtest/gtest.h>

#include <memory>

#include "AppDirectory.h"
#include "File.h"
#include "Magick.h"
#include "TempDir.h"
#include "TranslationUtils.h"

static const std::string kImages = std::string(KVO_SOURCE_DIR) + "/resources/images";

// The shipped logos, found by name in the images/ folder of the application directory.
class GetBitmapTest : public ::testing::Test {
 protected:
  void SetUp() override { set_app_directory((std::string(KVO_SOURCE_DIR) + "/resources").c_str()); }
  // LookupOrderAndMisses leaves the setting on a TempDir whose object is already gone here, so it
  // must not reach the next test.
  void TearDown() override { set_app_directory(nullptr); }
};

TEST_F(GetBitmapTest, LoadsTheShippedLogosInTheirColours) {
  for (const char* name : {"qd.png", "qdbar.png", "kvo.png"}) {
    SCOPED_TRACE(name);
    std::unique_ptr<BBitmap> b(BTranslationUtils::GetBitmap(name));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->ColorSpace(), B_RGB32);
    EXPECT_EQ(b->Bounds().IntegerHeight() + 1, 47) << "the logo bar is 48 high";
    // Loading and height are still checked for the remaining names; the skip is reported once,
    // after the loop.
    if (!HaveMagick()) continue;
    std::string file = kImages + "/" + name;
    std::string size = MagickSize(file);
    EXPECT_EQ(size, std::to_string(b->Bounds().IntegerWidth() + 1) + " 47");
    auto pixels = MagickPixels(file);
    for (const auto& [at, want] : pixels) {
      // Rows are stepped by BytesPerRow, which may include padding, and pixels by 4 bytes: (2, 3)
      // is at 3 * BytesPerRow + 8.
      const uint8* p = static_cast<const uint8*>(b->Bits()) + at.second * b->BytesPerRow() + 4 * at.first;
      ASSERT_EQ(p[0], want.b) << at.first << "," << at.second << ": B_RGB32 is blue first";
      ASSERT_EQ(p[1], want.g);
      ASSERT_EQ(p[2], want.r);
    }
  }
  if (!HaveMagick()) GTEST_SKIP() << "sizes and colours not checked: ImageMagick is not installed";
}

TEST_F(GetBitmapTest, LookupOrderAndMisses) {
  TempDir app;
  std::filesystem::create_directory(app / "images");
  // Two different pictures share the name pic.png, so the width tells which was found: 4 for the
  // one in images/, 70 for the one beside it.
  std::filesystem::copy_file(kImages + "/qdbar.png", app / "images/pic.png");
  std::filesystem::copy_file(kImages + "/qd.png", app / "pic.png");
  std::filesystem::copy_file(kImages + "/kvo.png", app / "only-here.png");
  app.Write("images/broken.png", "\x89PNG but nothing else");
  set_app_directory(app.Path().c_str());

  std::unique_ptr<BBitmap> fromImages(BTranslationUtils::GetBitmap("pic.png"));
  ASSERT_NE(fromImages, nullptr);
  EXPECT_EQ(fromImages->Bounds().IntegerWidth() + 1, 4) << "images/ is looked in first";
  std::unique_ptr<BBitmap> fromApp(BTranslationUtils::GetBitmap("only-here.png"));
  EXPECT_NE(fromApp, nullptr);
  std::unique_ptr<BBitmap> byPath(BTranslationUtils::GetBitmap((app / "pic.png").c_str()));
  ASSERT_NE(byPath, nullptr);
  EXPECT_EQ(byPath->Bounds().IntegerWidth() + 1, 70);

  // A missing file, undecodable data, an empty name and a null name all give null, so that is the
  // one result a caller has to test for.
  EXPECT_EQ(BTranslationUtils::GetBitmap("missing.png"), nullptr);
  EXPECT_EQ(BTranslationUtils::GetBitmap("broken.png"), nullptr);
  EXPECT_EQ(BTranslationUtils::GetBitmap(""), nullptr);
  EXPECT_EQ(BTranslationUtils::GetBitmap(static_cast<const char*>(nullptr)), nullptr);
}
