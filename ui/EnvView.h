// The envelope editor: one envelope drawn as a broken line with the key gate below it,
// edited with the mouse. Every gesture changes the point list only; the list reaches the
// sound (ProduceCalcPts) when the button is released or the cursor leaves the editor.
// Window thread only (the envelope's Value may be read elsewhere, see EnvData).
#pragma once

#include <FL/Fl_Widget.H>

#include <functional>

#include "engine/EnvData.h"

class EnvView : public Fl_Widget {
 public:
  // The curve area's margins, in pixels at scale 1.
  static constexpr int kMarginX = 9, kMarginTop = 3, kMarginBottom = 9;

  // Edits `data` (the sound's envelope as the sheet's host lends it, or the sheet's
  // own copy); data outlives the view. The background is
  // the widget's color(), grey (180, 180, 180) unless the caller sets another.
  EnvView(int x, int y, int w, int h, EnvData& data, Fl_Color curveColor);

  EnvData& Data() const { return data_; }

  // The window's scale for large screens: the margins, the points' squares, the lines
  // and the key gate grow with it. 1 unless set; a value that is not positive and
  // finite is ignored.
  void SetPixelScale(float scale);
  float PixelScale() const { return scale_; }
  float MarginX() const { return kMarginX * scale_; }
  float MarginTop() const { return kMarginTop * scale_; }
  float MarginBottom() const { return kMarginBottom * scale_; }

  // Window thread: called after a gesture changed the points and they reached the
  // sound (ProduceCalcPts), so the sheet can record an undo step.
  std::function<void()> edited;

  // A position in the editor, relative to its top-left pixel (what Fl::event_x() - x()
  // gives), in the editor's own float geometry.
  struct point {
    float x = 0, y = 0;
    bool operator==(const point&) const = default;
  };
  // A box in window coordinates, inclusive of its first pixel, exclusive of x + w.
  struct area {
    int x = 0, y = 0, w = 0, h = 0;
    bool Empty() const { return w <= 0 || h <= 0; }
  };

  // Where a point is drawn, and the point (new, owned by the caller) at a position.
  point EnvPoint2View(const EnvPoint* p) const;
  EnvPoint* View2EnvPoint(point where) const;

  // x of the boundary between the key-down and the key-up part.
  float KeyMarkX() const;
  Fl_Color CurveColor() const { return curveColor_; }
  const EnvPoint* DragPoint() const { return dragPoint_; }
  // The point the keyboard edits while the editor has the focus (Tab reaches it, a
  // click gives it): Home, End and Ctrl with Left or Right choose it; the arrows move
  // it a pixel (Shift: ten) within the range a drag allows; Delete removes it (never
  // the first). The points reach the sound after each key, as after a drag. -1: none.
  int32_t SelectedPoint() const { return selected_; }

  // What has been damaged since the last draw (window coordinates): the whole editor
  // after an edit that adds or removes a point, only the two segments at the point
  // while one is dragged.
  // Cleared with the widget's damage, as FLTK does once it has drawn it.
  area PendingDamage() const;

  int handle(int event) override;
  void resize(int x, int y, int w, int h) override;

 protected:
  void draw() override;

 private:
  // The curve geometry works on the distance between the first and the last pixel,
  // one less than the pixel count.
  float Width() const { return float(w() - 1); }
  float Height() const { return float(h() - 1); }
  float TimeToX(float t, bool keyUp) const;
  point Mouse() const;
  void Press(point where, bool primary);
  void Move(point where);
  void EndDrag();
  // The drag state for the point at index: its neighbours and its time range.
  void BeginDrag(int32_t index);
  void Select(int32_t index);  // clamped to the points
  bool Key(int key, int state);
  void Damage(area b);

  EnvData& data_;
  Fl_Color curveColor_;
  EnvPoint* dragPoint_ = nullptr;
  EnvPoint* dragPrev_ = nullptr;
  EnvPoint* dragNext_ = nullptr;
  float dragMin_ = 0;  // the drag point's time range, fixed when the drag starts
  float dragMax_ = 0;
  int32_t selected_ = -1;
  bool ringMoved_ = false;  // a press chose another point: redraw its ring on the release
  bool changed_ = false;    // the points changed since they last reached the sound
  area pending_;
  float scale_ = 1.0f;
};
