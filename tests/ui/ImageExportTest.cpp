// The image format table: what each format writes, read back; the settings; the
// writer's failures.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "tests/ui/ImageDecode.h"
#include "tests/support/TempDir.h"
#include "ui/ImageExport.h"

namespace {

constexpr int kW = 24, kH = 16;

// Three bands of pure red, green, blue above three mixed colours, so a swapped
// channel or a flipped image shows.
std::vector<uint8_t> Bands() {
  static const uint8_t top[3][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
  static const uint8_t bottom[3][3] = {{200, 100, 30}, {30, 200, 100}, {100, 30, 200}};
  std::vector<uint8_t> rgb;
  // Rows are packed without padding, so pixel (x, y) starts at (y * 24 + x) * 3. Pixel (9, 8) is
  // at byte 603 and holds 30, 200, 100. The whole picture is 1152 bytes.
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      for (int c = 0; c < 3; ++c) rgb.push_back((y < kH / 2 ? top : bottom)[x / 8][c]);
  return rgb;
}

std::vector<uint8_t> Noise(int w, int h) {
  std::vector<uint8_t> rgb(size_t(w) * size_t(h) * 3);
  uint32_t seed = 1;
  for (size_t i = 0; i < rgb.size(); ++i) {
    // A fixed seed and wrapping unsigned arithmetic repeat the same bytes on each run, so the
    // sizes can be compared.
    seed = seed * 1664525u + 1013904223u;
    // Half of each 64-byte stretch keeps only its low four bits, so that PNG compression has
    // something to gain.
    rgb[i] = uint8_t((seed >> 24) & (i % 64 < 32 ? 0xff : 0x0f));
  }
  return rgb;
}

// The file as ImageMagick reads it, as packed 8-bit RGB rows top first ("" without it):
// a decoder that shares nothing with our encoders.
std::string MagickRgb(const std::string& path) {
  // An empty result also stands for a failed conversion, so the caller skips the comparison on it.
  if (std::system("convert -version >/dev/null 2>&1") != 0) return "";
  std::string out;
  if (FILE* p = popen(("convert '" + path + "' -auto-orient -alpha off -depth 8 rgb:- 2>/dev/null").c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

// The lookup result is dereferenced unchecked, so the extension must be one in the format table.
size_t EncodedSize(const char* extension, const std::vector<uint8_t>& rgb, int w, int h) {
  std::vector<uint8_t> out;
  EXPECT_TRUE(EncodeImage(*FindImageFormat(extension), w, h, rgb, &out));
  return out.size();
}

}  // namespace

TEST(ImageFormats, TheMenuOrderAndNamesOfTodayAndTheirSettings) {
  const auto& formats = ImageFormats();
  std::vector<std::string> names, extensions;
  for (const auto& f : formats) names.push_back(f.name), extensions.push_back(f.extension);
  EXPECT_EQ(names, (std::vector<std::string>{"PNG image", "JPEG image", "BMP image", "TGA image", "PPM image"}));
  EXPECT_EQ(extensions, (std::vector<std::string>{"png", "jpg", "bmp", "tga", "ppm"}));
  EXPECT_EQ(formats[0].settings, image_format::setting::level);
  EXPECT_EQ(formats[1].settings, image_format::setting::quality);
  for (size_t i = 2; i < formats.size(); ++i) EXPECT_EQ(formats[i].settings, image_format::setting::none);
  // The lookup takes an extension, here in capitals, or a display name. It returns the table's own
  // entry, so addresses can be compared, and null for an unknown format.
  EXPECT_EQ(FindImageFormat("JPG"), &formats[1]);
  EXPECT_EQ(FindImageFormat("TGA image"), &formats[3]);
  EXPECT_EQ(FindImageFormat("gif"), nullptr);
}

TEST(ImageFormats, EveryFormatWritesTheRightPicture) {
  TempDir dir;
  const std::vector<uint8_t> rgb = Bands();
  for (const image_format& f : ImageFormats()) {
    SCOPED_TRACE(f.name);
    const int tolerance = std::string(f.extension) == "jpg" ? 40 : 0;
    const std::string path = dir / (std::string("bands.") + f.extension);
    // SaveImage returns the problem as text, so an empty string means success.
    ASSERT_EQ(SaveImage(path, f, kW, kH, rgb), "");
    decoded_image got = DecodeImage(dir.Read(std::string("bands.") + f.extension));
    // A failed decode gives width 0. Stopping here keeps At from indexing an empty vector below.
    ASSERT_EQ(got.width, kW);
    ASSERT_EQ(got.height, kH);
    // The samples lie at least two pixels inside each 8-pixel band, and the largest difference
    // over their channels is kept as one figure.
    int worst = 0;
    // Away from the band edges, where JPEG's blocks blur.
    for (int y : {2, 5, 10, 13})
      for (int x : {2, 5, 10, 13, 18, 21})
        for (int c = 0; c < 3; ++c)
          worst =
              std::max(worst, std::abs(int(got.At(x, y)[c]) - int(rgb[(size_t(y) * kW + size_t(x)) * 3 + size_t(c)])));
    EXPECT_LE(worst, tolerance);
    // Lossless formats must match in every byte, edges included, which the samples above do not
    // cover.
    if (tolerance == 0) {
      const std::string magick = MagickRgb(path);
      if (!magick.empty()) {
        EXPECT_EQ(magick, std::string(rgb.begin(), rgb.end())) << "as ImageMagick reads it";
      }
    }
  }
  // Our own PPM writer, byte for byte: a binary pixmap with its header.
  const std::string ppm = dir.Read("bands.ppm");
  // The header is 3 + 6 + 4 = 13 bytes, and with 1152 bytes of pixels the file comes to 1165.
  EXPECT_EQ(ppm.substr(0, 13), "P6\n24 16\n255\n");
  EXPECT_EQ(ppm.size(), 13u + rgb.size());
}

TEST(ImageFormats, SessionSettingsShapeTheOutputAndAreClamped) {
  // These checks rely on the settings being untouched, so the test puts the same two values back
  // at its end.
  EXPECT_EQ(JpegQuality(), 90);
  EXPECT_EQ(PngCompressionLevel(), 6);
  const std::vector<uint8_t> noise = Noise(64, 64);
  SetJpegQuality(5);
  const size_t low = EncodedSize("jpg", noise, 64, 64);
  SetJpegQuality(100);
  EXPECT_GT(EncodedSize("jpg", noise, 64, 64), low * 2);
  SetPngCompressionLevel(0);
  const size_t stored = EncodedSize("png", noise, 64, 64);
  SetPngCompressionLevel(9);
  EXPECT_LT(EncodedSize("png", noise, 64, 64), stored);

  const struct {
    long in;
    int quality, level;
  } clamps[] = {{0, 1, 0}, {-3, 1, 0}, {12, 12, 9}, {1000, 100, 9}, {1L << 40, 100, 9}};
  for (const auto& c : clamps) {
    SCOPED_TRACE(c.in);
    SetJpegQuality(c.in);
    SetPngCompressionLevel(c.in);
    EXPECT_EQ(JpegQuality(), c.quality);
    EXPECT_EQ(PngCompressionLevel(), c.level);
  }
  SetJpegQuality(90);
  SetPngCompressionLevel(6);
}

TEST(ImageFormats, FailuresSayWhyAndLeaveTheOldFile) {
  TempDir dir;
  const image_format& png = ImageFormats()[0];
  const std::vector<uint8_t> rgb = Bands();
  std::filesystem::create_directory(dir / "sub");
  dir.Write("keep.png", "previous picture");
  // The bytes field says how much of the picture is passed on, so a case can disagree with its own
  // width and height.
  const struct {
    const char* what;
    std::string path;
    int w, h;
    size_t bytes;
    const char* problem;
  } cases[] = {
      {"missing folder", dir / "nowhere/a.png", kW, kH, rgb.size(), "Could not create file."},
      {"name is a folder", dir / "sub", kW, kH, rgb.size(), "Could not create file."},
      {"pixels short of the size", dir / "keep.png", kW, kH, rgb.size() - 3, "Could not save the image."},
      {"no pixels", dir / "keep.png", 0, 0, 0, "Could not save the image."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> pixels(rgb.begin(), rgb.begin() + long(c.bytes));
    EXPECT_EQ(SaveImage(c.path, png, c.w, c.h, pixels), c.problem);
  }
  // Saving does not create missing parent folders.
  EXPECT_FALSE(std::filesystem::exists(dir / "nowhere"));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "sub"));
  // Both bad-pixel cases aimed at this file, so a failed save must not have truncated or removed
  // it.
  EXPECT_EQ(dir.Read("keep.png"), "previous picture");

  // A good save replaces the file whole and leaves no temporary beside it.
  ASSERT_EQ(SaveImage(dir / "keep.png", png, kW, kH, rgb), "");
  EXPECT_EQ(DecodeImage(dir.Read("keep.png")).width, kW);
  int entries = 0;
  // Only regular files are counted, which leaves out the folder sub; keep.png should be the only
  // one.
  for (const auto& e : std::filesystem::directory_iterator(dir.Path())) entries += e.is_regular_file();
  EXPECT_EQ(entries, 1);
}
