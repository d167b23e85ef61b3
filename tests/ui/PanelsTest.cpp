// The alert responder, and the export panel's confirmation: what lands in the file
// for a size, and the alerts of the paths that write nothing. No display needed.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>

#include "tests/ui/ImageDecode.h"
#include "tests/support/TempDir.h"
#include "ui/Alert.h"
#include "ui/ExportPanel.h"
#include "ui/FilePanel.h"
#include "ui/R2RFView.h"

namespace {

// Records every alert and answers with `answer`; restores the screen on the way out.
class AlertLog {
 public:
  // The lambda keeps a pointer to this log, so the log must stay where it was built for as long as
  // the responder is set; alerts would not follow a copy.
  explicit AlertLog(int answer = 0) {
    SetAlertResponder([this, answer](const alert_record& a) {
      alerts.push_back(a);
      return answer;
    });
  }
  // Without this, an alert raised by a later test would be pushed into a vector that no longer
  // exists.
  ~AlertLog() { SetAlertResponder(nullptr); }
  std::vector<alert_record> alerts;
};

// Values stay within 0.9 of zero and the slope is at most 0.9 * 0.4 = 0.36 along x and 0.9 * 0.3 =
// 0.27 along y. With no jumps, pictures of two resolutions can be compared with a small tolerance.
float Smooth(float x, float y) { return 0.9f * std::sin(0.4f * x) * std::cos(0.3f * y); }

// The sheet's function view: 301 pixels square, link (0, 0) at the centre, scale 0.05.
class ExportTest : public testing::Test {
 protected:
  R2RFView view_{10, 10, 301, 301, 0, 0, 0.5f, 0.5f, 0.05f};
  TempDir dir_;
  AlertLog log_;
  // Built from view_ and dir_, so both must be declared above it: members are constructed in this
  // order and destroyed in the reverse.
  ExportPanel panel_{ExportPanel::ViewImage(view_), dir_.Path()};
};

}  // namespace

// The responder takes the place of the dialog, so no window opens. It answers 1 when there are two
// buttons and 7 otherwise; 7 has to come back as 0, both for a list that was too long and for one
// that was empty.
TEST(Alerts, TheResponderSeesEveryAlertAndItsAnswerIsTheButton) {
  std::vector<alert_record> seen;
  SetAlertResponder([&](const alert_record& a) {
    seen.push_back(a);
    return a.buttons.size() == 2 ? 1 : 7;  // 7: no such button
  });
  EXPECT_EQ(ShowAlert("", "file exists. Replace it?", {"Cancel", "Replace"}, alert_kind::warning), 1);
  EXPECT_EQ(ShowAlert("T", "four", {"a", "b", "c", "d"}, alert_kind::idea), 0) << "out of range reads as the first";
  EXPECT_EQ(ShowAlert("T", "none", {}, alert_kind::empty), 0);
  // ErrorAlert is expected to write its text to stderr besides raising the alert.
  // GetCapturedStderr also ends the capture.
  testing::internal::CaptureStderr();
  ErrorAlert("Controller number must be between 0 and 127.");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "kvo: Controller number must be between 0 and 127.\n");
  // The responder refers to the local seen, so it has to go before the test returns.
  SetAlertResponder(nullptr);

  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].kind, alert_kind::warning);
  EXPECT_EQ(seen[1].buttons, (std::vector<std::string>{"a", "b", "c"})) << "at most three buttons";
  EXPECT_EQ(seen[2].buttons, std::vector<std::string>{"Ok"});
  EXPECT_EQ(seen[3].title, "Error");
  EXPECT_EQ(seen[3].text, "Controller number must be between 0 and 127.");
  EXPECT_EQ(seen[3].buttons, std::vector<std::string>{"Ok"});
  EXPECT_EQ(seen[3].kind, alert_kind::stop);
}

TEST(DialogScale, TakesTheWindowsScalesAndReadsAnythingElseAsOne) {
  // A scale above the top falls to 1 and not to the nearest limit: 3.5 reads as 1.0, while 3.0
  // itself is kept. NAN has its own case because ordered comparisons with it are false, so a check
  // that rejects what is below or above the range would let it through.
  const struct {
    float set, read;
  } cases[] = {{2.0f, 2.0f}, {1.25f, 1.25f}, {3.0f, 3.0f}, {0.5f, 1.0f}, {3.5f, 1.0f}, {NAN, 1.0f}, {-2.0f, 1.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.set);
    SetDialogScale(2.5f);  // something else first, so that a setter that ignores bad values fails
    SetDialogScale(c.set);
    EXPECT_EQ(DialogScale(), c.read);
  }
  // The scale outlives the test, so it is put back for those that follow.
  SetDialogScale(1.0f);
}

// A save request is answered with folder and name joined, an open request with the empty string
// that a cancelled panel gives. The paths are only text here; no such folder has to exist.
TEST(Panels, TheResponderAnswersInsteadOfTheChooser) {
  std::vector<panel_request> seen;
  SetPanelResponder([&](const panel_request& r) {
    seen.push_back(r);
    return r.mode == panel_mode::save ? r.folder + "/" + r.name : std::string();
  });
  EXPECT_EQ(RunFilePanel({panel_mode::save, "Save Sound", "/u/sounds", "bell.xml", ""}), "/u/sounds/bell.xml");
  EXPECT_EQ(RunFilePanel({panel_mode::open, "Load Sound", "/u/sounds", "", ""}), "");
  SetPanelResponder(nullptr);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].title, "Load Sound");
}

// The picture has one pixel more per side than the size asked for: 300 gives 301, the width of the
// view. PNG loses nothing, so not one differing pixel is allowed.
TEST_F(ExportTest, Size300IsTheViewsTerrainPixelForPixel) {
  view_.SetFunction(dummyfunction);
  EXPECT_EQ(panel_.SizeText(), "300") << "the size starts at 300";
  EXPECT_EQ(panel_.FormatIndex(), 0) << "and the format at the first, PNG";
  ASSERT_TRUE(panel_.Confirm(dir_ / "terrain.png"));
  EXPECT_TRUE(log_.alerts.empty());

  decoded_image got = DecodeImage(dir_.Read("terrain.png"));
  const R2RFView::image& terrain = view_.Terrain();
  // These checks stop the test before the loop, which reads terrain.rgb at offsets taken from the
  // decoded picture.
  ASSERT_EQ(got.width, 301);
  ASSERT_EQ(got.height, 301);
  ASSERT_EQ(terrain.width, 301);
  int mismatches = 0, coloured = 0;
  for (size_t i = 0; i < got.rgb.size(); i += 3) {
    if (got.rgb[i] != terrain.rgb[i] || got.rgb[i + 1] != terrain.rgb[i + 1] || got.rgb[i + 2] != terrain.rgb[i + 2])
      ++mismatches;
    if (got.rgb[i] || got.rgb[i + 2]) ++coloured;
  }
  EXPECT_EQ(mismatches, 0);
  EXPECT_GT(coloured, 301 * 301 / 2) << "a black picture would prove little";
}

TEST_F(ExportTest, Size600ShowsTheSameWindowAtTwiceTheResolutionInTheChosenFormat) {
  view_.SetFunction(Smooth);
  panel_.SetSizeText("600");
  panel_.SetFormatIndex(2);  // BMP
  ASSERT_TRUE(panel_.Confirm(dir_ / "big.bmp"));
  const std::string bytes = dir_.Read("big.bmp");
  EXPECT_EQ(bytes.substr(0, 2), "BM");
  decoded_image big = DecodeImage(bytes);
  // Size 600 means 600 steps between 601 pixels, against 300 steps in the view. Pixel 600 of the
  // large picture therefore falls on pixel 300 of the view, and the edges match.
  ASSERT_EQ(big.width, 601);
  ASSERT_EQ(big.height, 601);
  // Pixel (2j, 2i) of the large image and pixel (j, i) of the view look at the same
  // place; the terrain changes little over a fine pixel.
  const R2RFView::image& terrain = view_.Terrain();
  int worst = 0;
  for (int i = 0; i < 301; ++i)
    for (int j = 0; j < 301; ++j)
      for (int c = 0; c < 3; ++c)
        worst = std::max(worst, std::abs(int(big.At(2 * j, 2 * i)[c]) -
                                         int(terrain.rgb[(size_t(i) * 301 + size_t(j)) * 3 + size_t(c)])));
  EXPECT_LE(worst, 3);
}

TEST_F(ExportTest, RefusedSizesAndFailuresAlertAndWriteNothing) {
  const std::string sizeAlert = "The image size must be between 1 and 10000 pixels.";
  std::filesystem::create_directory(dir_ / "sub");
  // The refused sizes all aim at this file, so a Confirm that opened it before checking the size
  // would show as lost contents.
  dir_.Write("keep.png", "previous picture");
  // 10001 is one past the limit, and the twenty-digit number does not fit 64 bits, so it must not
  // wrap round into the range. The last two cases pass the size check with 20 and fail at the
  // file: one folder is missing, the other path is itself a folder.
  const struct {
    const char* size;
    std::string path;
    std::string alert;
  } cases[] = {
      {"0", dir_ / "keep.png", sizeAlert},
      {"-3", dir_ / "keep.png", sizeAlert},
      {"10001", dir_ / "keep.png", sizeAlert},
      {"abc", dir_ / "keep.png", sizeAlert},  // text without a number reads as 0
      {"99999999999999999999", dir_ / "keep.png", sizeAlert},
      {"20", dir_ / "nowhere/a.png", "Could not create file."},
      {"20", dir_ / "sub", "Could not create file."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.size) + " " + c.path);
    // One log serves all the cases; emptied here, it makes the count of one below belong to this
    // case.
    log_.alerts.clear();
    panel_.SetSizeText(c.size);
    EXPECT_FALSE(panel_.Confirm(c.path));
    ASSERT_EQ(log_.alerts.size(), 1u);
    EXPECT_EQ(log_.alerts[0].text, c.alert);
    EXPECT_EQ(log_.alerts[0].title, "");
    EXPECT_EQ(log_.alerts[0].kind, alert_kind::info);
    EXPECT_EQ(log_.alerts[0].buttons, std::vector<std::string>{"OK"});
  }
  EXPECT_EQ(dir_.Read("keep.png"), "previous picture");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "nowhere"));

  // "12.7" reads as 12, as a decimal integer does: a 13-pixel square.
  panel_.SetSizeText(" 12.7");
  ASSERT_TRUE(panel_.Confirm(dir_ / "small.png"));
  EXPECT_EQ(DecodeImage(dir_.Read("small.png")).width, 13);
}

TEST_F(ExportTest, AnImageThatCannotBeHadAlertsAndLeavesTheFileAlone) {
  dir_.Write("keep.png", "previous picture");
  // The panel gets its picture from a function of the size, so both ways of having none can be
  // played: an exception and an empty image. They must end in the same alert, before the file is
  // opened for writing.
  ExportPanel failing([](int) -> R2RFView::image { throw std::bad_alloc(); }, dir_.Path());
  EXPECT_FALSE(failing.Confirm(dir_ / "keep.png"));
  ExportPanel empty([](int) { return R2RFView::image{}; }, dir_.Path());
  EXPECT_FALSE(empty.Confirm(dir_ / "keep.png"));
  ASSERT_EQ(log_.alerts.size(), 2u);
  for (const auto& a : log_.alerts) EXPECT_EQ(a.text, "There is not enough memory for an image of this size.");
  EXPECT_EQ(dir_.Read("keep.png"), "previous picture");

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  // The real view's 10001-pixel square (300 MB) in a child with little address space.
  std::fflush(nullptr);
  // The limit goes on a child because a lowered hard limit cannot be raised again by an ordinary
  // process and would hold for the rest of the test program.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    long pages = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
      if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
      std::fclose(f);
    }
    rlimit limit{};
    // The first number in statm is the address space in pages. The child may grow 96 MiB beyond
    // what it already has, far less than the 10001 * 10001 * 3 bytes of the picture.
    limit.rlim_cur = limit.rlim_max = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (96u << 20);
    if (pages == 0 || setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
    // The child inherited the two alerts recorded above; only its own copy is emptied.
    log_.alerts.clear();
    panel_.SetSizeText("10000");
    panel_.Confirm(dir_ / "keep.png");
    bool alerted =
        log_.alerts.size() == 1 && log_.alerts[0].text == "There is not enough memory for an image of this size.";
    _exit(alerted ? (dir_.Read("keep.png") == "previous picture" ? 0 : 2) : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // A child ended by a signal has no exit status to read, so that case stops here.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: no memory alert, 2: the file was touched, 3: no limit";
#endif
}
