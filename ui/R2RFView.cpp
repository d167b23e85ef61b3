#include "ui/R2RFView.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <climits>
#include <cmath>
#include <new>

#include "presets/Orbit.h"

namespace {

// A terrain value as a 32-bit pixel word, blue in the low byte, green, then red: v =
// trunc(f * 255); positive values are blue of intensity v, the rest red of intensity
// -v. Nothing is clipped, so |f| > 1 spills into green (positive) or above red
// (negative), which no pixel shows. A terrain may be a user's compiled add-on: NaN,
// infinite and out-of-range values count as 0.
inline uint32_t TerrainPixel(float f) {
  const double p = double(f) * 255.0;
  if (!(p > -2147483649.0 && p < 2147483648.0)) return 0;
  const int32_t v = int32_t(p);
  if (v > 0) return uint32_t(v);
  return uint32_t(uint64_t(-int64_t(v)) << 16);
}

}  // namespace

R2RFView::R2RFView(int x, int y, int w, int h, float linkFunctionX, float linkFunctionY, float linkScreenX,
                   float linkScreenY, float scale)
    : Fl_Widget(x, y, w, h),
      linkFunctionX_(linkFunctionX),
      linkFunctionY_(linkFunctionY),
      linkScreenX_(linkScreenX),
      linkScreenY_(linkScreenY),
      scale_(scale),
      pathPixel_(size_t(kPathCapacity)),
      pathGreen_(size_t(kPathCapacity)) {
  box(FL_NO_BOX);
  color(FL_BLACK);
  SetupBitmap();
  // Both boxes start empty in the form a pulse resets them to, so a first union covers
  // only what was painted.
  ResetPath();
  prevPathBox_ = pathBox_;
}

void R2RFView::Rebuild() {
  SetupBitmap();
  redraw();
}

void R2RFView::SetFunction(terrain_function f) {
  function_ = f ? f : nullfunc;
  Rebuild();
}

void R2RFView::SetScale(float scale) {
  scale_ = scale;
  Rebuild();
}

void R2RFView::SetLinkFunctionX(float v) {
  linkFunctionX_ = v;
  Rebuild();
}

void R2RFView::SetLinkFunctionY(float v) {
  linkFunctionY_ = v;
  Rebuild();
}

void R2RFView::SetLinkScreenX(float v) {
  linkScreenX_ = v;
  Rebuild();
}

void R2RFView::SetLinkScreenY(float v) {
  linkScreenY_ = v;
  Rebuild();
}

void R2RFView::SetPixelScale(float pixelScale) {
  if (!(pixelScale > 0) || !std::isfinite(pixelScale)) return;
  pixelScale_ = pixelScale;
  Rebuild();
}

void R2RFView::SetupBitmap() {
  image_ = MakeImage(w(), h(), scale_ / pixelScale_);
  // The overlay entries belong to the old image.
  pathCount_ = 0;
}

R2RFView::image R2RFView::MakeImage(int width, int height, float scale) const {
  image out;
  if (width <= 0 || height <= 0 || double(width) * double(height) * 3.0 > double(INT32_MAX)) return out;
  try {
    out.rgb.assign(size_t(width) * size_t(height) * 3, 0);
  } catch (const std::bad_alloc&) {
    return image();
  }
  out.width = width;
  out.height = height;
  const float s = scale;
  terrain_view f;
  f.function = function_;
  if (function_ == sampler2rfun && sample_) f = terrain_view::Of(function_, nullptr, *sample_);
  for (int i = 0; i < height; ++i) {
    const float y = linkFunctionY_ - s * float(i) + s * (1.0f - linkScreenY_) * float(height);
    uint8_t* row = out.rgb.data() + size_t(i) * size_t(width) * 3;
    for (int j = 0; j < width; ++j) {
      const float xf = linkFunctionX_ + s * float(j) - s * linkScreenX_ * float(width);
      const uint32_t word = TerrainPixel(f.Value(xf, y));
      row[3 * j] = uint8_t(word >> 16);
      row[3 * j + 1] = uint8_t(word >> 8);
      row[3 * j + 2] = uint8_t(word);
    }
  }
  return out;
}

void R2RFView::SetOrbitSource(orbit_source source) {
  orbits_ = std::move(source);
  if (orbits_ && pulseOrbits_.empty()) pulseOrbits_.resize(kVoiceSlots);
}

void R2RFView::SetSoundParam(relaxed<float>* controllers, sound_param* params, const voice* voices) {
  if (!controllers || !params || !voices) {
    SetOrbitSource(nullptr);
    return;
  }
  SetOrbitSource([controllers, params, voices](voice_orbit* out, int32_t capacity) {
    return PredictOrbits(voices, kVoiceSlots, *params, controllers, out, capacity);
  });
}

void R2RFView::DrawSoundPath(const voice_orbit& orbit) {
  if (image_.rgb.empty()) return;
  const float lfx = linkFunctionX_, lfy = linkFunctionY_;
  const float lsx = linkScreenX_, lsy = linkScreenY_;
  const float s = scale_ / pixelScale_;
  // The view's float geometry spans from its first to its last pixel.
  const float wf = float(w() - 1), hf = float(h() - 1);
  const int32_t columns = image_.width, rows = image_.height;
  uint8_t* rgb = image_.rgb.data();

  for (int32_t i = 0; i < orbit.count && i < voice_orbit::kCapacity; ++i) {
    const float X = orbit.points[i].x, Y = orbit.points[i].y;
    const float px = (X - lfx) / s + wf * lsx;
    const float py = (lfy - Y) / s + hf * (1.0f - lsy);

    pathBox_.left = std::min(pathBox_.left, px);
    pathBox_.top = std::min(pathBox_.top, py);
    pathBox_.right = std::max(pathBox_.right, px);
    pathBox_.bottom = std::max(pathBox_.bottom, py);

    // Truncation toward zero, as the pixel grid is addressed. Out-of-range and
    // non-finite positions paint nothing.
    if (std::isfinite(px) && std::isfinite(py) && px > -2147483648.0f / 4 && px < 2147483647.0f / 4 &&
        py > -2147483648.0f && py < 2147483647.0f) {
      const int32_t c = int32_t(px);
      const int32_t r = int32_t(py);
      if (c >= 0 && c < columns && r >= 0 && r < rows && pathCount_ < kPathCapacity) {
        const int32_t pixel = r * columns + c;
        uint8_t* green = rgb + size_t(pixel) * 3 + 1;
        pathPixel_[size_t(pathCount_)] = pixel;
        pathGreen_[size_t(pathCount_)] = *green;
        ++pathCount_;
        *green = 200;
      }
    }
  }
}

void R2RFView::ResetPath() {
  // An empty box whose union with a real one keeps the real one. Its right and bottom
  // edges at 0 still reach into the view, so an orbit wholly off the view left or above
  // damages the view's first column or row.
  if (image_.rgb.empty()) {
    pathBox_ = bounds{};
    return;
  }
  pathBox_ = bounds{float(4 * image_.width), float(image_.height), 0, 0};
}

void R2RFView::Pulse() {
  // Erase the last overlay, in reverse, restoring each pixel's terrain green (which is 0
  // unless the terrain value exceeds 1).
  uint8_t* rgb = image_.rgb.data();
  while (pathCount_ > 0) {
    --pathCount_;
    rgb[size_t(pathPixel_[size_t(pathCount_)]) * 3 + 1] = pathGreen_[size_t(pathCount_)];
  }
  prevPathBox_ = pathBox_;
  ResetPath();

  if (orbits_) {
    const int32_t count = orbits_(pulseOrbits_.data(), int32_t(pulseOrbits_.size()));
    for (int32_t n = 0; n < count && n < int32_t(pulseOrbits_.size()); ++n) DrawSoundPath(pulseOrbits_[size_t(n)]);
  }

  const float left = std::min(pathBox_.left, prevPathBox_.left);
  const float top = std::min(pathBox_.top, prevPathBox_.top);
  const float right = std::max(pathBox_.right, prevPathBox_.right);
  const float bottom = std::max(pathBox_.bottom, prevPathBox_.bottom);
  if (!(right > left && bottom > top)) return;  // nothing sounded before or now
  // Grown by a pixel and cut to the view (in floats: an orbit may be far off or infinite).
  const float l = std::max(std::floor(left - 1), 0.0f), t = std::max(std::floor(top - 1), 0.0f);
  const float r = std::min(std::ceil(right + 1), float(w() - 1));
  const float b = std::min(std::ceil(bottom + 1), float(h() - 1));
  if (r < l || b < t) return;
  Damage(area{x() + int(l), y() + int(t), int(r - l) + 1, int(b - t) + 1});
}

void R2RFView::Damage(area b) {
  if (!(damage() & FL_DAMAGE_USER1)) {
    pending_ = b;
  } else {
    const int l = std::min(pending_.x, b.x), t = std::min(pending_.y, b.y);
    const int r = std::max(pending_.x + pending_.w, b.x + b.w), bottom = std::max(pending_.y + pending_.h, b.y + b.h);
    pending_ = area{l, t, r - l, bottom - t};
  }
  damage(FL_DAMAGE_USER1, b.x, b.y, b.w, b.h);
}

int R2RFView::handle(int event) {
  if (event == FL_PUSH) {
    // A right press alone: with the left or middle button held it is part of some
    // other gesture, not a request.
    const bool alone = (Fl::event_state() & (FL_BUTTON1 | FL_BUTTON2)) == 0;
    if (Fl::event_button() == FL_RIGHT_MOUSE && alone && exportRequested) exportRequested();
    return 1;
  }
  return Fl_Widget::handle(event);
}

void R2RFView::resize(int x, int y, int w, int h) {
  const bool sized = w != this->w() || h != this->h();
  Fl_Widget::resize(x, y, w, h);
  if (sized) SetupBitmap();
  redraw();
}

void R2RFView::draw() {
  // Only the part that is not clipped away is sent to the display.
  int X, Y, W, H;
  fl_clip_box(x(), y(), w(), h(), X, Y, W, H);
  if (W <= 0 || H <= 0) return;
  if (image_.width != w() || image_.height != h()) {
    fl_color(color());
    fl_rectf(X, Y, W, H);
    return;
  }
  const uint8_t* start = image_.rgb.data() + (size_t(Y - y()) * size_t(image_.width) + size_t(X - x())) * 3;
  fl_draw_image(start, X, Y, W, H, 3, image_.width * 3);
}

R2RFView::area R2RFView::PendingDamage() const {
  if (!damage()) return area{};
  if (damage() & FL_DAMAGE_ALL) return area{x(), y(), w(), h()};
  return pending_;
}
