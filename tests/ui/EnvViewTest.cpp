// The envelope editor's gestures and geometry, driven headless: each event is handed to
// the editor as FLTK hands it to the widget under the mouse (and a drag, once pushed, to
// the pushed widget wherever the mouse goes).
#include <gtest/gtest.h>

#include <FL/Enumerations.H>
#include <FL/Fl.H>

#include <cmath>

#include "ui/EnvView.h"

namespace {

struct EnvFixture : ::testing::Test {
  EnvData data{0, 1, 10};
  // The Ax editor of the sheet: 486 x 93 pixels at (440, 10), range 0..1, span 10 s.
  EnvView env{440, 10, 486, 93, data, fl_rgb_color(192, 64, 64)};
  int edits = 0;

  void SetUp() override {
    env.edited = [this] { ++edits; };
  }

  // Sends an event at a position in the editor.
  int Send(int event, float x, float y, int button = FL_LEFT_MOUSE) {
    Fl::e_x = 440 + int(std::floor(x + 0.5f));
    Fl::e_y = 10 + int(std::floor(y + 0.5f));
    Fl::e_keysym = FL_Button + button;
    Fl::e_state = event == FL_RELEASE ? 0 : (button == FL_LEFT_MOUSE ? FL_BUTTON1 : FL_BUTTON3);
    return env.handle(event);
  }
  void Click(float x, float y, int button = FL_LEFT_MOUSE) {
    Send(FL_PUSH, x, y, button);
    Send(FL_RELEASE, x, y, button);
  }
  void Drag(EnvView::point from, EnvView::point to) {
    Send(FL_PUSH, from.x, from.y);
    Send(FL_DRAG, to.x, to.y);
    Send(FL_RELEASE, to.x, to.y);
  }
  static float Y(float val) { return 3 + 80 * (1 - val); }  // h - 1 - 12 = 80
  EnvView::point At(int i) const { return env.EnvPoint2View(data.PointAt(i)); }
};

}  // namespace

TEST_F(EnvFixture, NewEditorGeometry) {
  ASSERT_EQ(data.CountPoints(), 1);
  EXPECT_EQ(At(0), (EnvView::point{9, 83}));
  EXPECT_NEAR(env.KeyMarkX(), 9 + 467.0f * 2 / 3, 1e-3);
  EXPECT_EQ(&env.Data(), &data);
}

// At scale 2 (an editor twice as large) a point stands where it stands at 1, doubled:
// the margins grow, and so does the square a press takes hold of.
TEST(EnvViewScale, AtScaleTwoThePointsStandAtTwiceTheirPlaceAndAreHitAsEasily) {
  EnvData one{0, 1, 10}, two{0, 1, 10};
  EnvView small(0, 0, 486, 93, one, FL_RED);
  EnvView large(0, 0, 1, 1, two, FL_RED);
  large.SetPixelScale(2);
  large.resize(0, 0, 972, 186);
  for (EnvData* d : {&one, &two}) {
    d->AddPoint(new EnvPoint{2.5f, false, 0.75f}, 1);
    d->AddPoint(new EnvPoint{1.0f, true, 0.25f}, 2);
  }
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const EnvView::point a = small.EnvPoint2View(one.PointAt(i)), b = large.EnvPoint2View(two.PointAt(i));
    // The float geometry spans w - 1 pixels: 485 at 1, 971 at 2, so twice plus a pixel's share.
    EXPECT_NEAR(b.x, 2 * a.x, 1.0f);
    EXPECT_NEAR(b.y, 2 * a.y, 1.0f);
  }
  EXPECT_NEAR(large.KeyMarkX(), 2 * small.KeyMarkX(), 1.0f);
  EXPECT_EQ(large.EnvPoint2View(two.PointAt(0)).x, 18.0f) << "the left margin, doubled";
  // A press 3 pixels off a point takes hold of it at 2 (it would add one at 1): the
  // primary button held and moved drags it.
  const EnvView::point p = large.EnvPoint2View(two.PointAt(1));
  Fl::e_x = int(std::lround(p.x + 3));
  Fl::e_y = int(std::lround(p.y + 3));
  Fl::e_keysym = FL_Button + FL_LEFT_MOUSE;
  Fl::e_state = FL_BUTTON1;
  large.handle(FL_PUSH);
  EXPECT_EQ(two.CountPoints(), 3) << "no point added";
  EXPECT_EQ(large.DragPoint(), two.PointAt(1));
  Fl::e_state = 0;
  large.handle(FL_RELEASE);
}

TEST_F(EnvFixture, ClicksAddPointsInEachPartAndClamp) {
  Click(400, Y(0.5f));  // key-up part: t = (400 - 320.33) * 10 / 467
  ASSERT_EQ(data.CountPoints(), 2);
  EXPECT_TRUE(data.PointAt(1)->fku);
  EXPECT_NEAR(data.PointAt(1)->t, 1.706f, 0.002f);
  EXPECT_NEAR(data.PointAt(1)->val, 0.5f, 1e-5);

  Click(484, Y(0.25f));  // beyond w - 1 - 9: clamps to S - D
  ASSERT_EQ(data.CountPoints(), 3);
  EXPECT_NEAR(data.PointAt(2)->t, 10.0f / 3, 1e-5);

  Click(100, 1);  // key-down part, above the curve area: value clamps to the maximum
  ASSERT_EQ(data.CountPoints(), 4);
  EXPECT_FALSE(data.PointAt(1)->fku);
  EXPECT_NEAR(data.PointAt(1)->t, 91 * 10.0f / 467, 1e-4);
  EXPECT_EQ(data.PointAt(1)->val, 1.0f);

  Click(5, Y(0.5f));  // left of the first point: nothing
  EXPECT_EQ(data.CountPoints(), 4);
  EXPECT_EQ(edits, 3);
}

TEST_F(EnvFixture, FirstPointMovesOnlyVerticallyAndStays) {
  Drag({9, 83}, {200, Y(0.75f)});
  EXPECT_EQ(data.PointAt(0)->t, 0.0f);
  EXPECT_NEAR(data.PointAt(0)->val, 0.75f, 1e-5);
  Click(9, Y(0.75f), FL_RIGHT_MOUSE);
  EXPECT_EQ(data.CountPoints(), 1);
}

TEST_F(EnvFixture, DragsStopAtNeighboursAndTheKeyMark) {
  Click(100, Y(0.5f));  // key-down point A
  Click(200, Y(0.5f));  // key-down point B (last key-down)
  Click(400, Y(0.5f));  // first key-up point C
  Click(450, Y(0.2f));  // key-up point D (last)
  ASSERT_EQ(data.CountPoints(), 5);

  // A to the right stops at B's time; B to the right stops at the key-down span, even
  // when the cursor goes into the key-up part.
  Drag(At(1), {300, Y(0.5f)});
  EXPECT_EQ(data.PointAt(1)->t, data.PointAt(2)->t);
  Drag(At(2), {470, Y(0.5f)});
  EXPECT_NEAR(data.PointAt(2)->t, 20.0f / 3, 1e-5);
  EXPECT_FALSE(data.PointAt(2)->fku);

  // C to the left stops at the key mark (t 0 of the key-up part), never changing part.
  Drag(At(3), {30, Y(0.5f)});
  EXPECT_EQ(data.PointAt(3)->t, 0.0f);
  EXPECT_TRUE(data.PointAt(3)->fku);
  // D dragged into the key-down part stops at C and stays a key-up point.
  Drag(At(4), {200, Y(0.2f)});
  EXPECT_TRUE(data.PointAt(4)->fku);
  EXPECT_EQ(data.PointAt(4)->t, data.PointAt(3)->t);

  // Two points at one position: a click there takes the later one.
  Send(FL_PUSH, At(4).x, Y(0.2f));
  EXPECT_EQ(env.DragPoint(), data.PointAt(4));
  Send(FL_RELEASE, At(4).x, Y(0.2f));
}

TEST_F(EnvFixture, SecondaryClickDeletesAtOnceAndMovingMovesNothing) {
  Click(400, Y(0.5f));
  ASSERT_EQ(data.CountPoints(), 2);
  EXPECT_NEAR(data.Value(5, true, 0.3f), 0.5f, 1e-6);  // past the key-up point
  const EnvView::point p = At(1);
  Send(FL_PUSH, p.x, p.y, FL_RIGHT_MOUSE);
  EXPECT_EQ(data.CountPoints(), 1);
  Send(FL_DRAG, p.x + 20, p.y, FL_RIGHT_MOUSE);
  Send(FL_RELEASE, p.x + 20, p.y, FL_RIGHT_MOUSE);
  EXPECT_EQ(data.CountPoints(), 1);
  EXPECT_EQ(data.PointAt(0)->val, 0.0f);
  // Both gestures reached the sound: the deleted point is gone from it too.
  EXPECT_EQ(edits, 2);
  EXPECT_EQ(data.Value(5, true, 0.3f), 0.0f);
}

TEST_F(EnvFixture, TheSoundChangesOnlyOnReleaseOrLeaving) {
  Send(FL_PUSH, 9, 83);
  Send(FL_DRAG, 9, Y(0.5f));
  EXPECT_EQ(data.Value(0, false, 0), 0.0f);  // still the old snapshot
  EXPECT_EQ(edits, 0);
  Send(FL_RELEASE, 9, Y(0.5f));
  EXPECT_NEAR(data.Value(0, false, 0), 0.5f, 1e-5);
  EXPECT_EQ(edits, 1);

  // Leaving the editor ends the drag and publishes too; coming back moves nothing.
  Send(FL_PUSH, 9, Y(0.5f));
  Send(FL_DRAG, 9, Y(0.25f));
  EXPECT_NEAR(data.Value(0, false, 0), 0.5f, 1e-5);
  Send(FL_DRAG, -100, Y(0.25f));  // out of the editor
  EXPECT_NEAR(data.Value(0, false, 0), 0.25f, 1e-5);
  EXPECT_EQ(env.DragPoint(), nullptr);
  EXPECT_EQ(edits, 2);
  Send(FL_DRAG, 9, Y(0.75f));
  Send(FL_RELEASE, 9, Y(0.75f));
  EXPECT_NEAR(data.PointAt(0)->val, 0.25f, 1e-5);
  EXPECT_EQ(edits, 2);

  // A press on a point that moves nothing records no edit.
  Click(9, Y(0.25f));
  Send(FL_LEAVE, 0, 0);
  EXPECT_EQ(edits, 2);
}

TEST_F(EnvFixture, DamageCoversTheWholeEditorOnAnEditAndTheSegmentsWhileDragging) {
  Click(100, Y(0.5f));
  EXPECT_EQ(env.PendingDamage().x, 440);
  EXPECT_EQ(env.PendingDamage().w, 486);
  EXPECT_EQ(env.PendingDamage().h, 93);
  Click(200, Y(0.5f));
  env.clear_damage();  // as the window does once it has drawn
  EXPECT_TRUE(env.PendingDamage().Empty());

  const EnvView::point a = At(1);
  Send(FL_PUSH, a.x, a.y);
  EXPECT_TRUE(env.PendingDamage().Empty());  // taking hold of a point draws nothing
  Send(FL_DRAG, a.x + 5, a.y - 10);
  const EnvView::area r = env.PendingDamage();
  // From x of the range's lowest time (the first point's, t 0: x 9) to the successor's
  // x, from the top (value max, y 3) to the bottom (value min, y h - 1 - 9), grown by 1.
  EXPECT_EQ(r.x, 440 + 9 - 1);
  EXPECT_NEAR(r.x + r.w - 1, 440 + At(2).x + 1, 1.0);
  EXPECT_EQ(r.y, 10 + 3 - 1);
  EXPECT_EQ(r.y + r.h - 1, 10 + 83 + 1);
  Send(FL_RELEASE, a.x + 5, a.y - 10);
}

TEST_F(EnvFixture, WideningStretchesTheCurve) {
  Click(400, Y(0.5f));
  const float t = data.PointAt(1)->t;
  env.resize(440, 10, 686, 93);
  EXPECT_NEAR(At(1).x, 9 + 667 * (20.0f / 3 + t) / 10, 1e-3);
}

// The points from the keyboard: choose with Home, End and Ctrl+arrows, move with the
// arrows within the range a drag has, delete with Delete; each key reaches the sound.
TEST_F(EnvFixture, KeysChooseMoveAndDeletePoints) {
  Click(100, Y(0.5f));
  Click(200, Y(0.25f));
  ASSERT_EQ(data.CountPoints(), 3);
  auto key = [&](int k, int state = 0) {
    Fl::e_keysym = k;
    Fl::e_state = state;
    return env.handle(FL_KEYBOARD);
  };
  edits = 0;
  EXPECT_EQ(env.SelectedPoint(), 2) << "the point added last";
  EXPECT_EQ(key(FL_Home), 1);
  EXPECT_EQ(env.SelectedPoint(), 0);
  EXPECT_EQ(key(FL_Right, FL_CTRL), 1);
  EXPECT_EQ(env.SelectedPoint(), 1);
  const EnvView::point before = At(1);
  EXPECT_EQ(key(FL_Right), 1);
  EXPECT_EQ(key(FL_Up, FL_SHIFT), 1);
  EXPECT_NEAR(At(1).x, before.x + 1, 1e-3);
  EXPECT_NEAR(At(1).y, before.y - 10, 1e-3);
  EXPECT_EQ(edits, 2);
  EXPECT_NEAR(data.Value(At(1).x < 0 ? 0 : data.PointAt(1)->t, false, 0), data.PointAt(1)->val, 1e-5)
      << "the moved point reached the sound";

  // No further than its neighbour, as a drag.
  for (int i = 0; i < 30; ++i) key(FL_Right, FL_SHIFT);
  EXPECT_EQ(data.PointAt(1)->t, data.PointAt(2)->t);

  // The first point moves up and down only, and stays.
  key(FL_Home);
  key(FL_Right, FL_SHIFT);
  EXPECT_EQ(data.PointAt(0)->t, 0.0f);
  EXPECT_EQ(key(FL_Delete), 1);
  EXPECT_EQ(data.CountPoints(), 3);

  key(FL_End);
  EXPECT_EQ(key(FL_Delete), 1);
  ASSERT_EQ(data.CountPoints(), 2);
  EXPECT_EQ(env.SelectedPoint(), 1);
  EXPECT_EQ(key('a'), 0) << "other keys are left to the window";
  Fl::e_state = 0;
}
