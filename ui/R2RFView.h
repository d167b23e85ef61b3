// The function view: the terrain f(x, y) as a colour image, with the orbit each sounding
// voice is about to follow painted over it on every pulse. The orbits come from its
// source as points of the function plane (the sheet's host gives them).
// Window thread only.
#pragma once

#include <FL/Fl_Widget.H>

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/relaxed.h"
#include "engine/sound_param.h"
#include "engine/terrain.h"
#include "engine/voice.h"
#include "presets/SynthHost.h"

class R2RFView : public Fl_Widget {
 public:
  // The overlay paints at most 20 voices of 51 points a pulse; room for a few more.
  static constexpr int32_t kPathCapacity = 1050;

  // The link: the function point (linkFunctionX, linkFunctionY) shows at the fraction
  // (linkScreenX, linkScreenY) of the view, from its left and from its bottom; `scale`
  // is function units per pixel.
  R2RFView(int x, int y, int w, int h, float linkFunctionX, float linkFunctionY, float linkScreenX, float linkScreenY,
           float scale);

  // Each stores its value, rebuilds the terrain image and redraws the view. A null
  // function stands for nullfunc.
  void SetFunction(terrain_function f);
  void SetScale(float scale);
  // Screen pixels per pixel of `scale` (the sheet's scale on a large screen): a view
  // twice as large shows the same terrain, twice as fine. 1 unless set; a value that is
  // not positive and finite is ignored.
  void SetPixelScale(float pixelScale);
  float PixelScale() const { return pixelScale_; }
  void SetLinkFunctionX(float x);
  void SetLinkFunctionY(float y);
  void SetLinkScreenX(float x);
  void SetLinkScreenY(float y);

  // Rebuilds the terrain image at the view's size; no redraw. The overlay of the old
  // image is dropped with it.
  void SetupBitmap();

  // The terrain as 8-bit RGB rows (width*height*3 bytes) of `width` x `height` pixels at
  // `scale` with this view's link, without the overlay: what the export writes. Empty
  // when it cannot be had (a size below 1, or memory). A value v = trunc(f * 255) is
  // blue v when positive, red -v otherwise; nothing is clipped, so |f| > 1 spills over
  // (into green when positive, out of the pixel when negative), and non-finite or huge
  // values are black.
  struct image {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
  };
  image MakeImage(int width, int height, float scale) const;

  // Where the overlay's orbits come from: fills up to capacity orbits and returns how
  // many (the sounding voices'). Null stops the overlay.
  using orbit_source = std::function<int32_t(voice_orbit* out, int32_t capacity)>;
  void SetOrbitSource(orbit_source source);
  // A source over the records of a synth of this process (presets/Orbit.h predicts
  // them). The three records outlive this view; null for any of them stops the overlay.
  void SetSoundParam(relaxed<float>* controllers, sound_param* params, const voice* voices);

  // Window thread, every 0.1 s from the main window's timer: erases the last overlay and
  // paints the orbit of every sounding voice, damaging only the union of the old and the
  // new overlay's box. With nothing sounding before or now it damages nothing.
  void Pulse();

  // Window thread: a secondary click asks for the export panel; the sheet sets this.
  std::function<void()> exportRequested;

  // What sampler2rfun draws here: the synth's sample terrain (outlives this view), or
  // null for none (sampler2rfun then draws as "no sample").
  void SetSampleTerrain(const SampleTerrain* terrain) {
    sample_ = terrain;
    Rebuild();
  }

  // Read access for the sheet, the export and tests.
  terrain_function Function() const { return function_; }
  float Scale() const { return scale_; }
  float LinkFunctionX() const { return linkFunctionX_; }
  float LinkFunctionY() const { return linkFunctionY_; }
  float LinkScreenX() const { return linkScreenX_; }
  float LinkScreenY() const { return linkScreenY_; }
  // The view's terrain image with the current overlay, as drawn.
  const image& Terrain() const { return image_; }
  int32_t PathCount() const { return pathCount_; }

  // A box of float view positions (left, top, right, bottom), as the overlay collects it.
  struct bounds {
    float left = 0, top = 0, right = 0, bottom = 0;
  };
  bounds PathBox() const { return pathBox_; }

  // A box in window coordinates, inclusive of its first pixel, exclusive of x + w.
  struct area {
    int x = 0, y = 0, w = 0, h = 0;
    bool Empty() const { return w <= 0 || h <= 0; }
  };
  // What has been damaged since the last draw, in window coordinates.
  // Cleared with the widget's damage, as FLTK does once it has drawn it.
  area PendingDamage() const;

  int handle(int event) override;
  void resize(int x, int y, int w, int h) override;

 protected:
  void draw() override;

 private:
  void Rebuild();
  void ResetPath();
  void DrawSoundPath(const voice_orbit& orbit);
  void Damage(area b);

  terrain_function function_ = nullfunc;
  const SampleTerrain* sample_ = nullptr;
  float linkFunctionX_, linkFunctionY_;
  float linkScreenX_, linkScreenY_;
  float scale_;
  float pixelScale_ = 1.0f;
  image image_;

  orbit_source orbits_;
  std::vector<voice_orbit> pulseOrbits_;  // sized once: one per voice slot

  // The overlay pixels painted since the last pulse: pixel index in the image and the
  // green byte the terrain had there, so erasing restores it. Sized once.
  std::vector<int32_t> pathPixel_;
  std::vector<uint8_t> pathGreen_;
  int32_t pathCount_ = 0;
  bounds pathBox_;
  bounds prevPathBox_;
  area pending_;
};
