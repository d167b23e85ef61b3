/*
 * Maps an envelope's points to pixels and back, draws them as joined segments, and edits them with
 * the mouse. The time axis has two parts: key-down points count from the left margin, key-up
 * points from the key mark. MouseDown picks a point and fixes its time range, MouseMoved moves it
 * inside that range, and EndDrag drops the drag state and calls ProduceCalcPts. Hit testing,
 * dragging and drawing share the same conversions, so a point is grabbed exactly where it is
 * drawn.
 */
#include "EnvView.h"

#include <algorithm>

EnvView::EnvView(BRect frame, const char* name, float valueMin, float valueMax, float timeSpan,
                 uint32 resizingMode, rgb_color viewColor, rgb_color curveColor)
    : BView(frame, name, resizingMode, B_WILL_DRAW | B_FRAME_EVENTS),
      EnvData(valueMin, valueMax, timeSpan),
      curveColor_(curveColor) {
  SetViewColor(viewColor);
}

EnvView::~EnvView() = default;

// With a width of 218, a span of 10 and a key-down span of 6, 200 pixels are usable: a key-up
// point at t = 1 lies at 9 + 200 * 7 / 10 = 149.
float EnvView::TimeToX(float t, bool keyUp) const {
  const float w = Frame().Width();
  const float s = TimeSpan();
  return kMarginX + (w - 2 * kMarginX) * ((keyUp ? KeyDownSpan() + t : t) / s);
}

float EnvView::KeyMarkX() const {
  const float w = Frame().Width();
  return kMarginX + (w - 2 * kMarginX) * KeyDownSpan() / TimeSpan();
}

BPoint EnvView::EnvPoint2View(const EnvPoint* p) const {
  const float h = Frame().Height();
  const float y = kMarginTop + (h - kMarginTop - kMarginBottom) * (ValueMax() - p->val) /
                                   (ValueMax() - ValueMin());
  return BPoint(TimeToX(p->t, p->fku), y);
}

EnvPoint* EnvView::View2EnvPoint(BPoint where) const {
  const float w = Frame().Width();
  const float h = Frame().Height();
  const float s = TimeSpan();
  const float d = KeyDownSpan();
  const float keyMark = KeyMarkX();
  EnvPoint* p = new EnvPoint{};
  // Only the upper end is limited here. An x left of the margin gives a negative t, which
  // MouseMoved clamps to dragMin_.
  if (where.x < keyMark) {
    p->fku = false;
    p->t = std::min((where.x - kMarginX) * s / (w - 2 * kMarginX), d);
  } else {
    p->fku = true;
    p->t = std::min((where.x - keyMark) * s / (w - 2 * kMarginX), s - d);
  }
  const float v = ValueMax() - (where.y - kMarginTop) * (ValueMax() - ValueMin()) /
                                   (h - kMarginTop - kMarginBottom);
  p->val = std::clamp(v, ValueMin(), ValueMax());
  return p;
}

void EnvView::MouseDown(BPoint) {
  BPoint cursor;
  uint32 buttons = 0;
  GetMouse(&cursor, &buttons, true);

  const int32 n = CountPoints();
  int32 insertAfter = -1;
  int32 hit = -1;
  for (int32 i = 0; i < n; ++i) {
    const BPoint p = EnvPoint2View(PointAt(i));
    // Relies on the list running left to right: the last point not right of the cursor is the one
    // a new point follows.
    if (cursor.x >= p.x) insertAfter = i;
    // Where hit squares overlap, the later point in the list wins.
    if (cursor.x >= p.x - 2 && cursor.x <= p.x + 2 && cursor.y >= p.y - 2 && cursor.y <= p.y + 2)
      hit = i;
  }

  dragPoint_ = dragPrev_ = dragNext_ = nullptr;
  if (hit >= 0) {
    EnvPoint* point = PointAt(hit);
    EnvPoint* prev = hit > 0 ? PointAt(hit - 1) : nullptr;
    EnvPoint* next = hit + 1 < n ? PointAt(hit + 1) : nullptr;
    dragPoint_ = point;
    dragPrev_ = prev;
    dragNext_ = next;
    if (hit == 0) {
      dragMin_ = dragMax_ = 0;  // the first point moves only up and down
    } else {
      // Key-up times restart at 0, so the first key-up point may go down to 0 whatever its
      // predecessor's time. Otherwise the predecessor is the limit, which keeps the list in time
      // order.
      dragMin_ = (point->fku && !prev->fku) ? 0.0f : prev->t;
      if (next && next->fku == point->fku)
        dragMax_ = next->t;
      else
        dragMax_ = point->fku ? TimeSpan() - KeyDownSpan() : KeyDownSpan();
    }
  }

  if (buttons == B_PRIMARY_MOUSE_BUTTON) {
    // A press left of the first point adds nothing. A new point is not picked up for dragging,
    // since dragPoint_ is still null; that takes another press.
    if (hit < 0 && insertAfter >= 0) {
      AddPoint(View2EnvPoint(cursor), insertAfter + 1);
      Invalidate();
    }
    return;  // on a point the drag has begun
  }

  // Any other button: delete the point under the cursor, never the first one.
  if (hit > 0) delete RemovePoint(hit);
  // The drag was set up before the button was known, so it is dropped here; otherwise dragPoint_
  // would refer to the deleted point.
  if (hit >= 0) {
    dragPoint_ = dragPrev_ = dragNext_ = nullptr;
    if (hit > 0) Invalidate();
  }
}

// Runs on every release and exit, dragging or not, so points added or deleted by a press reach
// ProduceCalcPts too.
void EnvView::EndDrag() {
  dragPoint_ = dragPrev_ = dragNext_ = nullptr;
  ProduceCalcPts();
}

void EnvView::MouseMoved(BPoint where, uint32 transit, const BMessage*) {
  if (transit == B_EXITED_VIEW) {
    EndDrag();
    return;
  }
  if (!dragPoint_) return;

  EnvPoint* q = View2EnvPoint(where);
  dragPoint_->val = q->val;
  // A cursor across the key mark pins the point to its own side: a key-down point with the range 4
  // to 6 stops at 6, a key-up point at its dragMin_. The inner max keeps the clamp's bounds in
  // order, which std::clamp requires.
  if (q->fku == dragPoint_->fku)
    dragPoint_->t = std::clamp(q->t, dragMin_, std::max(dragMin_, dragMax_));
  else
    dragPoint_->t = dragPoint_->fku ? dragMin_ : dragMax_;  // a point never changes part
  delete q;

  // The two segments meeting at the drag point and the end line.
  const float h = Frame().Height();
  // For the first key-up point this is the key mark. The level line before the mark depends on the
  // previous point alone and needs no redraw.
  const float left = TimeToX(dragMin_, dragPoint_->fku);
  const float right = dragNext_ ? EnvPoint2View(dragNext_).x : Frame().Width() - kMarginX;
  BRect r(left, kMarginTop, right, h - kMarginBottom);
  // Grows the area by a pixel, as the point squares reach one pixel beyond their centres.
  r.InsetBy(-1, -1);
  Invalidate(r);
}

void EnvView::MouseUp(BPoint) { EndDrag(); }

void EnvView::FrameResized(float, float) { Invalidate(); }

void EnvView::Draw(BRect) {
  SetHighColor(curveColor_);
  SetLowColor(curveColor_);
  const float w = Frame().Width();
  const float h = Frame().Height();
  const float keyMark = KeyMarkX();
  const int32 n = CountPoints();
  if (n > 0) {
    BPoint prev = EnvPoint2View(PointAt(0));
    FillRect(BRect(prev.x - 1, prev.y - 1, prev.x + 1, prev.y + 1));
    for (int32 i = 1; i < n; ++i) {
      const EnvPoint* before = PointAt(i - 1);
      const EnvPoint* point = PointAt(i);
      if (point->fku && !before->fku) {
        // The sustain level, held to the key mark.
        const BPoint mark(keyMark, prev.y);
        StrokeLine(prev, mark);
        // The next segment starts at the mark, so a key-up point at t = 0 gives a vertical step
        // there.
        prev = mark;
      }
      const BPoint p = EnvPoint2View(point);
      StrokeLine(prev, p);
      FillRect(BRect(p.x - 1, p.y - 1, p.x + 1, p.y + 1));
      prev = p;
    }
    StrokeLine(prev, BPoint(w - kMarginX, prev.y));  // the final level
  }
  // The key gate: low before note-on, high while the key is down, low after.
  StrokeLine(BPoint(3, h - 3), BPoint(9, h - 3));
  StrokeLine(BPoint(9, h - 3), BPoint(9, h - 6));
  StrokeLine(BPoint(9, h - 6), BPoint(keyMark, h - 6));
  StrokeLine(BPoint(keyMark, h - 6), BPoint(keyMark, h - 3));
  StrokeLine(BPoint(keyMark, h - 3), BPoint(w - 3, h - 3));
}
