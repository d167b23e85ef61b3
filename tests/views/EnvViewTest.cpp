// The envelope editor's gestures and drawing, driven headless through the window's
// event dispatch (window coordinates; the editor sits at the editor view's frame).
#include <gtest/gtest.h>

#include <memory>

#include "Bitmap.h"
#include "EnvView.h"
#include "SoftwarePainter.h"
#include "Window.h"

namespace {

constexpr rgb_color kGrey = {180, 180, 180, 255};
constexpr rgb_color kCurve = {192, 64, 64, 0};

struct EnvFixture : ::testing::Test {
  BWindow window{BRect(0, 0, 1000, 200), "env", B_TITLED_WINDOW, 0};
  // The Ax editor of the sheet: 485 x 92, range 0..1, span 10 s.
  EnvView* env = new EnvView(BRect(440, 10, 925, 102), "EnvView", 0, 1, 10, B_FOLLOW_LEFT_RIGHT,
                             kGrey, kCurve);
  void SetUp() override {
    window.AddChild(env);
    window.Show();
  }
  // Window position of a view position.
  BPoint W(float x, float y) const { return BPoint(440 + x, 10 + y); }
  void Click(float x, float y, uint32 buttons = B_PRIMARY_MOUSE_BUTTON) {
    window.DispatchMouseMoved(W(x, y), 0);
    window.DispatchMouseDown(W(x, y), buttons);
    window.DispatchMouseUp(W(x, y), 0);
  }
  void Drag(BPoint from, BPoint to) {
    window.DispatchMouseMoved(W(from.x, from.y), 0);
    window.DispatchMouseDown(W(from.x, from.y), B_PRIMARY_MOUSE_BUTTON);
    window.DispatchMouseMoved(W(to.x, to.y), B_PRIMARY_MOUSE_BUTTON);
    window.DispatchMouseUp(W(to.x, to.y), 0);
  }
  float Y(float val) const { return 3 + 80 * (1 - val); }  // H - 12 = 80
};

}  // namespace

TEST_F(EnvFixture, NewEditorGeometry) {
  ASSERT_EQ(env->CountPoints(), 1);
  EXPECT_EQ(env->EnvPoint2View(env->PointAt(0)), BPoint(9, 83));
  EXPECT_NEAR(env->KeyMarkX(), 9 + 467.0f * 2 / 3, 1e-3);
}

TEST_F(EnvFixture, ClicksAddPointsInEachPartAndClamp) {
  Click(400, Y(0.5f));  // key-up part: t = (400 - 320.33) * 10 / 467
  ASSERT_EQ(env->CountPoints(), 2);
  EXPECT_TRUE(env->PointAt(1)->fku);
  EXPECT_NEAR(env->PointAt(1)->t, 1.706f, 0.002f);
  EXPECT_NEAR(env->PointAt(1)->val, 0.5f, 1e-5);

  Click(484, Y(0.25f));  // beyond W - 9: clamps to S - D
  ASSERT_EQ(env->CountPoints(), 3);
  EXPECT_NEAR(env->PointAt(2)->t, 10.0f / 3, 1e-5);

  Click(100, 1);  // key-down part, above the curve area: value clamps to the maximum
  ASSERT_EQ(env->CountPoints(), 4);
  EXPECT_FALSE(env->PointAt(1)->fku);
  EXPECT_NEAR(env->PointAt(1)->t, 91 * 10.0f / 467, 1e-4);
  EXPECT_EQ(env->PointAt(1)->val, 1.0f);

  Click(5, Y(0.5f));  // left of the first point: nothing
  EXPECT_EQ(env->CountPoints(), 4);
}

TEST_F(EnvFixture, FirstPointMovesOnlyVerticallyAndStays) {
  Drag(BPoint(9, 83), BPoint(200, Y(0.75f)));
  EXPECT_EQ(env->PointAt(0)->t, 0.0f);
  EXPECT_NEAR(env->PointAt(0)->val, 0.75f, 1e-5);
  Click(9, Y(0.75f), B_SECONDARY_MOUSE_BUTTON);
  EXPECT_EQ(env->CountPoints(), 1);
}

TEST_F(EnvFixture, DragsStopAtNeighboursAndTheKeyMark) {
  Click(100, Y(0.5f));  // key-down point A
  Click(200, Y(0.5f));  // key-down point B (last key-down)
  Click(400, Y(0.5f));  // first key-up point C
  Click(450, Y(0.2f));  // key-up point D (last)
  ASSERT_EQ(env->CountPoints(), 5);
  const float tA = env->PointAt(1)->t, tC = env->PointAt(3)->t;

  // A to the right stops at B's time; B to the right stops at D (the key-down span),
  // even when the cursor goes into the key-up part.
  Drag(env->EnvPoint2View(env->PointAt(1)), BPoint(300, Y(0.5f)));
  EXPECT_EQ(env->PointAt(1)->t, env->PointAt(2)->t);
  Drag(env->EnvPoint2View(env->PointAt(2)), BPoint(470, Y(0.5f)));
  EXPECT_NEAR(env->PointAt(2)->t, 20.0f / 3, 1e-5);
  EXPECT_FALSE(env->PointAt(2)->fku);

  // C to the left stops at the key mark (t 0 of the key-up part), never changing part.
  Drag(env->EnvPoint2View(env->PointAt(3)), BPoint(30, Y(0.5f)));
  EXPECT_EQ(env->PointAt(3)->t, 0.0f);
  EXPECT_TRUE(env->PointAt(3)->fku);
  // D dragged into the key-down part stops at C and stays a key-up point.
  Drag(env->EnvPoint2View(env->PointAt(4)), BPoint(200, Y(0.2f)));
  EXPECT_TRUE(env->PointAt(4)->fku);
  EXPECT_EQ(env->PointAt(4)->t, env->PointAt(3)->t);
  (void)tA;
  (void)tC;

  // Two points at one position: a click there takes the later one.
  window.DispatchMouseMoved(W(env->EnvPoint2View(env->PointAt(4)).x, Y(0.2f)), 0);
  window.DispatchMouseDown(W(env->EnvPoint2View(env->PointAt(4)).x, Y(0.2f)), B_PRIMARY_MOUSE_BUTTON);
  EXPECT_EQ(env->DragPoint(), env->PointAt(4));
  window.DispatchMouseUp(W(0, 0), 0);
}

TEST_F(EnvFixture, SecondaryClickDeletesAtOnceAndMovingMovesNothing) {
  Click(400, Y(0.5f));
  ASSERT_EQ(env->CountPoints(), 2);
  const BPoint p = env->EnvPoint2View(env->PointAt(1));
  window.DispatchMouseMoved(W(p.x, p.y), 0);
  window.DispatchMouseDown(W(p.x, p.y), B_SECONDARY_MOUSE_BUTTON);
  EXPECT_EQ(env->CountPoints(), 1);
  window.DispatchMouseMoved(W(p.x + 20, p.y), B_SECONDARY_MOUSE_BUTTON);
  window.DispatchMouseUp(W(p.x + 20, p.y), 0);
  EXPECT_EQ(env->CountPoints(), 1);
  EXPECT_EQ(env->PointAt(0)->val, 0.0f);
}

TEST_F(EnvFixture, TheSoundChangesOnlyOnReleaseOrLeaving) {
  window.DispatchMouseMoved(W(9, 83), 0);
  window.DispatchMouseDown(W(9, 83), B_PRIMARY_MOUSE_BUTTON);
  window.DispatchMouseMoved(W(9, Y(0.5f)), B_PRIMARY_MOUSE_BUTTON);
  EXPECT_EQ(env->Value(0, false, 0), 0.0f);  // still the old snapshot
  window.DispatchMouseUp(W(9, Y(0.5f)), 0);
  EXPECT_NEAR(env->Value(0, false, 0), 0.5f, 1e-5);

  // Leaving the view ends the drag and publishes too.
  window.DispatchMouseDown(W(9, Y(0.5f)), B_PRIMARY_MOUSE_BUTTON);
  window.DispatchMouseMoved(W(9, Y(0.25f)), B_PRIMARY_MOUSE_BUTTON);
  EXPECT_NEAR(env->Value(0, false, 0), 0.5f, 1e-5);
  window.DispatchMouseMoved(W(-100, Y(0.25f)), B_PRIMARY_MOUSE_BUTTON);  // out of the editor
  EXPECT_NEAR(env->Value(0, false, 0), 0.25f, 1e-5);
  EXPECT_EQ(env->DragPoint(), nullptr);
  window.DispatchMouseUp(W(-100, 0), 0);
}

TEST_F(EnvFixture, DragInvalidatesOnlyTheSegmentsAtThePoint) {
  Click(100, Y(0.5f));
  Click(200, Y(0.5f));
  window.TakeUpdateRect();
  const BPoint a = env->EnvPoint2View(env->PointAt(1));
  window.DispatchMouseDown(W(a.x, a.y), B_PRIMARY_MOUSE_BUTTON);
  window.TakeUpdateRect();
  window.DispatchMouseMoved(W(a.x + 5, a.y - 10), B_PRIMARY_MOUSE_BUTTON);
  BRect r = window.TakeUpdateRect();
  // From x of the range's lowest time (the first point's, t 0: x 9) to the successor's
  // x, from the top (value max, y 3) to the bottom (value min, y H - 9), grown by 1.
  EXPECT_NEAR(r.left, 440 + 9 - 1, 1e-3);
  EXPECT_NEAR(r.right, 440 + 200 + 1, 0.6);
  EXPECT_NEAR(r.top, 10 + 3 - 1, 1e-3);
  EXPECT_NEAR(r.bottom, 10 + 83 + 1, 1e-3);
  window.DispatchMouseUp(W(a.x + 5, a.y - 10), 0);
}

TEST_F(EnvFixture, DrawingByPixelRules) {
  Click(100, Y(0.5f));
  Click(400, Y(1.0f));
  std::unique_ptr<BBitmap> shot(RenderWindowToBitmap(&window));
  ASSERT_TRUE(shot);
  auto at = [&](float x, float y) { return PixelAt(*shot, int32(440 + x), int32(10 + y)); };
  auto isCurve = [&](rgb_color c) { return c.red == 192 && c.green == 64 && c.blue == 64; };
  auto isBack = [&](rgb_color c) { return c.red == 180 && c.green == 180 && c.blue == 180; };
  const float h = 92, keyMark = env->KeyMarkX();
  // The first point's square, the sustain line to the key mark at the 0.5 level,
  // the final level to W - 9, and the key gate.
  EXPECT_TRUE(isCurve(at(8, 82)) && isCurve(at(10, 84)));
  EXPECT_TRUE(isCurve(at(250, Y(0.5f))));
  EXPECT_TRUE(isCurve(at(470, Y(1.0f))));
  EXPECT_TRUE(isBack(at(480, Y(1.0f))));
  EXPECT_TRUE(isCurve(at(5, h - 3)));
  EXPECT_TRUE(isCurve(at(100, h - 6)));
  EXPECT_TRUE(isBack(at(100, h - 3)));
  EXPECT_TRUE(isCurve(at(keyMark + 50, h - 3)));
  EXPECT_TRUE(isBack(at(keyMark + 50, h - 6)));
  EXPECT_TRUE(isBack(at(250, 40)));
}

TEST_F(EnvFixture, WideningTheWindowStretchesTheCurve) {
  Click(400, Y(0.5f));
  const float t = env->PointAt(1)->t;
  window.ResizeBy(200, 0);
  EXPECT_EQ(env->Frame().Width(), 685);
  EXPECT_NEAR(env->EnvPoint2View(env->PointAt(1)).x, 9 + 667 * (20.0f / 3 + t) / 10, 1e-3);
}
