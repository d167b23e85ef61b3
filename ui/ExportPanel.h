// The "Save Image" panel of the function view: FLTK's file chooser with a "Format:"
// menu, a "Size" field (the edge of the exported square in pixels) and a "Settings..."
// button that opens the chosen format's settings in a "Translator Settings" window.
// Format, size and settings are kept between openings. Window thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/ImageExport.h"
#include "ui/R2RFView.h"

class Fl_File_Chooser;
class Fl_Group;
class Fl_Choice;
class Fl_Input;
class Fl_Button;
class Fl_Window;

class ExportPanel {
 public:
  // The largest edge accepted: a bigger square is refused rather than attempted.
  static constexpr int kMaxSize = 10000;

  // render(size) gives the image to write (the view's image of size+1 pixels square at
  // the export's scale), or an empty image when it cannot be had. folder: where the
  // panel starts (the user's images/ folder).
  ExportPanel(std::function<R2RFView::image(int size)> render, std::string folder);
  // The export's render function for view: a square of size + 1 pixels showing the
  // same function window as the view's larger side, with the same link point, without
  // the overlay. Size 300 of the 301-pixel view is the view's image pixel for pixel.
  // view must outlive the function.
  static std::function<R2RFView::image(int size)> ViewImage(const R2RFView& view);
  ~ExportPanel();
  ExportPanel(const ExportPanel&) = delete;
  ExportPanel& operator=(const ExportPanel&) = delete;

  // Modal: shows the chooser and, on confirm, renders and writes the image; every
  // failure is an alert.
  void Show();

  // The state a confirmation uses.
  int FormatIndex() const { return format_; }
  void SetFormatIndex(int index);  // out of range is ignored
  const std::string& SizeText() const { return size_; }
  void SetSizeText(const std::string& text) { size_ = text; }
  const std::string& Folder() const { return folder_; }
  // Confirms path with the current state, as the chooser's OK does: renders, writes,
  // alerts on failure. True when a file was written.
  bool Confirm(const std::string& path);

  // Opens the chosen format's settings window (or raises it); null without a format.
  Fl_Window* OpenSettings();
  Fl_Window* SettingsWindow() const;
  // The chooser while Show runs (for tests driving it), else null.
  Fl_File_Chooser* Chooser() const { return chooser_.get(); }
  Fl_Choice* FormatMenu() const { return formatMenu_; }
  Fl_Input* SizeField() const { return sizeField_; }
  Fl_Button* SettingsButton() const { return settingsButton_; }

 private:
  void Build();
  void ReadExtras();

  std::function<R2RFView::image(int)> render_;
  std::string folder_;
  int format_ = 0;
  std::string size_ = "300";
  std::unique_ptr<Fl_File_Chooser> chooser_;
  Fl_Group* extras_ = nullptr;
  Fl_Choice* formatMenu_ = nullptr;
  Fl_Input* sizeField_ = nullptr;
  Fl_Button* settingsButton_ = nullptr;
  std::unique_ptr<Fl_Window> settings_;
};
