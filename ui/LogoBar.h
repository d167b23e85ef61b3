// The logo bar across the top of the main window: a left and a right logo with a
// middle picture stretched between them, and the "clip" mark in its centre for a
// second after the synth's limiter clamped the output. Only the pictures and the mark
// are drawn; whatever lies below shows through the rest. Window thread only.
#pragma once

#include <FL/Fl_Image.H>
#include <FL/Fl_Widget.H>

#include <memory>
#include <string>

class LogoBar : public Fl_Widget {
 public:
  // The logo images, looked up by name in the application directory's images/ folder,
  // then in the application directory itself.
  static constexpr const char* kLeftImage = "qd.png";
  static constexpr const char* kMiddleImage = "qdbar.png";
  static constexpr const char* kRightImage = "kvo.png";
  // The "clip" mark: 41 x 17 pixels, 14 below the bar's top, centred (at scale 1).
  static constexpr int kClipWidth = 41, kClipHeight = 17, kClipTop = 14;

  // Takes the three images; each may be null (nothing is drawn in its place, and a
  // missing end logo counts as width 0).
  LogoBar(int x, int y, int w, int h, std::unique_ptr<Fl_RGB_Image> left, std::unique_ptr<Fl_RGB_Image> middle,
          std::unique_ptr<Fl_RGB_Image> right);
  // The three images of the application directory.
  LogoBar(int x, int y, int w, int h);

  // A PNG image by name from the application directory (see above), or null when it
  // is missing or cannot be decoded.
  static std::unique_ptr<Fl_RGB_Image> LoadImage(const std::string& name);

  void draw() override;

  // Shows or hides the "clip" mark; redraws only the mark, and only when it changes.
  void SetClipShown(bool shown);
  bool ClipShown() const { return clipShown_; }
  int ClipX() const { return x() + (w() - 1) / 2 - ClipWidth() / 2; }
  // The window's scale for large screens: the end logos and the mark grow with it (the
  // bar's own height is the caller's). 1 unless set.
  void SetScale(float scale);
  int ClipWidth() const { return Scaled(kClipWidth); }
  int ClipHeight() const { return Scaled(kClipHeight); }
  int ClipTop() const { return Scaled(kClipTop); }

  bool HasImage(int which) const { return images_[which].source != nullptr; }  // 0 left, 1 middle, 2 right

 private:
  // An image and its copy scaled to the size last drawn, made again only when the
  // size changes (the middle one whenever the bar is widened).
  struct picture {
    std::unique_ptr<Fl_RGB_Image> source;
    std::unique_ptr<Fl_Image> copy;
    void Draw(int x, int y, int w, int h);
  };
  int Scaled(int pixels) const;
  picture images_[3];
  bool clipShown_ = false;
  float scale_ = 1.0f;
};
