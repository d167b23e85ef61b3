// The two views in a real window on the display (make test runs it under xvfb-run):
// xdotool clicks the envelope editor for real, and a screenshot of the window is
// checked against the drawing rules.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Application.h"
#include "EnvView.h"
#include "InterfaceKit.h"
#include "R2RFView.h"
#include "DisplayTest.h"

using kvotest::Shell;
using kvotest::WaitFor;
using kvotest::Image;
using kvotest::ParsePpm;


namespace {

}  // namespace

TEST(ViewsWindow, RealClicksEditTheEnvelopeAndTheScreenShowsBothViews) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (make test provides Xvfb)";
  if (Shell("command -v xdotool").empty() || Shell("command -v import").empty())
    GTEST_SKIP() << "needs xdotool and ImageMagick's import";

  BApplication app("application/x-vnd.qd-Kvo-test");
  ASSERT_TRUE(app.HasDisplay());
  auto* window = new BWindow(BRect(40, 40, 979, 359), "Kvo views test", B_TITLED_WINDOW,
                             B_NOT_ZOOMABLE | B_NOT_V_RESIZABLE);
  auto* function = new R2RFView(BRect(10, 10, 310, 310), "R2RFView", BPoint(0, 0), BPoint(0.5f, 0.5f),
                                0.05f, B_FOLLOW_NONE);
  function->SetFunction(dummyfunction);
  window->AddChild(function);
  auto* env = new EnvView(BRect(440, 10, 925, 102), "EnvView", 0, 1, 10, B_FOLLOW_LEFT_RIGHT,
                          make_color(180, 180, 180), make_color(192, 64, 64, 0));
  window->AddChild(env);
  window->Show();

  int points = 0;
  float t = 0, val = 0;
  std::vector<uint8> terrainBytes;
  int32 terrainRow = 0;
  Image shot;
  std::thread driver([&] {
    std::string id = Shell("xdotool search --sync --name '^Kvo views test$' | head -n 1");
    while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
    EXPECT_FALSE(id.empty()) << "the window did not appear";
    if (id.empty()) {
      app.PostMessage(B_QUIT_REQUESTED);
      return;
    }
    auto x = [&](const std::string& args) { Shell("xdotool " + args); };
    x("windowfocus --sync " + id);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // x = 400 in the editor (window x 840), halfway up its curve area (y 3 + 40).
    x("mousemove --sync --window " + id + " 840 53");
    x("click 1");
    auto count = [&] {
      window->Lock();
      int n = env->CountPoints();
      window->Unlock();
      return n;
    };
    EXPECT_TRUE(WaitFor([&] { return count() == 2; }));
    window->Lock();
    points = env->CountPoints();
    if (points == 2) {
      t = env->PointAt(1)->t;
      val = env->Value(0.0f, true, 0.0f) == 0 ? env->PointAt(1)->val : -1;
    }
    // The window goes with the application's quit: copy what the checks need.
    const BBitmap* terrain = function->TerrainBitmap();
    terrainRow = terrain->BytesPerRow();
    terrainBytes.assign(static_cast<const uint8*>(terrain->Bits()),
                        static_cast<const uint8*>(terrain->Bits()) + terrain->BitsLength());
    window->Unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    shot = ParsePpm(Shell("import -window " + id + " -depth 8 ppm:- 2>/dev/null"));
    app.PostMessage(B_QUIT_REQUESTED);
  });
  app.Run();
  driver.join();

  ASSERT_EQ(points, 2);
  EXPECT_NEAR(t, (400 - (9 + 467.0f * 2 / 3)) * 10 / 467, 0.03f);  // about 1.71 s
  EXPECT_NEAR(val, 0.5f, 0.02f);

  ASSERT_EQ(shot.width, 940);
  ASSERT_EQ(shot.height, 320);
  // The terrain is drawn 1:1 from the view's bitmap: compare a grid of pixels with its
  // bytes (blue, green, red in memory); and dummyfunction is negative (red) right of
  // the origin on the x axis and positive (blue) left of it.
  ASSERT_FALSE(terrainBytes.empty());
  int mismatches = 0;
  for (int i = 0; i < 301; i += 25)
    for (int j = 0; j < 301; j += 25) {
      const uint8* p = terrainBytes.data() + i * terrainRow + 4 * j;
      rgb_color seen = shot.At(10 + j, 10 + i);
      if (seen != make_color(p[2], p[1], p[0])) {
        ++mismatches;
        ADD_FAILURE() << "pixel " << j << "," << i << ": screen " << int(seen.red) << " " << int(seen.green)
                      << " " << int(seen.blue) << ", bitmap " << int(p[2]) << " " << int(p[1]) << " " << int(p[0]);
      }
    }
  EXPECT_EQ(mismatches, 0);
  EXPECT_GT(shot.At(10 + 170, 10 + 150).red, 100);
  EXPECT_EQ(shot.At(10 + 170, 10 + 150).blue, 0);
  EXPECT_GT(shot.At(10 + 130, 10 + 150).blue, 100);
  EXPECT_EQ(shot.At(10 + 130, 10 + 150).red, 0);
  // The editor: grey background, the new point's square in the curve colour, and
  // the key gate high under the key-down part.
  EXPECT_EQ(shot.At(440 + 250, 10 + 20), make_color(180, 180, 180));
  EXPECT_EQ(shot.At(440 + 400, 10 + 43), make_color(192, 64, 64));
  EXPECT_EQ(shot.At(440 + 100, 10 + 92 - 6), make_color(192, 64, 64));
}
