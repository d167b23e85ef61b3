// BScrollBar: a value in a range, drawn as a track with a thumb. Window thread only.
#pragma once

#include "InterfaceDefs.h"
#include "View.h"

constexpr float B_V_SCROLL_BAR_WIDTH = 14;
constexpr float B_H_SCROLL_BAR_HEIGHT = 14;

class BScrollBar : public BView {
 public:
  BScrollBar(BRect frame, const char* name, BView* target, float min, float max,
             orientation direction);

  void SetValue(float value);
  float Value() const { return value_; }
  void SetRange(float min, float max);
  void GetRange(float* min, float* max) const { *min = min_, *max = max_; }
  orientation Orientation() const { return orientation_; }
  void SetTarget(BView* target) { target_ = target; }
  BView* Target() const { return target_; }

  void Draw(BRect updateRect) override;

 private:
  BView* target_;
  float min_, max_, value_ = 0;
  orientation orientation_;
};
