// The envelope editor and the function view in a real window on the display (make test
// provides Xvfb): xdotool clicks and drags for real, and the window's pixels, read back
// from the display, follow the drawing rules, also after a pulse redraws only the orbit.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <FL/fl_draw.H>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/DisplayTest.h"
#include "engine/EnvData.h"
#include "engine/VoiceTable.h"
#include "ui/EnvView.h"
#include "ui/R2RFView.h"

using kvotest::Shell;
using kvotest::Trimmed;
using kvotest::WaitFor;

namespace {

struct Rgb {
  int red = -1, green = -1, blue = -1;
  bool operator==(const Rgb&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Rgb& c) {
  return os << "(" << c.red << ", " << c.green << ", " << c.blue << ")";
}

// The window's pixels as the display has them.
struct Shot {
  int width = 0, height = 0;
  std::vector<uchar> rgb;
  Rgb At(int x, int y) const {
    const uchar* p = rgb.data() + (size_t(y) * size_t(width) + size_t(x)) * 3;
    return {p[0], p[1], p[2]};
  }
};

// Lets the window handle and draw what is queued.
void Pump() {
  for (int i = 0; i < 5; ++i) Fl::wait(0.01);
  Fl::flush();
}

Shot Take(Fl_Window& window) {
  Pump();
  Shot s;
  s.width = window.w();
  s.height = window.h();
  window.make_current();
  s.rgb.resize(size_t(s.width) * size_t(s.height) * 3);
  fl_read_image(s.rgb.data(), 0, 0, s.width, s.height);
  return s;
}

const Rgb kGrey{180, 180, 180};
const Rgb kCurve{192, 64, 64};

}  // namespace

TEST(WidgetsWindow, RealClicksEditTheEnvelopeAndTheScreenShowsBothViews) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (make test provides Xvfb)";
  if (Shell("command -v xdotool").empty()) GTEST_SKIP() << "needs xdotool";
  fl_open_display();

  EnvData data{0, 1, 10};
  EnvData dcx{-1, 1, 10}, dcy{-1, 1, 10}, ax{0, 1, 10}, ay{0, 1, 10};
  ax.PointAt(0)->val = 1;
  ay.PointAt(0)->val = 1;
  ax.ProduceCalcPts();
  ay.ProduceCalcPts();
  sound_param params;
  params.dcxdtenv = &dcx;
  params.dcydtenv = &dcy;
  params.axenv = &ax;
  params.ayenv = &ay;
  relaxed<float> controllers[kControllerCount];
  VoiceTable table;

  Fl_Double_Window window(40, 40, 940, 320, "Kvo widgets test");
  auto* function = new R2RFView(10, 10, 301, 301, 0, 0, 0.5f, 0.5f, 0.05f);
  function->SetFunction(dummyfunction);
  function->SetSoundParam(controllers, &params, table.slot);
  auto* env = new EnvView(440, 10, 486, 93, data, fl_rgb_color(192, 64, 64));
  int edits = 0;
  env->edited = [&] { ++edits; };
  window.end();
  window.show();

  std::string id;
  ASSERT_TRUE(WaitFor([&] {
    Pump();
    id = Trimmed(Shell("xdotool search --onlyvisible --name '^Kvo widgets test$' 2>/dev/null | head -n 1"));
    return !id.empty();
  })) << "the window did not appear";
  auto x = [&](const std::string& args) { Shell("xdotool " + args); };
  auto at = [&](int wx, int wy) {
    x("mousemove --sync --window " + id + " " + std::to_string(wx) + " " + std::to_string(wy));
  };
  auto points = [&](int n) {
    return WaitFor([&] {
      Pump();
      return data.CountPoints() == n;
    });
  };

  // x 100 and 400 in the editor (window x 540 and 840), at value 0.5 and 1 (y 3 + 40, 3).
  at(540, 53);
  x("click 1");
  ASSERT_TRUE(points(2));
  at(840, 13);
  x("click 1");
  ASSERT_TRUE(points(3));
  EXPECT_TRUE(WaitFor([&] {
    Pump();
    return edits == 2;
  }));
  EXPECT_NEAR(data.PointAt(1)->t, 91 * 10.0f / 467, 0.03f);
  EXPECT_NEAR(data.PointAt(2)->t, (400 - (9 + 467.0f * 2 / 3)) * 10 / 467, 0.03f);  // about 1.71 s
  EXPECT_NEAR(data.Value(5, true, 0), 1.0f, 1e-6);                                  // the sound has them

  // One voice at the origin: its orbit is a circle of 20 pixels about (150, 150).
  voice& v = table.slot[0];
  v.freq = 440.0f;
  v.active = true;
  function->Pulse();
  ASSERT_EQ(function->PathCount(), 51);
  const R2RFView::area orbit = function->PendingDamage();
  EXPECT_LT(orbit.w, 50);
  Shot shot = Take(window);
  ASSERT_EQ(shot.width, 940);
  ASSERT_EQ(shot.height, 320);

  // The terrain is drawn 1:1 from the view's image, overlay included.
  const R2RFView::image& terrain = function->Terrain();
  auto imageAt = [&](int col, int row) {
    const uint8_t* p = terrain.rgb.data() + (size_t(row) * 301 + size_t(col)) * 3;
    return Rgb{p[0], p[1], p[2]};
  };
  int mismatches = 0;
  for (int i = 0; i < 301; i += 25)
    for (int j = 0; j < 301; j += 25)
      if (shot.At(10 + j, 10 + i) != imageAt(j, i)) {
        ++mismatches;
        ADD_FAILURE() << "pixel " << j << "," << i << ": screen " << shot.At(10 + j, 10 + i) << ", image "
                      << imageAt(j, i);
      }
  EXPECT_EQ(mismatches, 0);
  // dummyfunction is negative (red) right of the origin on the x axis, positive (blue)
  // left of it (the overlay changes only green).
  EXPECT_GT(shot.At(10 + 170, 10 + 150).red, 100);
  EXPECT_EQ(shot.At(10 + 170, 10 + 150).blue, 0);
  EXPECT_GT(shot.At(10 + 130, 10 + 150).blue, 100);
  EXPECT_EQ(shot.At(10 + 130, 10 + 150).red, 0);
  int green = 0;
  for (int i = 120; i < 181; ++i)
    for (int j = 120; j < 181; ++j) green += shot.At(10 + j, 10 + i).green == 200;
  EXPECT_GE(green, 40);

  // The editor: the first point's square, the sustain line of the key-down point at 0.5
  // to the key mark, the final level of the key-up point at 1 to w - 1 - 9, and the key
  // gate.
  auto e = [&](float ex, float ey) { return shot.At(440 + int(ex), 10 + int(ey)); };
  const float keyMark = env->KeyMarkX();
  EXPECT_EQ(e(8, 82), kCurve);
  EXPECT_EQ(e(10, 84), kCurve);
  EXPECT_EQ(e(250, 43), kCurve);
  EXPECT_EQ(e(470, 3), kCurve);
  EXPECT_EQ(e(480, 3), kGrey);
  EXPECT_EQ(e(5, 92 - 3), kCurve);
  EXPECT_EQ(e(100, 92 - 6), kCurve);
  EXPECT_EQ(e(100, 92 - 3), kGrey);
  EXPECT_EQ(e(keyMark + 50, 92 - 3), kCurve);
  EXPECT_EQ(e(keyMark + 50, 92 - 6), kGrey);
  EXPECT_EQ(e(250, 20), kGrey);

  // The voice ends: the next pulse erases the orbit on the screen too, and the one after
  // has nothing to draw.
  v.active = false;
  function->Pulse();
  EXPECT_EQ(function->PendingDamage().x, orbit.x);
  shot = Take(window);
  green = 0;
  for (int i = 120; i < 181; ++i)
    for (int j = 120; j < 181; ++j) green += shot.At(10 + j, 10 + i).green == 200;
  EXPECT_EQ(green, 0);
  function->Pulse();
  EXPECT_EQ(function->damage(), 0);

  // A real drag of the first point, up to 0.75, then out of the editor: leaving it ends
  // the drag and the sound has the new level before the button is released.
  at(449, 93);
  x("mousedown 1");
  at(449, 73);
  at(449, 33);
  ASSERT_TRUE(WaitFor([&] {
    Pump();
    return data.PointAt(0)->val > 0.7f;
  }));
  EXPECT_EQ(data.Value(0, false, 0), 0.0f);
  at(449, 200);
  EXPECT_TRUE(WaitFor([&] {
    Pump();
    return env->DragPoint() == nullptr;
  }));
  EXPECT_NEAR(data.Value(0, false, 0), 0.75f, 0.02f);
  x("mouseup 1");
  Pump();

  // A secondary click deletes the point at x 100.
  at(540, 53);
  x("click 3");
  EXPECT_TRUE(points(2));
  EXPECT_TRUE(WaitFor([&] {
    Pump();
    return edits == 4;
  }));

  window.hide();
  Pump();
}
