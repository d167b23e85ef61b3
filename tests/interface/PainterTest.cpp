// Views drawn headless into a bitmap, checked pixel by pixel.
#include <gtest/gtest.h>

#include <functional>

#include "InterfaceKit.h"

namespace {

// Each test fills a Fixture window with Drawn views whose drawing code is a lambda, renders it
// once and compares single pixels with the expected colours. Rendering calls Draw on the views
// before it returns, so values a lambda stores by reference can be checked straight afterwards.
// Drawing calls use view coordinates while the checks use window coordinates, so a view's left and
// top must be added to get from one to the other.
const rgb_color kRed = make_color(255, 0, 0), kGreen = make_color(0, 255, 0),
                kBlue = make_color(0, 0, 255), kWhite = make_color(255, 255, 255);

class Drawn : public BView {
 public:
  // The flags default to B_WILL_DRAW, without which Draw is not called; a test passes 0 to check
  // just that.
  Drawn(BRect frame, std::function<void(BView*)> draw, uint32 flags = B_WILL_DRAW)
      : BView(frame, "drawn", B_FOLLOW_NONE, flags), draw_(std::move(draw)) {}
  void Draw(BRect) override { draw_(this); }

 private:
  std::function<void(BView*)> draw_;
};

struct Fixture {
  // Both edges are inclusive, so the bitmap covers 100 by 80 pixels.
  BWindow window{BRect(0, 0, 99, 79), "paint", B_TITLED_WINDOW, 0};
  BBitmap* Render() { return RenderWindowToBitmap(&window); }
};

TEST(SoftwarePainter, ViewColourLinesAndRectsInViewCoordinates) {
  Fixture f;
  // The view starts at (10, 20), so the blue square at 20..22, 10..12 lands on window pixels
  // 30..32 in both directions.
  auto* v = new Drawn(BRect(10, 20, 59, 59), [](BView* v) {
    v->SetHighColor(255, 0, 0);
    v->StrokeLine(BPoint(0, 0), BPoint(9, 0));
    v->SetHighColor(0, 0, 255);
    v->FillRect(BRect(20, 10, 22, 12));
    v->SetLowColor(0, 255, 0);
    v->FillRect(BRect(30, 30, 30, 30), B_SOLID_LOW);
    v->SetHighColor(255, 0, 0);
    v->StrokeRect(BRect(40, 5, 44, 9));
  });
  v->SetViewColor(180, 180, 180);
  f.window.AddChild(v);
  // The caller owns the bitmap that Render returns, so each test hands it to a unique_ptr.
  std::unique_ptr<BBitmap> shot(f.Render());
  ASSERT_TRUE(shot && shot->IsValid());
  struct Px {
    int x, y;
    rgb_color c;
  };
  const rgb_color grey = make_color(180, 180, 180);
  const Px expect[] = {
      {10, 20, kRed}, {19, 20, kRed}, {20, 20, grey},      // both end points, nothing after
      {30, 30, kBlue}, {32, 32, kBlue}, {33, 32, grey},    // inclusive edges
      {40, 50, kGreen},                                     // low-colour pattern
      {50, 25, kRed}, {54, 29, kRed}, {52, 27, grey},      // outline only
      {9, 20, make_color(0, 0, 0)}, {60, 59, make_color(0, 0, 0)},  // outside the view: untouched
      {59, 59, grey},
  };
  for (const Px& p : expect) {
    rgb_color got = PixelAt(*shot, p.x, p.y);
    // The casts print the channels as numbers; a uint8 would be streamed as a character.
    EXPECT_EQ(got, p.c) << "at " << p.x << "," << p.y << " got " << int(got.red) << ","
                        << int(got.green) << "," << int(got.blue);
  }
}

TEST(SoftwarePainter, DrawingStaysInsideTheViewAndTransparentViewsKeepWhatIsBelow) {
  Fixture f;
  auto* below = new Drawn(BRect(0, 0, 99, 79), [](BView*) {});
  below->SetViewColor(kBlue);
  auto* over = new Drawn(BRect(20, 20, 39, 39), [](BView* v) {
    v->SetHighColor(255, 0, 0);
    // In the window this row runs from x = -80 to 120 at y = 25, and only 20..39 may turn red.
    v->FillRect(BRect(-100, 5, 100, 5));  // a row far wider than the view
  });
  over->SetViewColor(B_TRANSPARENT_COLOR);
  f.window.AddChild(below);
  // Added after the blue view, so it is painted on top of it.
  f.window.AddChild(over);
  std::unique_ptr<BBitmap> shot(f.Render());
  EXPECT_EQ(PixelAt(*shot, 20, 25), kRed);
  EXPECT_EQ(PixelAt(*shot, 39, 25), kRed);
  EXPECT_EQ(PixelAt(*shot, 19, 25), kBlue);
  EXPECT_EQ(PixelAt(*shot, 40, 25), kBlue);
  EXPECT_EQ(PixelAt(*shot, 30, 30), kBlue) << "a transparent view is not erased";
}

TEST(SoftwarePainter, BitmapsAreScaledIntoTheDestination) {
  // 2 x 2 source: red, green / blue, white.
  BBitmap src(BRect(0, 0, 1, 1), B_RGB32);
  uint8* b = static_cast<uint8*>(src.Bits());
  const rgb_color colours[4] = {kRed, kGreen, kBlue, kWhite};
  for (int i = 0; i < 4; ++i) {
    // Pixel i sits in row i / 2 and column i % 2, four bytes apart; rows are stepped by
    // BytesPerRow because they may be padded. Blue comes first in memory.
    uint8* p = b + (i / 2) * src.BytesPerRow() + (i % 2) * 4;
    p[0] = colours[i].blue, p[1] = colours[i].green, p[2] = colours[i].red;
  }
  Fixture f;
  auto* v = new Drawn(BRect(0, 0, 99, 79), [&](BView* v) {
    v->DrawBitmap(&src, BRect(10, 10, 19, 19));  // 2 x 2 into 10 x 10
    v->DrawBitmap(&src, BPoint(50, 50));         // unscaled
  });
  f.window.AddChild(v);
  std::unique_ptr<BBitmap> shot(f.Render());
  EXPECT_EQ(PixelAt(*shot, 10, 10), kRed);
  EXPECT_EQ(PixelAt(*shot, 14, 14), kRed);
  // Each source pixel covers 5 by 5 destination pixels, so red ends at 14 and green begins at 15.
  EXPECT_EQ(PixelAt(*shot, 15, 10), kGreen);
  EXPECT_EQ(PixelAt(*shot, 10, 15), kBlue);
  EXPECT_EQ(PixelAt(*shot, 19, 19), kWhite);
  EXPECT_EQ(PixelAt(*shot, 20, 20), kWhite) << "view colour beyond the destination";
  EXPECT_EQ(PixelAt(*shot, 50, 50), kRed);
  EXPECT_EQ(PixelAt(*shot, 51, 51), kWhite);
  EXPECT_EQ(PixelAt(*shot, 52, 51), kWhite);
}

TEST(SoftwarePainter, StringsAdvanceThePenAndLandAboveTheBaseline) {
  Fixture f;
  BPoint penAfter;
  auto* v = new Drawn(BRect(0, 0, 99, 79), [&](BView* v) {
    v->SetHighColor(0, 0, 0);
    v->MovePenTo(10, 40);
    v->DrawString("ab");
    v->DrawString(" c");
    penAfter = v->PenLocation();
  });
  f.window.AddChild(v);
  std::unique_ptr<BBitmap> shot(f.Render());
  BFont font;
  font_height h;
  font.GetHeight(&h);
  // The second string starts where the first left the pen, so the two advances must add up to the
  // width of the whole text.
  EXPECT_FLOAT_EQ(penAfter.x, 10 + font.StringWidth("ab c"));
  EXPECT_EQ(penAfter.y, 40);
  const rgb_color black = make_color(0, 0, 0);
  EXPECT_EQ(PixelAt(*shot, 11, 40), black);
  EXPECT_EQ(PixelAt(*shot, 11, 41), kWhite) << "nothing below the baseline";
  EXPECT_EQ(PixelAt(*shot, 11, int(40 - h.ascent)), kWhite) << "nothing above the ascent";
  // One pixel past the end of "ab", which is inside the blank that opens the second string.
  int blank = int(10 + font.StringWidth("ab") + 1);
  EXPECT_EQ(PixelAt(*shot, blank, 38), kWhite) << "a blank draws nothing";
}

TEST(SoftwarePainter, ViewsWithoutWillDrawAreFilledButNotDrawn) {
  Fixture f;
  bool drew = false;
  auto* v = new Drawn(BRect(0, 0, 99, 79), [&](BView*) { drew = true; }, 0);
  v->SetViewColor(kGreen);
  f.window.AddChild(v);
  std::unique_ptr<BBitmap> shot(f.Render());
  EXPECT_FALSE(drew);
  EXPECT_EQ(PixelAt(*shot, 50, 50), kGreen);
  // Drawing calls outside a drawing pass change nothing and do not crash.
  v->FillRect(BRect(0, 0, 10, 10));
}

}  // namespace
