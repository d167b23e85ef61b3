// The function view: terrain image bytes, the coordinate mapping, the orbit overlay
// and what a pulse invalidates — all headless, on the bitmap's bytes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "Bitmap.h"
#include "EnvData.h"
#include "R2RFView.h"
#include "VoiceTable.h"
#include "Window.h"

namespace {

float gConstant = 0;
float Constant(float, float) { return gConstant; }

// Records the arguments of the first call for each pixel row/column probe.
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

uint32 Word(const BBitmap* b, int32 col, int32 row) {
  uint32 w;
  std::memcpy(&w, static_cast<const uint8*>(b->Bits()) + row * b->BytesPerRow() + 4 * col, 4);
  return w;
}

struct Bgr {
  uint8 blue, green, red, pad;
};
Bgr Pixel(const BBitmap* b, int32 col, int32 row) {
  const uint8* p = static_cast<const uint8*>(b->Bits()) + row * b->BytesPerRow() + 4 * col;
  return {p[0], p[1], p[2], p[3]};
}

R2RFView* DefaultView() {
  return new R2RFView(BRect(10, 10, 310, 310), "R2RFView", BPoint(0, 0), BPoint(0.5f, 0.5f), 0.05f,
                      B_FOLLOW_NONE);
}

}  // namespace

TEST(R2RFView, NullfuncIsBlackAnd301Square) {
  std::unique_ptr<R2RFView> v(DefaultView());
  const BBitmap* b = v->TerrainBitmap();
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->BytesPerRow() / 4, 301);
  EXPECT_EQ(int32(b->Bounds().Height()) + 1, 301);
  for (int32 i = 0; i < b->BitsLength(); ++i) ASSERT_EQ(static_cast<const uint8*>(b->Bits())[i], 0);
}

TEST(R2RFView, ValueToColourTable) {
  struct Case {
    float f;
    uint8 red, green, blue, fourth;
  } cases[] = {
      {1.0f, 0, 0, 255, 0},   {-1.0f, 255, 0, 0, 0},  {0.5f, 0, 0, 127, 0},
      {-0.002f, 0, 0, 0, 0},  {0.003f, 0, 0, 0, 0},    // |f| below 1/255 is black
      {1.5f, 0, 1, 126, 0},   // 382 = 0x17e: the overflow passes into green
      {-2.0f, 254, 0, 0, 1},  // 510 << 16: red 0xfe and the high bit in the ignored byte
      {-300.0f, 0xd4, 0, 0, 0x2a},  // 76500 << 16: the top bits are lost
      {NAN, 0, 0, 0, 0},      {INFINITY, 0, 0, 0, 0},  {-INFINITY, 0, 0, 0, 0},
      {1e30f, 0, 0, 0, 0},
  };
  std::unique_ptr<R2RFView> v(DefaultView());
  for (const Case& c : cases) {
    gConstant = c.f;
    v->SetFunction(Constant);
    Bgr p = Pixel(v->TerrainBitmap(), 7, 9);
    EXPECT_EQ(p.red, c.red) << c.f;
    EXPECT_EQ(p.green, c.green) << c.f;
    EXPECT_EQ(p.blue, c.blue) << c.f;
    EXPECT_EQ(p.pad, c.fourth) << c.f;
  }
}

TEST(R2RFView, PixelMapping) {
  std::unique_ptr<R2RFView> v(DefaultView());
  // Column 0 and row 0 at the default link: x = y = +-7.525.
  gRecordFirst = true;
  v->SetFunction(RecordFirst);
  EXPECT_NEAR(gSeenX, -7.525f, 1e-5);
  EXPECT_NEAR(gSeenY, 7.525f, 1e-5);

  // The function's origin sits at column and row 150.5: a terrain positive only in
  // the quadrant x > 0, y > 0 lights columns from 151 and rows up to 150.
  v->SetFunction([](float x, float y) { return (x > 0 && y > 0) ? 1.0f : 0.0f; });
  const BBitmap* b = v->TerrainBitmap();
  EXPECT_EQ(Word(b, 151, 150), 255u);
  EXPECT_EQ(Word(b, 150, 150), 0u);
  EXPECT_EQ(Word(b, 151, 151), 0u);

  // Link screen point (0, 0): the link function point at the bottom-left corner, so
  // the whole image shows x > 0, y > 0 but for column 0 (x = 0) and the last row's
  // neighbour below (y of the last row is s).
  v->SetLinkScreenX(0);
  v->SetLinkScreenY(0);
  b = v->TerrainBitmap();
  EXPECT_EQ(Word(b, 0, 0), 0u);      // x = 0 exactly
  EXPECT_EQ(Word(b, 1, 300), 255u);  // y = s at the last row
  EXPECT_EQ(Word(b, 300, 0), 255u);
}

TEST(R2RFView, MakeBitmapAtOtherSizesShowsTheSameWindow) {
  std::unique_ptr<R2RFView> v(DefaultView());
  v->SetFunction([](float x, float y) { return (x > 0 && y > 0) ? 1.0f : 0.0f; });
  // Twice the pixels at half the scale: the origin moves from 150.5 to 300.5.
  std::unique_ptr<BBitmap> b(v->MakeBitmap(BRect(0, 0, 600, 600), 0.05f * 300 / 600));
  ASSERT_TRUE(b);
  EXPECT_EQ(b->BytesPerRow() / 4, 601);
  EXPECT_EQ(Word(b.get(), 301, 300), 255u);
  EXPECT_EQ(Word(b.get(), 300, 300), 0u);
  EXPECT_EQ(Word(b.get(), 301, 301), 0u);
}

namespace {

// A voice table with envelopes and one active voice, as the audio thread leaves it.
struct OverlayFixture : ::testing::Test {
  EnvData dcx{-1, 1, 10}, dcy{-1, 1, 10}, ax{0, 1, 10}, ay{0, 1, 10};
  sound_param params;
  relaxed<float> controllers[kControllerCount];
  VoiceTable table;
  BWindow window{BRect(100, 100, 500, 500), "test", B_TITLED_WINDOW, 0};
  R2RFView* view = DefaultView();

  void SetUp() override {
    params.dcxdtenv = &dcx;
    params.dcydtenv = &dcy;
    params.axenv = &ax;
    params.ayenv = &ay;
    window.AddChild(view);
    window.Show();
  }
  void TearDown() override { window.Lock(); }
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
    const BBitmap* b = view->TerrainBitmap();
    int n = 0;
    for (int32 i = 1; i < b->BitsLength(); i += 4) n += static_cast<const uint8*>(b->Bits())[i] == 200;
    return n;
  }
};

}  // namespace

TEST_F(OverlayFixture, NothingBeforeTheSoundState) {
  Activate(0, 0, 0);
  window.TakeUpdateRect();
  view->Pulse();
  EXPECT_EQ(view->PathCount(), 0);
  EXPECT_FALSE(window.TakeUpdateRect().IsValid());
}

TEST_F(OverlayFixture, FiftyOnePointsPerVoiceThenErased) {
  view->SetSoundParam(controllers, &params, table.slot);
  SetRadius(1.0f);  // a circle of radius 1: 20 pixels at scale 0.05
  Activate(3, 0, 0);
  Activate(7, 2, -1);
  window.TakeUpdateRect();
  view->Pulse();
  EXPECT_EQ(view->PathCount(), 2 * 51);
  EXPECT_GT(CountGreen(), 60);  // distinct pixels of two circles
  // The first point of voice 3 lies at angle d on the circle: (cos d, sin d).
  const BRect box = view->PathBox();
  EXPECT_NEAR(box.left, 150.0f - 20.0f, 0.5f);
  EXPECT_NEAR(box.right, 150.0f + 2 * 20.0f + 20.0f, 0.5f);
  BRect update = window.TakeUpdateRect();
  ASSERT_TRUE(update.IsValid());
  // Window coordinates: the view sits at (10, 10); the box grown by one pixel.
  EXPECT_NEAR(update.left, box.left + 10 - 1, 1e-3);
  EXPECT_NEAR(update.bottom, box.bottom + 10 + 1, 1e-3);

  // No voice any more: the path is erased and the old box is invalidated once.
  table.slot[3].active = false;
  table.slot[7].active = false;
  view->Pulse();
  EXPECT_EQ(view->PathCount(), 0);
  EXPECT_EQ(CountGreen(), 0);
  EXPECT_TRUE(window.TakeUpdateRect().IsValid());
  view->Pulse();
  EXPECT_FALSE(window.TakeUpdateRect().IsValid());
}

TEST_F(OverlayFixture, ErasingRestoresTheTerrainGreen) {
  // A terrain above 1 carries green of its own (no clipping); the overlay must not
  // destroy it when it is erased.
  gConstant = 1.5f;
  view->SetFunction(Constant);
  view->SetSoundParam(controllers, &params, table.slot);
  Activate(0, 0, 0);
  view->Pulse();
  EXPECT_EQ(Pixel(view->TerrainBitmap(), 150, 150).green, 200);
  table.slot[0].active = false;
  view->Pulse();
  EXPECT_EQ(Pixel(view->TerrainBitmap(), 150, 150).green, 1);
}

TEST_F(OverlayFixture, OrbitOutsideTheViewPaintsNothingButInvalidates) {
  view->SetSoundParam(controllers, &params, table.slot);
  // Far left of the 15-unit window: its box reaches into the view only through the
  // union with the empty box (right edge 0), grown by one pixel.
  Activate(0, -100, 0);
  SetRadius(1.0f);
  window.TakeUpdateRect();
  view->Pulse();
  EXPECT_EQ(view->PathCount(), 0);
  EXPECT_EQ(CountGreen(), 0);
  EXPECT_TRUE(window.TakeUpdateRect().IsValid());
  table.slot[0].active = false;
  view->Pulse();  // the previous box still counts once
  EXPECT_TRUE(window.TakeUpdateRect().IsValid());
}

TEST_F(OverlayFixture, RebuildDropsTheOverlayOfTheOldBitmap) {
  view->SetSoundParam(controllers, &params, table.slot);
  Activate(0, 0, 0);
  view->Pulse();
  ASSERT_EQ(view->PathCount(), 51);
  view->SetScale(0.1f);
  EXPECT_EQ(view->PathCount(), 0);
  EXPECT_EQ(CountGreen(), 0);
}
