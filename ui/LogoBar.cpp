#include "ui/LogoBar.h"

#include <FL/Fl_PNG_Image.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>

#include <cmath>
#include <filesystem>

#include "sys/Folders.h"

LogoBar::LogoBar(int x, int y, int w, int h, std::unique_ptr<Fl_RGB_Image> left, std::unique_ptr<Fl_RGB_Image> middle,
                 std::unique_ptr<Fl_RGB_Image> right)
    : Fl_Widget(x, y, w, h) {
  images_[0].source = std::move(left);
  images_[1].source = std::move(middle);
  images_[2].source = std::move(right);
  box(FL_NO_BOX);
}

LogoBar::LogoBar(int x, int y, int w, int h)
    : LogoBar(x, y, w, h, LoadImage(kLeftImage), LoadImage(kMiddleImage), LoadImage(kRightImage)) {}

std::unique_ptr<Fl_RGB_Image> LogoBar::LoadImage(const std::string& name) {
  namespace fs = std::filesystem;
  const fs::path directory = AppDirectory();
  for (const fs::path& candidate : {directory / "images" / name, directory / name}) {
    std::error_code ec;
    if (!fs::is_regular_file(candidate, ec)) continue;
    auto image = std::make_unique<Fl_PNG_Image>(candidate.c_str());
    if (image->fail() == 0 && image->w() > 0 && image->h() > 0) return image;
  }
  return nullptr;
}

void LogoBar::picture::Draw(int x, int y, int w, int h) {
  if (!source || w <= 0 || h <= 0) return;
  if (w == source->w() && h == source->h()) {
    source->draw(x, y);
    return;
  }
  if (!copy || copy->w() != w || copy->h() != h) copy.reset(source->copy(w, h));
  copy->draw(x, y);
}

void LogoBar::SetScale(float scale) {
  if (!(scale > 0) || !std::isfinite(scale)) return;
  scale_ = scale;
  redraw();
}

int LogoBar::Scaled(int pixels) const { return int(std::lround(pixels * scale_)); }

void LogoBar::draw() {
  // The ends keep their widths (at the bar's scale); the middle fills what lies between
  // them, overlapping each end by its edge column, as the bar has always been drawn.
  const int wl = images_[0].source ? Scaled(images_[0].source->w()) - 1 : 0;
  const int wr = images_[2].source ? Scaled(images_[2].source->w()) - 1 : 0;
  const int right = w() - 1;
  fl_push_clip(x(), y(), w(), h());
  images_[0].Draw(x(), y(), wl + 1, h());
  images_[1].Draw(x() + wl, y(), right - wr + 1 - wl + 1, h());
  images_[2].Draw(x() + right - wr, y(), wr + 1, h());
  if (clipShown_) {
    const int cx = ClipX(), cy = y() + ClipTop();
    fl_color(fl_rgb_color(160, 0, 0));
    fl_rectf(cx, cy, ClipWidth(), ClipHeight());
    fl_color(FL_WHITE);
    fl_font(FL_HELVETICA, Scaled(12));
    const int width = int(fl_width("clip") + 0.5);
    fl_draw("clip", cx + (ClipWidth() - 1 - width) / 2, cy + ClipHeight() - 1 - Scaled(4));
  }
  fl_pop_clip();
}

void LogoBar::SetClipShown(bool shown) {
  if (shown == clipShown_) return;
  clipShown_ = shown;
  // Only the mark's rectangle, and there everything: once hidden, the mark leaves the
  // window below it and the bar's pictures to be drawn again.
  if (Fl_Window* window = this->window())
    window->damage(FL_DAMAGE_ALL, ClipX(), y() + ClipTop(), ClipWidth(), ClipHeight());
  else
    redraw();
}
