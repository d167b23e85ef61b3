// The function view headless: the terrain image's bytes, the coordinate mapping, the
// orbit overlay and what a pulse damages.
#include <gtest/gtest.h>

#include <FL/Enumerations.H>
#include <FL/Fl.H>

#include <cmath>
#include <memory>

#include "engine/EnvData.h"
#include "engine/VoiceTable.h"
#include "ui/ExportPanel.h"
#include "ui/R2RFView.h"

namespace {

float gConstant = 0;
float Constant(float, float) { return gConstant; }

// Records the arguments of the first call.
float gSeenX = NAN, gSeenY = NAN;
bool gRecordFirst = false;
float RecordFirst(float x, float y) {
  if (gRecordFirst) {
    gSeenX = x;
    gSeenY = y;
    gRecordFirst = false;
  }
  return 0;
}

float Quadrant(float x, float y) { return (x > 0 && y > 0) ? 1.0f : 0.0f; }
float Ripples(float x, float y) { return std::sin(3 * x) * std::cos(2 * y); }

struct Rgb {
  uint8_t red, green, blue;
};
Rgb Pixel(const R2RFView::image& im, int col, int row) {
  const uint8_t* p = im.rgb.data() + (size_t(row) * size_t(im.width) + size_t(col)) * 3;
  return {p[0], p[1], p[2]};
}
bool Blue(const R2RFView::image& im, int col, int row) {
  const Rgb p = Pixel(im, col, row);
  return p.red == 0 && p.green == 0 && p.blue == 255;
}
bool Black(const R2RFView::image& im, int col, int row) {
  const Rgb p = Pixel(im, col, row);
  return p.red == 0 && p.green == 0 && p.blue == 0;
}

// The sheet's function view: 301 x 301 pixels at (10, 10), the origin in the middle,
// 0.05 units a pixel.
std::unique_ptr<R2RFView> DefaultView() {
  return std::make_unique<R2RFView>(10, 10, 301, 301, 0, 0, 0.5f, 0.5f, 0.05f);
}

}  // namespace

TEST(R2RFView, NullfuncIsBlackAnd301Square) {
  auto v = DefaultView();
  const R2RFView::image& im = v->Terrain();
  ASSERT_EQ(im.width, 301);
  ASSERT_EQ(im.height, 301);
  ASSERT_EQ(im.rgb.size(), size_t(301 * 301 * 3));
  for (uint8_t b : im.rgb) ASSERT_EQ(b, 0);
  EXPECT_EQ(v->Function(), nullfunc);
  v->SetFunction(nullptr);  // stands for nullfunc
  EXPECT_EQ(v->Function(), nullfunc);
}

TEST(R2RFView, ValueToColourTable) {
  struct Case {
    float f;
    uint8_t red, green, blue;
  } cases[] = {
      {1.0f, 0, 0, 255},     {-1.0f, 255, 0, 0},  {0.5f, 0, 0, 127},    {-0.002f, 0, 0, 0},
      {0.003f, 0, 0, 0},      // |f| below 1/255 is black
      {1.5f, 0, 1, 126},      // 382 = 0x17e: the overflow passes into green
      {-2.0f, 254, 0, 0},     // 510: red 0xfe, the high bit leaves the pixel
      {-300.0f, 0xd4, 0, 0},  // 76500: only the low byte shows
      {NAN, 0, 0, 0},        {INFINITY, 0, 0, 0}, {-INFINITY, 0, 0, 0}, {1e30f, 0, 0, 0},
  };
  auto v = DefaultView();
  for (const Case& c : cases) {
    gConstant = c.f;
    v->SetFunction(Constant);
    const Rgb p = Pixel(v->Terrain(), 7, 9);
    EXPECT_EQ(p.red, c.red) << c.f;
    EXPECT_EQ(p.green, c.green) << c.f;
    EXPECT_EQ(p.blue, c.blue) << c.f;
  }
}

TEST(R2RFView, PixelMapping) {
  auto v = DefaultView();
  // Column 0 and row 0 at the default link: x = y = +-7.525.
  gRecordFirst = true;
  v->SetFunction(RecordFirst);
  EXPECT_NEAR(gSeenX, -7.525f, 1e-5);
  EXPECT_NEAR(gSeenY, 7.525f, 1e-5);

  // The function's origin sits at column and row 150.5: a terrain positive only in the
  // quadrant x > 0, y > 0 lights columns from 151 and rows up to 150.
  v->SetFunction(Quadrant);
  EXPECT_TRUE(Blue(v->Terrain(), 151, 150));
  EXPECT_TRUE(Black(v->Terrain(), 150, 150));
  EXPECT_TRUE(Black(v->Terrain(), 151, 151));

  // Link screen point (0, 0): the link function point at the bottom-left corner, so the
  // whole image shows x > 0, y > 0 but for column 0 (x = 0 exactly).
  v->SetLinkScreenX(0);
  v->SetLinkScreenY(0);
  EXPECT_TRUE(Black(v->Terrain(), 0, 0));
  EXPECT_TRUE(Blue(v->Terrain(), 1, 300));  // y = s at the last row
  EXPECT_TRUE(Blue(v->Terrain(), 300, 0));

  // Moving the link function point down by 0.5 moves the image up 10 pixels.
  v->SetLinkFunctionX(0.5f);   // 10 pixels
  v->SetLinkFunctionY(-0.5f);  // 10 pixels
  EXPECT_FLOAT_EQ(v->LinkFunctionX(), 0.5f);
  EXPECT_FLOAT_EQ(v->LinkFunctionY(), -0.5f);
  EXPECT_TRUE(Blue(v->Terrain(), 0, 0));     // x = 0.5 now
  EXPECT_TRUE(Blue(v->Terrain(), 0, 289));   // y = 0.1
  EXPECT_TRUE(Black(v->Terrain(), 0, 292));  // y = -0.05

  v->SetScale(0.1f);
  EXPECT_FLOAT_EQ(v->Scale(), 0.1f);
  EXPECT_TRUE(Blue(v->Terrain(), 0, 294));   // y = 0.2
  EXPECT_TRUE(Black(v->Terrain(), 0, 297));  // y = -0.1
}

TEST(R2RFView, MakeImageAtOtherSizesShowsTheSameWindowAndRefusesBadSizes) {
  auto v = DefaultView();
  v->SetFunction(Quadrant);
  // Twice the pixels at half the scale: the origin moves from 150.5 to 300.5.
  const R2RFView::image im = v->MakeImage(601, 601, 0.05f * 300 / 600);
  ASSERT_EQ(im.width, 601);
  ASSERT_EQ(im.rgb.size(), size_t(601 * 601 * 3));
  EXPECT_TRUE(Blue(im, 301, 300));
  EXPECT_TRUE(Black(im, 300, 300));
  EXPECT_TRUE(Black(im, 301, 301));
  // The view's own image is untouched.
  EXPECT_EQ(v->Terrain().width, 301);

  for (auto [w, h] : {std::pair{0, 10}, {10, 0}, {-5, 10}, {100000, 100000}}) {
    const R2RFView::image bad = v->MakeImage(w, h, 0.05f);
    EXPECT_TRUE(bad.rgb.empty()) << w << " x " << h;
    EXPECT_EQ(bad.width, 0);
  }
}

// A view twice as large on a scaled screen shows the same terrain twice as fine: its
// even pixels are the scale-1 view's pixels, and its export is the same image.
TEST(R2RFView, APixelScaleShowsTheSameTerrainFinerAndExportsTheSame) {
  auto one = DefaultView();
  auto two = std::make_unique<R2RFView>(20, 20, 1, 1, 0, 0, 0.5f, 0.5f, 0.05f);
  two->SetPixelScale(2);
  two->resize(20, 20, 602, 602);
  one->SetFunction(Ripples);
  two->SetFunction(Ripples);
  ASSERT_EQ(two->Terrain().width, 602);
  EXPECT_FLOAT_EQ(two->Scale(), 0.05f) << "function units per pixel at scale 1, as documents give it";
  int differing = 0, lit = 0;
  for (int row = 0; row < 301; ++row)
    for (int col = 0; col < 301; ++col) {
      const Rgb a = Pixel(one->Terrain(), col, row), b = Pixel(two->Terrain(), 2 * col, 2 * row);
      differing += (a.red != b.red || a.green != b.green || a.blue != b.blue) ? 1 : 0;
      lit += a.red + a.blue > 0 ? 1 : 0;
    }
  EXPECT_EQ(differing, 0);
  EXPECT_GT(lit, 301 * 301 / 2) << "a terrain that shows";
  // The odd pixels lie between: not a copy of their neighbours everywhere.
  int between = 0;
  for (int col = 0; col < 600; col += 2)
    between += Pixel(two->Terrain(), col + 1, 300).blue != Pixel(two->Terrain(), col, 300).blue ? 1 : 0;
  EXPECT_GT(between, 10);

  const R2RFView::image exportOne = ExportPanel::ViewImage(*one)(400), exportTwo = ExportPanel::ViewImage(*two)(400);
  ASSERT_EQ(exportOne.width, exportTwo.width);
  EXPECT_EQ(exportOne.rgb, exportTwo.rgb);

  // An unusable pixel scale is ignored.
  two->SetPixelScale(0);
  two->SetPixelScale(NAN);
  EXPECT_EQ(two->PixelScale(), 2.0f);
}

TEST(R2RFView, ResizingRebuildsTheImage) {
  auto v = DefaultView();
  v->SetFunction(Quadrant);
  v->resize(10, 10, 401, 201);
  ASSERT_EQ(v->Terrain().width, 401);
  ASSERT_EQ(v->Terrain().height, 201);
  EXPECT_TRUE(Blue(v->Terrain(), 201, 100));
  EXPECT_TRUE(Black(v->Terrain(), 200, 100));
}

TEST(R2RFView, OnlyASecondaryClickAloneAsksForTheExport) {
  auto v = DefaultView();
  const struct {
    int button, held;  // the button pressed, and the buttons down with it (its own too)
    bool asks;
  } presses[] = {
      {FL_LEFT_MOUSE, FL_BUTTON1, false},
      {FL_MIDDLE_MOUSE, FL_BUTTON2, false},
      {FL_RIGHT_MOUSE, FL_BUTTON3, true},
      {FL_RIGHT_MOUSE, FL_BUTTON1 | FL_BUTTON3, false},  // the left one held first
      {FL_RIGHT_MOUSE, FL_BUTTON2 | FL_BUTTON3, false},
  };
  for (const auto& p : presses) {
    int asked = 0;
    v->exportRequested = [&] { ++asked; };
    Fl::e_x = Fl::e_y = 100;
    Fl::e_keysym = FL_Button + p.button;
    Fl::e_state = p.held;
    EXPECT_EQ(v->handle(FL_PUSH), 1);
    EXPECT_EQ(asked, p.asks ? 1 : 0) << p.button << " with " << p.held;
  }
  Fl::e_state = 0;
}

namespace {

// A voice table with envelopes and active voices, as the audio thread leaves it.
struct OverlayFixture : ::testing::Test {
  EnvData dcx{-1, 1, 10}, dcy{-1, 1, 10}, ax{0, 1, 10}, ay{0, 1, 10};
  sound_param params;
  relaxed<float> controllers[kControllerCount];
  VoiceTable table;
  std::unique_ptr<R2RFView> view = DefaultView();

  void SetUp() override {
    params.dcxdtenv = &dcx;
    params.dcydtenv = &dcy;
    params.axenv = &ax;
    params.ayenv = &ay;
  }
  void SetRadius(float r) {
    ax.PointAt(0)->val = r;
    ay.PointAt(0)->val = r;
    ax.ProduceCalcPts();
    ay.ProduceCalcPts();
  }
  void Activate(int slot, double cx, double cy) {
    voice& v = table.slot[slot];
    v.freq = 440.0f;
    v.cx = cx;
    v.cy = cy;
    v.time = 0.0;
    v.released = false;
    v.active = true;
  }
  int CountGreen() const {
    const R2RFView::image& im = view->Terrain();
    int n = 0;
    for (size_t i = 1; i < im.rgb.size(); i += 3) n += im.rgb[i] == 200;
    return n;
  }
  // What a drawn frame leaves: no damage.
  void Drawn() { view->clear_damage(); }
};

}  // namespace

TEST_F(OverlayFixture, NothingBeforeTheSoundState) {
  Activate(0, 0, 0);
  Drawn();
  view->Pulse();
  EXPECT_EQ(view->PathCount(), 0);
  EXPECT_EQ(view->damage(), 0);
}

TEST_F(OverlayFixture, FiftyOnePointsPerVoiceThenErased) {
  view->SetSoundParam(controllers, &params, table.slot);
  SetRadius(1.0f);  // a circle of radius 1: 20 pixels at scale 0.05
  Activate(3, 0, 0);
  Activate(7, 2, -1);
  Drawn();
  view->Pulse();
  EXPECT_EQ(view->PathCount(), 2 * 51);
  EXPECT_GT(CountGreen(), 60);  // distinct pixels of two circles
  const R2RFView::bounds box = view->PathBox();
  EXPECT_NEAR(box.left, 150.0f - 20.0f, 0.5f);
  EXPECT_NEAR(box.right, 150.0f + 2 * 20.0f + 20.0f, 0.5f);
  // Window coordinates: the view sits at (10, 10); the box grown by one pixel.
  R2RFView::area update = view->PendingDamage();
  ASSERT_FALSE(update.Empty());
  EXPECT_EQ(update.x, 10 + int(std::floor(box.left - 1)));
  EXPECT_EQ(update.y + update.h - 1, 10 + int(std::ceil(box.bottom + 1)));
  EXPECT_LT(update.w, 110);  // the two circles, not the view

  // No voice any more: the path is erased and the old box is damaged once.
  table.slot[3].active = false;
  table.slot[7].active = false;
  Drawn();
  view->Pulse();
  EXPECT_EQ(view->PathCount(), 0);
  EXPECT_EQ(CountGreen(), 0);
  update = view->PendingDamage();
  EXPECT_EQ(update.x, 10 + int(std::floor(box.left - 1)));
  Drawn();
  view->Pulse();
  EXPECT_EQ(view->damage(), 0);
}

TEST_F(OverlayFixture, ErasingRestoresTheTerrainGreen) {
  // A terrain above 1 carries green of its own (no clipping); the overlay must not
  // destroy it when it is erased.
  gConstant = 1.5f;
  view->SetFunction(Constant);
  view->SetSoundParam(controllers, &params, table.slot);
  Activate(0, 0, 0);
  view->Pulse();
  EXPECT_EQ(Pixel(view->Terrain(), 150, 150).green, 200);
  table.slot[0].active = false;
  view->Pulse();
  EXPECT_EQ(Pixel(view->Terrain(), 150, 150).green, 1);
}

TEST_F(OverlayFixture, OrbitOutsideTheViewPaintsNothingButDamagesItsEdge) {
  view->SetSoundParam(controllers, &params, table.slot);
  // Far left of the 15-unit window: its box reaches into the view only through the
  // union with the empty box (right edge 0), grown by one pixel.
  Activate(0, -100, 0);
  SetRadius(1.0f);
  Drawn();
  view->Pulse();
  EXPECT_EQ(view->PathCount(), 0);
  EXPECT_EQ(CountGreen(), 0);
  R2RFView::area update = view->PendingDamage();
  EXPECT_EQ(update.x, 10);
  EXPECT_EQ(update.w, 2);
  table.slot[0].active = false;
  Drawn();
  view->Pulse();  // the previous box still counts once
  EXPECT_FALSE(view->PendingDamage().Empty());

  // Orbits at infinity or NaN (a user's add-on may drive the centre anywhere) paint
  // nothing; past the right edge they damage nothing either.
  Drawn();
  view->Pulse();
  for (double cx : {double(INFINITY), double(NAN)}) {
    Activate(0, cx, 0);
    Drawn();
    view->Pulse();
    EXPECT_EQ(view->PathCount(), 0) << cx;
    EXPECT_EQ(view->damage(), 0) << cx;
  }
}

TEST_F(OverlayFixture, RebuildDropsTheOverlayOfTheOldImage) {
  view->SetSoundParam(controllers, &params, table.slot);
  Activate(0, 0, 0);
  view->Pulse();
  ASSERT_EQ(view->PathCount(), 51);
  view->SetScale(0.1f);
  EXPECT_EQ(view->PathCount(), 0);
  EXPECT_EQ(CountGreen(), 0);
  view->Pulse();  // erasing after a rebuild touches nothing of the new image
  EXPECT_EQ(view->PathCount(), 51);
}

TEST_F(OverlayFixture, TheOverlayStopsAtItsCapacity) {
  view->SetSoundParam(controllers, &params, table.slot);
  SetRadius(1.0f);
  for (int slot = 0; slot < kVoiceSlots; ++slot) Activate(slot, 0, 0);
  view->Pulse();
  EXPECT_EQ(view->PathCount(), R2RFView::kPathCapacity);  // 21 x 51 = 1071 asked
  for (int slot = 0; slot < kVoiceSlots; ++slot) table.slot[slot].active = false;
  view->Pulse();
  EXPECT_EQ(CountGreen(), 0);
}
