/*
 * Renders the terrain function into a bitmap, one call per pixel, and paints the predicted paths
 * of active voices into the green bytes of that same bitmap. A change of function, scale, link or
 * frame rebuilds the bitmap and forgets the painted dots. Each pulse restores the green bytes
 * saved by the previous one, paints the paths anew and invalidates the area covered by both.
 * MakeBitmap also serves the image export, at a size and scale of its own.
 */
#include "R2RFView.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Bitmap.h"
#include "EnvData.h"
#include "Window.h"

namespace {

// 2 pi as written in the orbit prediction (eleven decimals, not the full value).
constexpr double kTwoPi = 6.28318530718;

// A terrain value as a B_RGB32 pixel word: v = trunc(f * 255); positive values are
// blue of intensity v, the rest red of intensity -v. Nothing is clipped, so |f| > 1
// spills into the green byte (positive) or the ignored byte (negative).
inline uint32 TerrainPixel(float f) {
  double p = double(f) * 255.0;
  // Written as a negated range test because NaN fails every comparison. The conversion below is
  // defined only for values whose truncation fits an int32.
  if (!(p > -2147483649.0 && p < 2147483648.0)) return 0;  // NaN, infinite, out of range
  int32 v = int32(p);
  if (v > 0) return uint32(v);
  // Widened before negating, since the lowest int32 has no positive counterpart. For example, f =
  // -0.5 gives v = -127 and the word 0x7F0000, while f = 0.5 gives 0x00007F.
  return uint32(uint64(-int64(v)) << 16);
}

}  // namespace

R2RFView::R2RFView(BRect frame, const char* name, BPoint linkFunction, BPoint linkScreen,
                   float scale, uint32 resizingMode)
    : BView(frame, name, resizingMode, B_WILL_DRAW | B_PULSE_NEEDED | B_FRAME_EVENTS),
      linkFunction_(linkFunction),
      linkScreen_(linkScreen),
      scale_(scale),
      pathX_(new int32[kPathCapacity]),
      pathY_(new int32[kPathCapacity]),
      pathGreen_(new uint8[kPathCapacity]) {
  // The bitmap covers the whole view, so the background is never erased.
  SetViewColor(B_TRANSPARENT_COLOR);
  // Builds the first bitmap, so it must precede ResetPath, which takes the empty box from the
  // bitmap's size.
  SetFunction(nullfunc);
  // Both boxes start empty in the form a pulse resets them to, so a first union
  // covers only what was painted.
  ResetPath();
  prevPathBox_ = pathBox_;
  CreateSavePanel();
}

R2RFView::~R2RFView() {
  DeleteSavePanel();
  delete bitmap_;
  delete[] pathX_;
  delete[] pathY_;
  delete[] pathGreen_;
}

void R2RFView::MessageReceived(BMessage* message) {
  if (message->what == 'SIMG') {
    SaveImage(message);
    return;
  }
  BView::MessageReceived(message);
}

void R2RFView::Draw(BRect) {
  if (bitmap_) DrawBitmap(bitmap_, Bounds());
}

void R2RFView::MouseDown(BPoint) {
  BPoint where;
  uint32 buttons = 0;
  GetMouse(&where, &buttons, true);
  if (buttons == B_SECONDARY_MOUSE_BUTTON) ShowSavePanel();
}

void R2RFView::MouseUp(BPoint) {}

void R2RFView::MouseMoved(BPoint, uint32, const BMessage*) {}

void R2RFView::FrameResized(float, float) {
  SetupBitmap();
  Invalidate();
}

void R2RFView::SetFunction(terrain_function function) {
  // Null becomes nullfunc, so MakeBitmap can call function_ untested.
  function_ = function ? function : nullfunc;
  SetupBitmap();
  Invalidate();
}

void R2RFView::SetScale(float scale) {
  scale_ = scale;
  SetupBitmap();
  Invalidate();
}

void R2RFView::SetLinkFunctionX(float x) {
  linkFunction_.x = x;
  SetupBitmap();
  Invalidate();
}

void R2RFView::SetLinkFunctionY(float y) {
  linkFunction_.y = y;
  SetupBitmap();
  Invalidate();
}

void R2RFView::SetLinkScreenX(float x) {
  linkScreen_.x = x;
  SetupBitmap();
  Invalidate();
}

void R2RFView::SetLinkScreenY(float y) {
  linkScreen_.y = y;
  SetupBitmap();
  Invalidate();
}

void R2RFView::SetupBitmap() {
  delete bitmap_;
  // The result may be null; Draw, Pulse and DrawSoundPath each test for that.
  bitmap_ = MakeBitmap(Frame(), scale_);
  // The overlay entries belong to the old bitmap.
  pathCount_ = 0;
}

BBitmap* R2RFView::MakeBitmap(BRect rect, float scale) const {
  BBitmap* bitmap = new BBitmap(rect, B_RGB32);
  if (bitmap->InitCheck() != B_OK || !bitmap->Bits()) {
    delete bitmap;
    return nullptr;
  }
  BRect b = bitmap->Bounds();
  // Bounds are inclusive: a height of 99 means 100 rows.
  const int32 rows = int32(std::ceil(b.bottom - b.top)) + 1;
  const int32 bytesPerRow = bitmap->BytesPerRow();
  const int32 columns = bytesPerRow / 4;
  const float s = scale;
  uint8* bits = static_cast<uint8*>(bitmap->Bits());
  const terrain_function f = function_;
  for (int32 i = 0; i < rows; ++i) {
    // Rows run downwards while y grows upwards. linkScreen_ is the fraction of the image, measured
    // from the left and the bottom, at which linkFunction_ appears: with linkScreen_.y = 0.5 and
    // 200 rows, row 100 gets exactly linkFunction_.y.
    const float y = linkFunction_.y - s * float(i) + s * (1.0f - linkScreen_.y) * float(rows);
    uint32* row = reinterpret_cast<uint32*>(bits + size_t(i) * size_t(bytesPerRow));
    for (int32 j = 0; j < columns; ++j) {
      const float x = linkFunction_.x + s * float(j) - s * linkScreen_.x * float(columns);
      row[j] = TerrainPixel(f(x, y));
    }
  }
  return bitmap;
}

void R2RFView::SetSoundParam(relaxed<float>* controllers, sound_param* params, const voice* voices) {
  controllers_ = controllers;
  params_ = params;
  voices_ = voices;
  // A null among the three turns the overlay off, so DrawSoundPath needs no separate tests of
  // them.
  soundState_ = controllers && params && voices;
}

void R2RFView::DrawSoundPath(long voiceIndex, float angleStep) {
  if (!soundState_ || !bitmap_ || voiceIndex < 0 || voiceIndex >= kVoiceSlots) return;
  const voice& v = voices_[voiceIndex];
  const sound_param& sp = *params_;
  const relaxed<float>* ctl = controllers_;
  EnvData* dcxEnv = sp.dcxdtenv;
  EnvData* dcyEnv = sp.dcydtenv;
  EnvData* axEnv = sp.axenv;
  EnvData* ayEnv = sp.ayenv;
  if (!dcxEnv || !dcyEnv || !axEnv || !ayEnv) return;

  // The voice's state, read once.
  const bool released = v.released;
  const float relval[4] = {v.relval[0], v.relval[1], v.relval[2], v.relval[3]};
  const float velocity = v.velocity;
  const float keypos = v.keypos;
  const float freq = v.freq;
  // These copies are stepped along the prediction; the voice itself is only read.
  float t = float(double(v.time));
  float cx = float(double(v.cx));
  float cy = float(double(v.cy));
  float phx = float(double(v.phasex));
  float phy = float(double(v.phasey));

  // A controller number out of range counts as 0, so its weight adds nothing.
  auto control = [ctl](int32 n) -> float { return (n >= 0 && n < kControllerCount) ? float(ctl[n]) : 0.0f; };
  const float d = angleStep;
  // The time that passes during one angle step: a step of 0.12 at freq 2 advances t by 0.06. The
  // loop ends by angle, so freq has no effect on the number of points.
  const float delta = d * (1.0f / freq);
  const float fx = sp.fx, fy = sp.fy;
  const float lfx = linkFunction_.x, lfy = linkFunction_.y;
  const float lsx = linkScreen_.x, lsy = linkScreen_.y;
  const float s = scale_;
  const BRect frame = Frame();
  const float wf = frame.Width(), hf = frame.Height();
  const int32 bytesPerRow = bitmap_->BytesPerRow();
  const int32 rows = int32(std::ceil(bitmap_->Bounds().Height())) + 1;
  uint8* bits = static_cast<uint8*>(bitmap_->Bits());

  float a = 0.0f;
  for (;;) {
    t = t + delta;
    // The centre's drift adds the envelope as one term among others, whereas the amplitudes below
    // are multiplied by theirs: an amplitude envelope at 0 flattens the orbit whatever the
    // velocity, key or controller.
    const float dcx = dcxEnv->Value(t, released, relval[0]) * float(sp.dcxdt.env) +
                      float(sp.dcxdt.vel) * velocity + float(sp.dcxdt.key) * keypos +
                      float(sp.dcxdt.ctl) * control(sp.dcxdt.ctlnum);
    const float dcy = dcyEnv->Value(t, released, relval[1]) * float(sp.dcydt.env) +
                      float(sp.dcydt.vel) * velocity + float(sp.dcydt.key) * keypos +
                      float(sp.dcydt.ctl) * control(sp.dcydt.ctlnum);
    const float ax = axEnv->Value(t, released, relval[2]) *
                     (float(sp.ax.one) + float(sp.ax.vel) * velocity + float(sp.ax.key) * keypos +
                      float(sp.ax.ctl) * control(sp.ax.ctlnum));
    const float ay = ayEnv->Value(t, released, relval[3]) *
                     (float(sp.ay.one) + float(sp.ay.vel) * velocity + float(sp.ay.key) * keypos +
                      float(sp.ay.ctl) * control(sp.ay.ctlnum));
    const float X = cx + ax * std::cos(phx);
    const float Y = cy + ay * std::sin(phy);
    // Turns function units back into pixels, the reverse of MakeBitmap's mapping: X equal to lfx
    // with lsx = 0.5 and a width of 200 gives 100.
    const float px = (X - lfx) / s + wf * lsx;
    const float py = (lfy - Y) / s + hf * (1.0f - lsy);

    // The argument order matters: with the box first, a NaN position fails the comparison and
    // leaves the box as it was. Positions outside the bitmap still widen it.
    pathBox_.left = std::min(pathBox_.left, px);
    pathBox_.top = std::min(pathBox_.top, py);
    pathBox_.right = std::max(pathBox_.right, px);
    pathBox_.bottom = std::max(pathBox_.bottom, py);

    // Truncation toward zero, as the pixel grid is addressed. Out-of-range and
    // non-finite positions paint nothing.
    if (std::isfinite(px) && std::isfinite(py) && px > -2147483648.0f / 4 && px < 2147483647.0f / 4 &&
        py > -2147483648.0f && py < 2147483647.0f) {
      // The quarter-range test on px above keeps 4 * c from overflowing.
      const int32 c = int32(px);
      const int32 r = int32(py);
      if (4 * c >= 0 && 4 * c < bytesPerRow && r >= 0 && r < rows && pathCount_ < kPathCapacity) {
        uint8* green = bits + size_t(r) * size_t(bytesPerRow) + size_t(4 * c) + 1;
        pathX_[pathCount_] = 4 * c;
        pathY_[pathCount_] = r;
        // A pixel hit twice saves the terrain's green first and 200 the second time. Restoring in
        // reverse therefore ends with the terrain's value; going forwards would leave 200 behind.
        pathGreen_[pathCount_] = *green;
        ++pathCount_;
        *green = 200;
      }
    }

    // Centre and phases advance after painting, so the first dot uses the voice's present ones,
    // with envelopes already one step ahead.
    cx = cx + delta * dcx;
    cy = cy + delta * dcy;
    phx = phx + d * fx;
    phy = phy + d * fy;
    // The test compares the sum before it is rounded; the accumulator stays a float.
    const double next = double(a) + double(d);
    a = float(next);
    // angleStep must be positive, as a step of 0 never gets past the limit. The negated test also
    // ends the loop on NaN.
    if (!(next <= kTwoPi)) break;
  }
}

void R2RFView::ResetPath() {
  if (!bitmap_) {
    pathBox_ = BRect(0, 0, 0, 0);
    return;
  }
  const float rows = std::ceil(bitmap_->Bounds().Height()) + 1;
  // An inverted box: left and top lie beyond the image, right and bottom at 0, so the first
  // visible point replaces them. For 200 columns left is 800, the row's length in bytes.
  pathBox_ = BRect(float(bitmap_->BytesPerRow()), rows, 0, 0);
}

void R2RFView::Pulse() {
  // Erase the last overlay, in reverse, restoring each pixel's terrain green (which
  // is 0 unless the terrain value exceeds 1).
  if (bitmap_) {
    uint8* bits = static_cast<uint8*>(bitmap_->Bits());
    const int32 bytesPerRow = bitmap_->BytesPerRow();
    while (pathCount_ > 0) {
      --pathCount_;
      bits[size_t(pathY_[pathCount_]) * size_t(bytesPerRow) + size_t(pathX_[pathCount_]) + 1] =
          pathGreen_[pathCount_];
    }
  }
  pathCount_ = 0;
  // The old box is kept because the erased dots need redrawing too. When the last voice stops, it
  // alone makes up the update and clears them from the screen.
  prevPathBox_ = pathBox_;
  ResetPath();

  if (soundState_) {
    // The acquire load keeps DrawSoundPath's reads of the voice from being moved ahead of this
    // test.
    for (int32 slot = 0; slot < kVoiceSlots; ++slot)
      if (voices_[slot].active.atomic().load(std::memory_order_acquire)) DrawSoundPath(slot, kPulseStep);
  }

  BRect update(std::min(pathBox_.left, prevPathBox_.left), std::min(pathBox_.top, prevPathBox_.top),
               std::max(pathBox_.right, prevPathBox_.right),
               std::max(pathBox_.bottom, prevPathBox_.bottom));
  // With no path now or before, both boxes are inverted and nothing is redrawn.
  if (update.right > update.left && update.bottom > update.top) {
    update.InsetBy(-1, -1);
    Invalidate(update);
  }
}
