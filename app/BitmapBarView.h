// The logo bar across the top of the main window: a left and a right logo with a
// middle picture stretched between them. Window thread only.
#pragma once

#include "InterfaceKit.h"

class BitmapBarView : public BView {
 public:
  // Takes ownership of the three bitmaps; each may be null (then nothing is drawn in
  // its place, and a missing end logo counts as width 0).
  BitmapBarView(BBitmap* left, BBitmap* middle, BBitmap* right, BRect frame, const char* name,
                uint32 resizingMode, uint32 flags);
  ~BitmapBarView() override;

  void Draw(BRect updateRect) override;
  void FrameResized(float newWidth, float newHeight) override;

 private:
  BBitmap* left_;
  BBitmap* middle_;
  BBitmap* right_;
};
