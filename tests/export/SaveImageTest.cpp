// Writing the terrain as an image file: what lands in the file, read back by our own
// decoder and by ImageMagick, and the alerts of the paths that write nothing.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <vector>

#include "AlertCapture.h"
#include "ExportFixture.h"
#include "Magick.h"
#include "TempDir.h"
#include "TranslatorRoster.h"

namespace {

// The view stays outside any window, and the tests call SaveImage directly with a finished
// message. The alert capture lives as long as each test, so alerts are recorded and answered
// without a display.
class SaveImageTest : public testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so no test writes to an empty path.
  void SetUp() override { ASSERT_FALSE(dir_.Path().empty()); }
  TempDir dir_;
  std::unique_ptr<R2RFView> view_{DefaultView()};
  AlertCapture alerts_;
};

}  // namespace

TEST_F(SaveImageTest, Size300IsTheViewsTerrainPixelForPixel) {
  view_->SetFunction(dummyfunction);
  BMessage m = SaveMessage(kPngTranslator, B_PNG_FORMAT, 300, dir_.Path(), "terrain.png");
  view_->SaveImage(&m);
  EXPECT_EQ(alerts_.Count(), 0u);

  auto decoded = Decode(dir_ / "terrain.png");
  ASSERT_TRUE(decoded);
  const BBitmap* terrain = view_->TerrainBitmap();
  ASSERT_EQ(Width(decoded.get()), 301);
  ASSERT_EQ(Height(decoded.get()), 301);
  // Differences are counted and checked once, so a broken image gives one number instead of up to
  // 90601 failures.
  int mismatches = 0, coloured = 0;
  for (int y = 0; y < 301; ++y)
    for (int x = 0; x < 301; ++x) {
      Rgb8 a = PixelAt(decoded.get(), x, y), b = PixelAt(terrain, x, y);
      if (a.r != b.r || a.g != b.g || a.b != b.b) ++mismatches;
      // Counts pixels with some red or blue; green alone does not count.
      if (a.r || a.b) ++coloured;
    }
  EXPECT_EQ(mismatches, 0);
  EXPECT_GT(coloured, 301 * 301 / 2) << "a black picture would prove little";
}

TEST_F(SaveImageTest, Size600ShowsTheSameWindowAtTwiceTheResolution) {
  view_->SetFunction(Smooth);
  BMessage m = SaveMessage(kPngTranslator, B_PNG_FORMAT, 600, dir_.Path(), "big.png");
  view_->SaveImage(&m);
  EXPECT_EQ(alerts_.Count(), 0u);

  auto big = Decode(dir_ / "big.png");
  ASSERT_TRUE(big);
  ASSERT_EQ(Width(big.get()), 601);
  ASSERT_EQ(Height(big.get()), 601);
  // Pixel (2j, 2i) of the large image and pixel (j, i) of the view look at the same
  // place, up to half a fine pixel; the terrain changes little over that distance.
  const BBitmap* terrain = view_->TerrainBitmap();
  // The largest difference in a single colour channel over all the compared pixels, so one stray
  // pixel is enough to fail.
  int worst = 0;
  for (int i = 0; i < 301; ++i)
    for (int j = 0; j < 301; ++j) {
      // Doubling the index maps 0 to 0 and 300 to 600, the last pixel of the 601 pixel image, so
      // the lookup stays inside.
      Rgb8 a = PixelAt(big.get(), 2 * j, 2 * i), b = PixelAt(terrain, j, i);
      worst = std::max({worst, std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
    }
  EXPECT_LE(worst, 3);
}

TEST_F(SaveImageTest, EveryFormatIsReadByAnIndependentDecoder) {
  // Without the external tools there is no second opinion to compare with, so the test is skipped
  // rather than failed.
  if (!HaveMagick()) GTEST_SKIP() << "ImageMagick (identify, convert) is not installed";
  view_->SetFunction(Quadrants);
  struct Case {
    translator_id id;
    uint32 format;
    const char* name;
    // JPEG is lossy and may be off by 24 per channel; the other formats must return the exact
    // values.
    int tolerance;  // 0: lossless
  };
  const Case cases[] = {
      {kPngTranslator, B_PNG_FORMAT, "q.png", 0},  {kJpegTranslator, B_JPEG_FORMAT, "q.jpg", 24},
      {kBmpTranslator, B_BMP_FORMAT, "q.bmp", 0},  {kTgaTranslator, B_TGA_FORMAT, "q.tga", 0},
      {kPpmTranslator, B_PPM_FORMAT, "q.ppm", 0},  {kPpmTranslator, B_PPM_PLAIN_FORMAT, "q-plain.ppm", 0},
  };
  // Size 40: 41 pixels a side, the function origin at 20.5, so the quadrants' middles
  // are well inside their areas.
  const struct {
    // One point in each quadrant. 10 and 30 lie about ten pixels from the dividing lines at 20.5,
    // so JPEG's blurring at the edges does not reach them.
    int x, y;
    Rgb want;
  } probes[] = {{10, 10, {0, 0, 255}}, {30, 10, {255, 0, 0}}, {10, 30, {0, 0, 0}}, {30, 30, {0, 0, 127}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BMessage m = SaveMessage(c.id, c.format, 40, dir_.Path(), c.name);
    view_->SaveImage(&m);
    const std::string path = dir_ / c.name;
    EXPECT_EQ(MagickSize(path), "41 41");
    auto pixels = MagickPixels(path);
    // Stops here if the decoder returned too few pixels; the probes below rely on a complete
    // picture of 1681.
    ASSERT_EQ(pixels.size(), 41u * 41u);
    for (const auto& p : probes) {
      Rgb got = pixels[{p.x, p.y}];
      EXPECT_NEAR(got.r, p.want.r, c.tolerance) << p.x << "," << p.y;
      EXPECT_NEAR(got.g, p.want.g, c.tolerance) << p.x << "," << p.y;
      EXPECT_NEAR(got.b, p.want.b, c.tolerance) << p.x << "," << p.y;
    }
  }
  EXPECT_EQ(alerts_.Count(), 0u);
}

TEST_F(SaveImageTest, FailuresAlertAndSizesOutOfRangeWriteNothing) {
  const std::string sizeAlert = "The image size must be between 1 and 10000 pixels.";
  struct Case {
    const char* what;
    BMessage message;
    const char* alert;  // null: none
    // Whether the named path exists afterwards. It is true where the file had been created before
    // the translation failed, and for "sub", because the check also accepts a folder.
    bool fileAfter;
  };
  BMessage noName = SaveMessage(kPngTranslator, B_PNG_FORMAT, 300, dir_.Path(), "x");
  // A message that lacks its name or its translator is dropped silently, unlike a bad size, which
  // the user can correct and is told about.
  noName.RemoveName("name");
  BMessage noTranslator = SaveMessage(kPngTranslator, B_PNG_FORMAT, 300, dir_.Path(), "x");
  noTranslator.RemoveName("translator_id");
  const std::vector<Case> cases = {
      {"no name", noName, nullptr, false},
      {"no translator", noTranslator, nullptr, false},
      {"size 0", SaveMessage(kPngTranslator, B_PNG_FORMAT, 0, dir_.Path(), "zero.png"), sizeAlert.c_str(), false},
      {"negative size", SaveMessage(kPngTranslator, B_PNG_FORMAT, -3, dir_.Path(), "neg.png"), sizeAlert.c_str(),
       false},
      {"size above the limit", SaveMessage(kPngTranslator, B_PNG_FORMAT, 10001, dir_.Path(), "huge.png"),
       sizeAlert.c_str(), false},
      {"missing folder", SaveMessage(kPngTranslator, B_PNG_FORMAT, 20, dir_ / "nowhere", "a.png"),
       "Could not create file.", false},
      {"name is a folder", SaveMessage(kPngTranslator, B_PNG_FORMAT, 20, dir_.Path(), "sub"),
       "Could not create file.", true},
      {"unknown translator", SaveMessage(99, B_PNG_FORMAT, 20, dir_.Path(), "u.png"), "Could not save the image.",
       true},
      {"format the translator does not write", SaveMessage(kPngTranslator, B_JPEG_FORMAT, 20, dir_.Path(), "w.jpg"),
       "Could not save the image.", true},
  };
  // Must exist before the loop, since one case tries to save under this folder's name.
  std::filesystem::create_directory(dir_ / "sub");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The capture keeps the alerts of all earlier cases, so each case compares with the count
    // taken just before it.
    size_t before = alerts_.Count();
    // SaveImage takes a pointer to a message it may change, and the table entry is const, so it
    // works on a copy.
    BMessage m = c.message;
    view_->SaveImage(&m);
    auto got = alerts_.Alerts();
    if (!c.alert) {
      EXPECT_EQ(got.size(), before);
    } else {
      ASSERT_EQ(got.size(), before + 1);
      const AlertRecord& a = got.back();
      EXPECT_EQ(a.text, c.alert);
      EXPECT_EQ(a.title, "");
      EXPECT_EQ(a.type, B_INFO_ALERT);
      EXPECT_EQ(a.buttons, std::vector<std::string>{"OK"});
    }
    const char* name = nullptr;
    entry_ref folder;
    // The case without a name has no path to look up; the check for "x" after the loop covers it.
    if (m.FindString("name", &name) == B_OK && m.FindRef("directory", &folder) == B_OK) {
      EXPECT_EQ(std::filesystem::exists(folder.path + "/" + name), c.fileAfter);
    }
  }

  EXPECT_FALSE(std::filesystem::exists(dir_ / "x"));

  // A refused size leaves an existing file as it was.
  dir_.Write("keep.png", "previous picture");
  BMessage zero = SaveMessage(kPngTranslator, B_PNG_FORMAT, 0, dir_.Path(), "keep.png");
  // The size has to be refused before the file is opened for writing, or the old picture would
  // already be emptied.
  view_->SaveImage(&zero);
  EXPECT_EQ(dir_.Read("keep.png"), "previous picture");
}

TEST_F(SaveImageTest, ABitmapThatCannotBeHadAlertsAndLeavesTheFileAlone) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "sanitizers reserve more address space than the limit below allows";
#else
  // A child process with little address space to spare: the 10001 x 10001 bitmap
  // (400 MB) cannot be had there.
  dir_.Write("keep.png", "previous picture");
  // Output still buffered at the fork would exist in both processes and could be printed twice.
  std::fflush(nullptr);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    long pages = 0;
    // The first number in statm is the process's total size in pages; it stays 0 if it cannot be
    // read, which ends the child with status 3.
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
      if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
      std::fclose(f);
    }
    rlimit limit{};
    // What the process uses now plus 96 MiB. The bitmap needs 10001 * 10001 * 4 = 400080004 bytes,
    // so its allocation must fail, while the small ones for the message and the alert still fit.
    limit.rlim_cur = limit.rlim_max = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (96u << 20);
    // The child leaves through _exit, so it does not run the parent's exit handlers or test
    // reporting.
    if (pages == 0 || setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
    BMessage m = SaveMessage(kPngTranslator, B_PNG_FORMAT, 10000, dir_.Path(), "keep.png");
    view_->SaveImage(&m);
    auto got = alerts_.Alerts();
    bool alerted = got.size() == 1 && got[0].text == "There is not enough memory for an image of this size.";
    // The result travels as the exit status: 0 good, 1 no matching alert, 2 file changed, 3 limit
    // not set.
    _exit(alerted ? (dir_.Read("keep.png") == "previous picture" ? 0 : 2) : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // Also fails when the child was killed by a signal, for instance after an allocation failure
  // that nobody handled.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 1) << "no alert about the memory";
  EXPECT_NE(WEXITSTATUS(status), 2) << "the existing file was touched";
  EXPECT_NE(WEXITSTATUS(status), 3) << "could not limit the address space";
  // Read again in the parent, which has no memory limit.
  EXPECT_EQ(dir_.Read("keep.png"), "previous picture");
#endif
}
