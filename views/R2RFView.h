// The function view: the terrain f(x, y) as a colour image, with the orbit each
// sounding voice is about to follow painted over it on every pulse.
// Window thread only. It reads the voice table and the controller array, which the
// audio thread writes, through their relaxed atomic fields: a value that changes
// meanwhile only affects the drawing.
#pragma once

#include "View.h"
#include "relaxed.h"
#include "sound_param.h"
#include "terrain.h"
#include "voice.h"

class BBitmap;
class R2RFVTranslatorSavePanel;

class R2RFView : public BView {
 public:
  // The overlay paints at most 20 voices of 51 points a pulse; room for a few more.
  static constexpr int32 kPathCapacity = 1050;
  // The angle step of a pulse: 2 pi / 51 rounded to single precision (0.12319971).
  // Accumulated in single precision, its 51st sum (6.2831893) passes 2 pi, so a
  // prediction has exactly 51 points: one revolution when fx and fy are 1. (The float
  // nearest to the decimal 0.1231997 is one step smaller and would give 52.)
  static constexpr float kPulseStep = float(6.28318530718 / 51);

  R2RFView(BRect frame, const char* name, BPoint linkFunction, BPoint linkScreen, float scale,
           uint32 resizingMode);
  ~R2RFView() override;

  void MessageReceived(BMessage* message) override;
  void Draw(BRect updateRect) override;
  void MouseDown(BPoint where) override;
  void MouseUp(BPoint where) override;
  void MouseMoved(BPoint where, uint32 transit, const BMessage* dragMessage) override;
  void Pulse() override;
  void FrameResized(float newWidth, float newHeight) override;

  // Each stores its value, rebuilds the terrain image and invalidates the view.
  void SetFunction(terrain_function function);
  void SetScale(float scale);
  void SetLinkFunctionX(float x);
  void SetLinkFunctionY(float y);
  void SetLinkScreenX(float x);
  void SetLinkScreenY(float y);

  // Replaces the terrain image by one of the view's frame; does not invalidate.
  void SetupBitmap();
  // A new B_RGB32 bitmap of `rect` (one pixel more than its width and height) showing
  // the terrain at `scale` function units per pixel, with this view's link. The caller
  // owns it. Null when no bitmap of that size can be had.
  BBitmap* MakeBitmap(BRect rect, float scale) const;

  // The shared sound state, borrowed from the editor view; from now on the overlay is
  // painted. The three records outlive this view.
  void SetSoundParam(relaxed<float>* controllers, sound_param* params, const voice* voices);

  // Paints the predicted orbit of one voice into the terrain image.
  void DrawSoundPath(long voiceIndex, float angleStep);

  // Writes the terrain as an image file, as the export panel's message asks.
  void SaveImage(BMessage* message);

  // The export panel, which the view creates at construction and owns.
  R2RFVTranslatorSavePanel* SavePanel() const { return savePanel_; }
  // Shows it (a secondary click, or the editor's export command). It starts on the
  // user's images/ folder when that exists as the view is made.
  void ShowSavePanel();

  // Read access for the editor, the export and tests.
  terrain_function Function() const { return function_; }
  float Scale() const { return scale_; }
  BPoint LinkFunction() const { return linkFunction_; }
  BPoint LinkScreen() const { return linkScreen_; }
  const BBitmap* TerrainBitmap() const { return bitmap_; }
  int32 PathCount() const { return pathCount_; }
  BRect PathBox() const { return pathBox_; }

 private:
  void ResetPath();
  // The export panel's life (R2RFViewExport.cpp): made with a messenger to this view
  // and the message 'SIMG'; shown on a secondary click.
  void CreateSavePanel();
  void DeleteSavePanel();

  terrain_function function_ = nullfunc;
  BPoint linkFunction_;
  BPoint linkScreen_;
  float scale_;
  BBitmap* bitmap_ = nullptr;

  bool soundState_ = false;
  relaxed<float>* controllers_ = nullptr;
  sound_param* params_ = nullptr;
  const voice* voices_ = nullptr;

  // The overlay pixels painted since the last pulse: byte offset in the row (4 x
  // column), row, and the green byte the terrain had there, so erasing restores it.
  int32* pathX_;
  int32* pathY_;
  uint8* pathGreen_;
  int32 pathCount_ = 0;
  BRect pathBox_;
  BRect prevPathBox_;

  R2RFVTranslatorSavePanel* savePanel_ = nullptr;
};
