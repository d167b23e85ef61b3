#include "ui/EnvView.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <cmath>

namespace {

// Positions are floats; a pixel is the one nearest to them.
int Round(float v) { return int(std::floor(v + 0.5f)); }

// A thin line including both end pixels (X leaves the last one out); at a larger scale
// the line style makes it as much thicker.
void Line(EnvView::point from, EnvView::point to, int ox, int oy) {
  const int x0 = ox + Round(from.x), y0 = oy + Round(from.y);
  const int x1 = ox + Round(to.x), y1 = oy + Round(to.y);
  if (x0 != x1 || y0 != y1) fl_line(x0, y0, x1, y1);
  fl_point(x1, y1);
}

// The square of a point: 3 x 3 at scale 1, as much larger as the scale.
void Square(EnvView::point p, int ox, int oy, float half) {
  const int l = Round(p.x - half), t = Round(p.y - half);
  fl_rectf(ox + l, oy + t, Round(p.x + half) - l + 1, Round(p.y + half) - t + 1);
}

}  // namespace

EnvView::EnvView(int x, int y, int w, int h, EnvData& data, Fl_Color curveColor)
    : Fl_Widget(x, y, w, h), data_(data), curveColor_(curveColor) {
  box(FL_NO_BOX);
  color(fl_rgb_color(180, 180, 180));
}

void EnvView::SetPixelScale(float scale) {
  if (!(scale > 0) || !std::isfinite(scale)) return;
  scale_ = scale;
  redraw();
}

float EnvView::TimeToX(float t, bool keyUp) const {
  return MarginX() + (Width() - 2 * MarginX()) * ((keyUp ? data_.KeyDownSpan() + t : t) / data_.TimeSpan());
}

float EnvView::KeyMarkX() const {
  return MarginX() + (Width() - 2 * MarginX()) * data_.KeyDownSpan() / data_.TimeSpan();
}

EnvView::point EnvView::EnvPoint2View(const EnvPoint* p) const {
  const float y = MarginTop() + (Height() - MarginTop() - MarginBottom()) * (data_.ValueMax() - p->val) /
                                    (data_.ValueMax() - data_.ValueMin());
  return point{TimeToX(p->t, p->fku), y};
}

EnvPoint* EnvView::View2EnvPoint(point where) const {
  const float w = Width();
  const float s = data_.TimeSpan();
  const float d = data_.KeyDownSpan();
  const float keyMark = KeyMarkX();
  EnvPoint* p = new EnvPoint{};
  if (where.x < keyMark) {
    p->fku = false;
    p->t = std::min((where.x - MarginX()) * s / (w - 2 * MarginX()), d);
  } else {
    p->fku = true;
    p->t = std::min((where.x - keyMark) * s / (w - 2 * MarginX()), s - d);
  }
  const float v = data_.ValueMax() - (where.y - MarginTop()) * (data_.ValueMax() - data_.ValueMin()) /
                                         (Height() - MarginTop() - MarginBottom());
  p->val = std::clamp(v, data_.ValueMin(), data_.ValueMax());
  return p;
}

EnvView::point EnvView::Mouse() const { return point{float(Fl::event_x() - x()), float(Fl::event_y() - y())}; }

void EnvView::Damage(area b) {
  // Only what lies in the editor.
  const int l = std::max(b.x, x()), t = std::max(b.y, y());
  const int r = std::min(b.x + b.w, x() + w()), bottom = std::min(b.y + b.h, y() + h());
  if (r <= l || bottom <= t) return;
  if (!(damage() & FL_DAMAGE_USER1)) {
    pending_ = area{l, t, r - l, bottom - t};
  } else {
    const int pl = std::min(pending_.x, l), pt = std::min(pending_.y, t);
    const int pr = std::max(pending_.x + pending_.w, r), pb = std::max(pending_.y + pending_.h, bottom);
    pending_ = area{pl, pt, pr - pl, pb - pt};
  }
  damage(FL_DAMAGE_USER1, l, t, r - l, bottom - t);
}

void EnvView::Press(point cursor, bool primary) {
  const int32_t n = data_.CountPoints();
  int32_t insertAfter = -1;
  int32_t hit = -1;
  for (int32_t i = 0; i < n; ++i) {
    const point p = EnvPoint2View(data_.PointAt(i));
    if (cursor.x >= p.x) insertAfter = i;
    // Where hit squares overlap, the later point in the list wins.
    const float r = 2 * scale_;
    if (cursor.x >= p.x - r && cursor.x <= p.x + r && cursor.y >= p.y - r && cursor.y <= p.y + r) hit = i;
  }

  BeginDrag(hit);
  // Taking hold of a point draws nothing; its ring moves there on the release.
  if (hit >= 0 && hit != selected_) {
    selected_ = hit;
    ringMoved_ = true;
  }

  if (primary) {
    if (hit < 0 && insertAfter >= 0) {
      data_.AddPoint(View2EnvPoint(cursor), insertAfter + 1);
      Select(insertAfter + 1);
      changed_ = true;
      Damage(area{x(), y(), w(), h()});
    }
    return;  // on a point the drag has begun
  }

  // Any other button: delete the point under the cursor, never the first one.
  if (hit > 0) {
    delete data_.RemovePoint(hit);
    Select(hit - 1);
    changed_ = true;
    Damage(area{x(), y(), w(), h()});
  }
  if (hit >= 0) dragPoint_ = dragPrev_ = dragNext_ = nullptr;
}

void EnvView::BeginDrag(int32_t hit) {
  dragPoint_ = dragPrev_ = dragNext_ = nullptr;
  if (hit < 0 || hit >= data_.CountPoints()) return;
  EnvPoint* p = data_.PointAt(hit);
  EnvPoint* prev = hit > 0 ? data_.PointAt(hit - 1) : nullptr;
  EnvPoint* next = data_.PointAt(hit + 1);
  dragPoint_ = p;
  dragPrev_ = prev;
  dragNext_ = next;
  if (hit == 0) {
    dragMin_ = dragMax_ = 0;  // the first point moves only up and down
  } else {
    dragMin_ = (p->fku && !prev->fku) ? 0.0f : prev->t;
    if (next && next->fku == p->fku)
      dragMax_ = next->t;
    else
      dragMax_ = p->fku ? data_.TimeSpan() - data_.KeyDownSpan() : data_.KeyDownSpan();
  }
}

void EnvView::Select(int32_t index) {
  const int32_t n = data_.CountPoints();
  const int32_t chosen = n == 0 ? -1 : std::clamp(index, int32_t(0), n - 1);
  if (chosen == selected_) return;
  selected_ = chosen;
  // The ring is drawn only while the editor has the focus.
  if (Fl::focus() == this) Damage(area{x(), y(), w(), h()});
}

bool EnvView::Key(int key, int state) {
  if (state & (FL_ALT | FL_META)) return false;
  const int32_t n = data_.CountPoints();
  if (n == 0) return false;
  if (selected_ < 0 || selected_ >= n) Select(0);
  const bool ctrl = (state & FL_CTRL) != 0;
  // Ctrl with the arrows, or Home and End, choose the point; the arrows alone move it
  // as a drag would, a pixel at a time (ten with Shift); Delete removes it.
  if (key == FL_Home || key == FL_End || (ctrl && (key == FL_Left || key == FL_Right))) {
    if (key == FL_Home) Select(0);
    if (key == FL_End) Select(n - 1);
    if (key == FL_Left) Select(selected_ - 1);
    if (key == FL_Right) Select(selected_ + 1);
    return true;
  }
  if (key == FL_Delete || key == FL_BackSpace) {
    if (selected_ == 0) return true;  // the first point stays, as with the mouse
    delete data_.RemovePoint(selected_);
    changed_ = true;
    Select(selected_ - 1);
    Damage(area{x(), y(), w(), h()});
    EndDrag();
    return true;
  }
  const float step = (state & FL_SHIFT) ? 10.0f : 1.0f;
  float dx = 0, dy = 0;
  if (key == FL_Left) dx = -step;
  if (key == FL_Right) dx = step;
  if (key == FL_Up) dy = -step;
  if (key == FL_Down) dy = step;
  if (dx == 0 && dy == 0) return false;
  BeginDrag(selected_);
  const point at = EnvPoint2View(dragPoint_);
  Move(point{at.x + dx, at.y + dy});
  EndDrag();
  return true;
}

void EnvView::Move(point where) {
  if (!dragPoint_) return;
  EnvPoint* q = View2EnvPoint(where);
  dragPoint_->val = q->val;
  if (q->fku == dragPoint_->fku)
    dragPoint_->t = std::clamp(q->t, dragMin_, std::max(dragMin_, dragMax_));
  else
    dragPoint_->t = dragPoint_->fku ? dragMin_ : dragMax_;  // a point never changes part
  delete q;
  changed_ = true;

  // The two segments meeting at the drag point and the end line, grown by a pixel.
  const float grow = std::ceil(scale_);
  const float left = TimeToX(dragMin_, dragPoint_->fku) - grow;
  const float right = (dragNext_ ? EnvPoint2View(dragNext_).x : Width() - MarginX()) + grow;
  const float top = MarginTop() - grow;
  const float bottom = Height() - MarginBottom() + grow;
  const int l = int(std::floor(left)), t = int(std::floor(top));
  const int r = int(std::ceil(right)), b = int(std::ceil(bottom));
  Damage(area{x() + l, y() + t, r - l + 1, b - t + 1});
}

void EnvView::EndDrag() {
  dragPoint_ = dragPrev_ = dragNext_ = nullptr;
  if (ringMoved_ && Fl::focus() == this) Damage(area{x(), y(), w(), h()});
  ringMoved_ = false;
  if (!changed_) return;
  changed_ = false;
  data_.ProduceCalcPts();
  if (edited) edited();
}

int EnvView::handle(int event) {
  switch (event) {
    case FL_ENTER:
    case FL_MOVE:
      return 1;  // so that leaving is reported
    case FL_PUSH: {
      if (Fl::visible_focus() && Fl::focus() != this) take_focus();
      // Only the primary button alone adds and drags; any other press deletes.
      const bool primary = Fl::event_button() == FL_LEFT_MOUSE && (Fl::event_state() & (FL_BUTTON2 | FL_BUTTON3)) == 0;
      Press(Mouse(), primary);
      return 1;
    }
    case FL_DRAG:
      // FLTK keeps sending the drag to the editor outside it; leaving it ends the drag
      // and the points reach the sound, as they do when the button is released.
      if (Fl::event_inside(this))
        Move(Mouse());
      else
        EndDrag();
      return 1;
    case FL_RELEASE:
    case FL_LEAVE:
      EndDrag();
      return 1;
    case FL_FOCUS:
    case FL_UNFOCUS:
      // Tab reaches the editor; the chosen point is drawn hollow while it has the keys.
      Damage(area{x(), y(), w(), h()});
      return 1;
    case FL_KEYBOARD:
      return Key(Fl::event_key(), Fl::event_state()) ? 1 : 0;
    default:
      return Fl_Widget::handle(event);
  }
}

void EnvView::resize(int x, int y, int w, int h) {
  Fl_Widget::resize(x, y, w, h);
  redraw();
}

void EnvView::draw() {
  const int ox = x(), oy = y();
  fl_push_clip(ox, oy, w(), h());
  fl_color(color());
  fl_rectf(ox, oy, w(), h());
  fl_color(curveColor_);
  const float wf = Width(), hf = Height(), sc = scale_;
  const float half = std::max(1.0f, std::round(sc));
  if (sc != 1) fl_line_style(FL_SOLID, std::max(1, Round(sc)));
  const float keyMark = KeyMarkX();
  const int32_t n = data_.CountPoints();
  if (n > 0) {
    point prev = EnvPoint2View(data_.PointAt(0));
    Square(prev, ox, oy, half);
    for (int32_t i = 1; i < n; ++i) {
      const EnvPoint* before = data_.PointAt(i - 1);
      const EnvPoint* p = data_.PointAt(i);
      if (p->fku && !before->fku) {
        // The sustain level, held to the key mark.
        const point mark{keyMark, prev.y};
        Line(prev, mark, ox, oy);
        prev = mark;
      }
      const point q = EnvPoint2View(p);
      Line(prev, q, ox, oy);
      Square(q, ox, oy, half);
      prev = q;
    }
    Line(prev, point{wf - MarginX(), prev.y}, ox, oy);  // the final level
    if (Fl::focus() == this && selected_ >= 0 && selected_ < n) {
      // The point the keys edit: a ring around its square.
      const point s = EnvPoint2View(data_.PointAt(selected_));
      const int ring = Round(3 * sc);
      fl_rect(ox + Round(s.x) - ring, oy + Round(s.y) - ring, 2 * ring + 1, 2 * ring + 1);
    }
  }
  // The key gate: low before note-on, high while the key is down, low after.
  const float low = hf - 3 * sc, high = hf - 6 * sc;
  Line({3 * sc, low}, {9 * sc, low}, ox, oy);
  Line({9 * sc, low}, {9 * sc, high}, ox, oy);
  Line({9 * sc, high}, {keyMark, high}, ox, oy);
  Line({keyMark, high}, {keyMark, low}, ox, oy);
  Line({keyMark, low}, {wf - 3 * sc, low}, ox, oy);
  if (sc != 1) fl_line_style(0);
  fl_pop_clip();
}

EnvView::area EnvView::PendingDamage() const {
  if (!damage()) return area{};
  if (damage() & FL_DAMAGE_ALL) return area{x(), y(), w(), h()};
  return pending_;
}
