// Drawing the function view's 301 x 301 terrain bitmap: through the FLTK host (into an
// off-screen surface of the display; skipped without one) and through the software
// painter, whole and, as a pulse does, for a small update rectangle.
#include <benchmark/benchmark.h>

#include <FL/Fl.H>
#include <FL/Fl_Image_Surface.H>
#include <FL/x.H>
#include <X11/Xlib.h>

#include <cstdlib>
#include <memory>

#include "Bitmap.h"
#include "FltkPainter.h"
#include "SoftwarePainter.h"

namespace {

std::unique_ptr<BBitmap> Terrain() {
  auto b = std::make_unique<BBitmap>(BRect(0, 0, 300, 300), B_RGB32);
  auto* bits = static_cast<uint32*>(b->Bits());
  for (int i = 0; i < 301 * 301; ++i) bits[i] = uint32(i * 2654435761u) & 0x00ffffff;
  return b;
}

bool OpenDisplay() {
  static int state = -1;
  if (state < 0) {
    Display* d = std::getenv("DISPLAY") ? XOpenDisplay(nullptr) : nullptr;
    if (d) XCloseDisplay(d), fl_open_display();
    state = d ? 1 : 0;
  }
  return state == 1;
}

void HostDraw(benchmark::State& state, BRect clip) {
  if (!OpenDisplay()) {
    state.SkipWithError("no X display");
    return;
  }
  auto bitmap = Terrain();
  Fl_Image_Surface surface(301, 301);
  surface.set_current();
  for (auto _ : state) {
    FltkPainter painter;
    painter.SetClip(clip);
    painter.DrawBitmap(*bitmap, bitmap->Bounds(), bitmap->Bounds());
    XSync(fl_display, False);  // count the X server's work too
  }
  Fl_Display_Device::display_device()->set_current();
}

void SoftwareDraw(benchmark::State& state, BRect clip) {
  auto bitmap = Terrain();
  BBitmap target(BRect(0, 0, 300, 300), B_RGB32);
  SoftwarePainter painter(&target);
  painter.SetClip(clip);
  for (auto _ : state) {
    painter.DrawBitmap(*bitmap, bitmap->Bounds(), bitmap->Bounds());
    benchmark::DoNotOptimize(target.Bits());
  }
}

void BM_HostDrawWholeBitmap(benchmark::State& s) { HostDraw(s, BRect(0, 0, 300, 300)); }
void BM_HostDrawPulseRect(benchmark::State& s) { HostDraw(s, BRect(120, 120, 180, 180)); }
void BM_SoftwareDrawWholeBitmap(benchmark::State& s) { SoftwareDraw(s, BRect(0, 0, 300, 300)); }

BENCHMARK(BM_HostDrawWholeBitmap)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HostDrawPulseRect)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SoftwareDrawWholeBitmap)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
