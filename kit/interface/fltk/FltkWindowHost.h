// FltkWindowHost: shows a BWindow as an FLTK double-buffered window. Model views are
// painted through FltkPainter; text controls, buttons and menu bars get native FLTK
// widgets (peers) kept in step with the model. Mouse events over the model views are
// handed to BWindow::DispatchMouse*, with the window locked. Window thread only.
#pragma once

#include "Window.h"
#include "WindowHost.h"

class KitFlWindow;

class FltkWindowHost : public WindowHost {
 public:
  explicit FltkWindowHost(BWindow* window);
  ~FltkWindowHost() override;

  void Show() override;
  void Hide() override;
  void TitleChanged() override;
  void FrameChanged() override;
  void SizeLimitsChanged() override;
  void PulseRateChanged() override;
  void Invalidate(BRect windowRect) override;
  void ViewAttached(BView* view) override;
  void ViewDetached(BView* view) override;

  KitFlWindow* FlWindow() const { return window_; }

  // While a modal alert runs its own loop, pulses wait (calls nest: true, then false).
  static void SetPulsesSuspended(bool suspended);

 private:
  static void PulseCallback(void* data);
  void StartPulse();
  void StopPulse();

  BWindow* model_;
  KitFlWindow* window_;
  bool pulsing_ = false;
};
