// The envelope editor: one envelope (its data half is EnvData) drawn as a broken line
// with the key gate below it, edited with the mouse. Every gesture changes the point
// list only; the list reaches the sound (ProduceCalcPts) when the button is released
// or the cursor leaves the view. Window thread only, apart from EnvData::Value.
#pragma once

#include "EnvData.h"
#include "View.h"

class EnvView : public BView, public EnvData {
 public:
  // The curve area's margins, in pixels.
  static constexpr float kMarginX = 9;
  static constexpr float kMarginTop = 3;
  static constexpr float kMarginBottom = 9;

  EnvView(BRect frame, const char* name, float valueMin, float valueMax, float timeSpan,
          uint32 resizingMode, rgb_color viewColor, rgb_color curveColor);
  ~EnvView() override;

  void Draw(BRect updateRect) override;
  void MouseDown(BPoint where) override;
  void MouseUp(BPoint where) override;
  void MouseMoved(BPoint where, uint32 transit, const BMessage* dragMessage) override;
  void FrameResized(float newWidth, float newHeight) override;

  // Where a point is drawn, and the point (new, owned by the caller) at a position.
  BPoint EnvPoint2View(const EnvPoint* point) const;
  EnvPoint* View2EnvPoint(BPoint where) const;

  // x of the boundary between the key-down and the key-up part.
  float KeyMarkX() const;
  rgb_color CurveColor() const { return curveColor_; }
  const EnvPoint* DragPoint() const { return dragPoint_; }

 private:
  void EndDrag();
  float TimeToX(float t, bool keyUp) const;

  EnvPoint* dragPoint_ = nullptr;
  EnvPoint* dragPrev_ = nullptr;
  EnvPoint* dragNext_ = nullptr;
  float dragMin_ = 0;  // the drag point's time range, fixed when the drag starts
  float dragMax_ = 0;
  rgb_color curveColor_;
};
