#include "ui/ExportPanel.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_File_Chooser.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Input.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "ui/Alert.h"
#include "ui/PanelNames.h"

namespace {

constexpr int kMargin = 10;
constexpr int kRow = 25;

// The export's own alerts: no title, one "OK", the info icon, as they always were.
void ExportAlert(const std::string& text) { ShowAlert("", text, {"OK"}, alert_kind::info); }

std::string LevelLabel(int level) {
  std::string s = std::to_string(level);
  if (level == 0)
    s += " (none, fastest)";
  else if (level == 9)
    s += " (smallest file)";
  return s;
}

// Rounds up so a fractional width does not clip the text. Measuring changes the current drawing
// font, so code that needs a particular font afterwards must set it again.
int LabelWidth(const char* text, Fl_Font font = FL_HELVETICA, Fl_Fontsize size = FL_NORMAL_SIZE) {
  fl_font(font, size);
  return int(std::ceil(fl_width(text)));
}

// strtol leaves end at the start when it finds no digits: "abc" changes nothing, "85x" stores 85,
// "250" stores 100. The field is then rewritten with the stored value, so it shows what the
// encoder will use.
void QualityCommitted(Fl_Widget* w, void*) {
  auto* field = static_cast<Fl_Input*>(w);
  const char* text = field->value();
  char* end = nullptr;
  long value = std::strtol(text, &end, 10);
  // Text without a number keeps the setting; numbers out of range are clamped.
  if (end != text) SetJpegQuality(value);
  field->value(std::to_string(JpegQuality()).c_str());
}

void LevelChosen(Fl_Widget* w, void*) { SetPngCompressionLevel(static_cast<Fl_Choice*>(w)->value()); }

}  // namespace

ExportPanel::ExportPanel(std::function<R2RFView::image(int size)> render, std::string folder)
    : render_(std::move(render)), folder_(std::move(folder)) {}

ExportPanel::~ExportPanel() {
  settings_.reset();
  // The chooser hands its extra widgets back rather than deleting them.
  chooser_.reset();
  // Null if Build never ran, which delete accepts. Deleting the group also deletes the menu, the
  // field and the button in it.
  delete extras_;
}

std::function<R2RFView::image(int)> ExportPanel::ViewImage(const R2RFView& view) {
  return [&view](int size) {
    if (size <= 0) return R2RFView::image{};
    // The view's frame spans w() - 1 pixels of function space: pixel centres at both ends
    // (pixels at scale 1, so a view on a scaled screen exports the same terrain).
    const float m = float(std::max(view.w(), view.h())) / view.PixelScale() - 1;
    return view.MakeImage(size + 1, size + 1, view.Scale() * m / float(size));
  };
}

void ExportPanel::SetFormatIndex(int index) {
  if (index < 0 || index >= int(ImageFormats().size())) return;
  format_ = index;
  // Without this the next ReadExtras would bring the menu's old choice back.
  if (formatMenu_) formatMenu_->value(index);
}

void ExportPanel::Build() {
  chooser_ = std::make_unique<Fl_File_Chooser>(folder_.c_str(), "*", Fl_File_Chooser::CREATE, "Save Image");
  chooser_->preview(0);
  chooser_->showHiddenButton->value(0);
  chooser_->showHiddenButton->hide();
  chooser_->ok_label("Save");
  chooser_->value((folder_ + "/").c_str());
  const int width = chooser_->newButton->window()->w();

  // New widgets join the current group, so it is cleared first; otherwise the row would become a
  // child of whatever group was open.
  Fl_Group::current(nullptr);
  extras_ = new Fl_Group(0, 0, width, kRow + kMargin);
  int x = kMargin + LabelWidth("Format:") + 7;
  formatMenu_ = new Fl_Choice(x, kMargin / 2, 130, kRow, "Format:");
  for (const image_format& f : ImageFormats()) formatMenu_->add(f.name);
  formatMenu_->value(format_);
  x += formatMenu_->w() + kMargin + LabelWidth("Size") + 7;
  sizeField_ = new Fl_Input(x, kMargin / 2, 70, kRow, "Size");
  sizeField_->value(size_.c_str());
  const int buttonWidth = std::max(75, LabelWidth("Settings...") + 20);
  settingsButton_ = new Fl_Button(width - kMargin - buttonWidth, kMargin / 2, buttonWidth, kRow, "Settings...");
  settingsButton_->callback([](Fl_Widget*, void* self) { static_cast<ExportPanel*>(self)->OpenSettings(); }, this);
  extras_->end();
  extras_->resizable(nullptr);
  chooser_->add_extra(extras_);
}

void ExportPanel::ReadExtras() {
  // Before Build there are no widgets, and the members hold the state. A menu value of -1 means no
  // choice and leaves format_ alone.
  if (!formatMenu_) return;
  if (formatMenu_->value() >= 0) format_ = formatMenu_->value();
  size_ = sizeField_->value();
}

// Closing only hides the window, so a hidden one counts as none.
Fl_Window* ExportPanel::SettingsWindow() const { return settings_ && settings_->shown() ? settings_.get() : nullptr; }

Fl_Window* ExportPanel::OpenSettings() {
  ReadExtras();
  if (format_ < 0 || format_ >= int(ImageFormats().size())) return nullptr;
  const image_format& f = ImageFormats()[size_t(format_)];
  settings_.reset();  // the previous settings window makes way

  char version[40];
  std::snprintf(version, sizeof version, "Version %d.%02d", f.version / 100, f.version % 100);
  // fl_height() without arguments measures the current font, so it is set first.
  fl_font(FL_HELVETICA, FL_NORMAL_SIZE);
  const int line = fl_height() + 4;
  int widest = std::max({LabelWidth(f.translator, FL_HELVETICA_BOLD), LabelWidth(f.info), LabelWidth(version)});
  const char* const kQualityLabel = "Quality (1 to 100):";
  const char* const kLevelLabel = "Compression level:";
  if (f.settings == image_format::setting::quality) widest = std::max(widest, LabelWidth(kQualityLabel) + 60);
  if (f.settings == image_format::setting::level)
    widest = std::max(widest, LabelWidth(kLevelLabel) + 7 + LabelWidth(LevelLabel(0).c_str()) + 40);
  const int width = std::max(240, widest + 2 * kMargin);
  const int inner = width - 2 * kMargin;

  Fl_Group::current(nullptr);
  auto window = std::make_unique<Fl_Double_Window>(100, 100, width, 120, "Translator Settings");
  int y = kMargin;
  auto text = [&](const char* label, Fl_Font font) {
    auto* box = new Fl_Box(kMargin, y, inner, line);
    // Copied because version is a local array and the window outlives this call.
    box->copy_label(label);
    box->labelfont(font);
    box->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
    y += line + 4;
  };
  text(f.translator, FL_HELVETICA_BOLD);
  text(f.info, FL_HELVETICA);
  text(version, FL_HELVETICA);
  y += 8;
  if (f.settings == image_format::setting::quality) {
    const int labelWidth = LabelWidth(kQualityLabel) + 7;
    auto* quality = new Fl_Input(kMargin + labelWidth, y, inner - labelWidth, line + 2, kQualityLabel);
    quality->value(std::to_string(JpegQuality()).c_str());
    // Reports on Enter or when the field loses focus, so a half-typed number is not clamped and
    // rewritten under the user.
    quality->when(FL_WHEN_RELEASE | FL_WHEN_ENTER_KEY);
    quality->callback(QualityCommitted);
    y += line + 2 + 4;
  } else if (f.settings == image_format::setting::level) {
    const int labelWidth = LabelWidth(kLevelLabel) + 7;
    auto* level = new Fl_Choice(kMargin + labelWidth, y, inner - labelWidth, line + 4, kLevelLabel);
    for (int i = 0; i <= 9; ++i) level->add(LevelLabel(i).c_str());
    level->value(PngCompressionLevel());
    level->callback(LevelChosen);
    y += line + 4 + 4;
  } else {
    text("This format has no settings.", FL_HELVETICA);
  }
  window->end();
  window->size(width, std::max(120, y - 4 + kMargin));
  // Closing it gives the keyboard back to the chooser's name field, where typing goes on.
  window->callback(
      [](Fl_Widget* w, void* self) {
        w->hide();
        if (Fl_File_Chooser* chooser = static_cast<ExportPanel*>(self)->Chooser())
          if (Fl_Widget* field = FindNameField(chooser->newButton->window())) field->take_focus();
      },
      this);
  // Modal over the modal chooser, or it would take no clicks while the chooser is up.
  window->set_modal();
  window->show();
  settings_ = std::move(window);
  return settings_.get();
}

void ExportPanel::Show() {
  if (!chooser_) Build();
  formatMenu_->value(format_);
  sizeField_->value(size_.c_str());
  const std::string path = RunPanelChooser(*chooser_, panel_mode::save, nullptr);
  // Format and size are kept whether the user saved or not.
  ReadExtras();
  settings_.reset();
  if (!path.empty()) Confirm(path);
}

bool ExportPanel::Confirm(const std::string& path) {
  ReadExtras();
  // Text without a number reads as 0; clamped before narrowing, so a huge number cannot
  // wrap around into a plausible size.
  const long size = std::clamp<long>(std::strtol(size_.c_str(), nullptr, 10), INT_MIN, INT_MAX);
  // "4294967596" would narrow to 300; clamped, it stays above kMaxSize and is refused.
  if (size <= 0 || size > kMaxSize) {
    ExportAlert("The image size must be between 1 and 10000 pixels.");
    return false;
  }
  if (format_ < 0 || format_ >= int(ImageFormats().size())) return false;
  // The image is rendered before the file is touched, so a failure leaves it as it was.
  R2RFView::image image;
  // Running out of memory is turned into an empty image, so it shares the alert below with a
  // render that returned nothing.
  try {
    if (render_) image = render_(int(size));
  } catch (const std::bad_alloc&) {
    image = {};
  }
  if (image.width <= 0 || image.height <= 0 || image.rgb.size() != size_t(image.width) * size_t(image.height) * 3) {
    ExportAlert("There is not enough memory for an image of this size.");
    return false;
  }
  const std::string problem = SaveImage(path, ImageFormats()[size_t(format_)], image.width, image.height, image.rgb);
  if (!problem.empty()) {
    ExportAlert(problem);
    return false;
  }
  return true;
}
