#include "ui/KvoWindow.h"

#include <FL/Fl.H>
#include <FL/Fl_Menu_Button.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/Fl_Value_Slider.H>
#include <FL/fl_draw.H>
#include <FL/x.H>
// X11 defines None, a name of the command enum.
#undef None
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/Reclaimer.h"
#include "presets/SynthHost.h"
#include "presets/UserFiles.h"
#include "ui/Alert.h"
#include "ui/KeyboardWindow.h"
#include "ui/KvoView.h"
#include "ui/LogoBar.h"
#include "ui/SheetParts.h"

namespace {

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// The window that takes the shortcuts; window thread only.
KvoWindow* gShortcutWindow = nullptr;

constexpr int kFrameWidth = KvoWindow::kRight - KvoWindow::kLeft + 1;
constexpr int kFrameHeight = KvoWindow::kBottom - KvoWindow::kTop + 1;

}  // namespace

KvoWindow::KvoWindow(SynthHost& host, const std::string& soundPath, float scale)
    : Fl_Double_Window(kLeft, kTop, kFrameWidth, kFrameHeight, "Kvo"),
      host_(host),
      scale_(IsSheetScale(scale) ? scale : 1.0f),
      scaleChoice_(scale_) {
  const int frameWidth = Scaled(kFrameWidth), frameHeight = Scaled(kFrameHeight);
  const int sheetTop = Scaled(kSheetTop);
  if (scale_ != 1) size(frameWidth, frameHeight);
  // Its alerts and file panels come up at its scale too.
  SetDialogScale(scale_);
  // What the bar's pictures leave open shows the sheet's grey.
  box(FL_FLAT_BOX);
  color(fl_rgb_color(204, 204, 204));
  logoBar_ = new LogoBar(0, Scaled(kBarTop), frameWidth, Scaled(kBarHeight));
  logoBar_->SetScale(scale_);
  editorView_ = new KvoView(0, sheetTop, frameWidth, frameHeight - sheetTop, host, scale_);
  // The master volume, right of the "clip" mark it answers to; drawn over the bar.
  volume_ = new Fl_Value_Slider(0, 0, Scaled(kVolumeWidth), logoBar_->ClipHeight(), "dB");
  volume_->type(FL_HOR_NICE_SLIDER);
  volume_->bounds(kMinVolumeDb, kMaxVolumeDb);
  volume_->step(1, 2);  // half a dB; precision() would set a step of its own
  volume_->value(0.0);
  volume_->textsize(SheetFontSize(11, scale_));
  volume_->textcolor(FL_WHITE);
  volume_->color(fl_rgb_color(60, 64, 80));
  volume_->box(FL_FLAT_BOX);
  volume_->labelsize(SheetFontSize(11, scale_));
  volume_->labelcolor(FL_WHITE);
  volume_->align(FL_ALIGN_RIGHT);
  volume_->tooltip("master volume in dB (0 dB: the start level); \"clip\" lights when the output is limited");
  volume_->when(FL_WHEN_CHANGED | FL_WHEN_RELEASE_ALWAYS);
  volume_->callback(VolumeMoved, this);
  // The scale, right of the volume's "dB".
  scaleMenu_ = new Fl_Menu_Button(0, 0, Scaled(100), logoBar_->ClipHeight());
  scaleMenu_->labelsize(SheetFontSize(11, scale_));
  scaleMenu_->textsize(SheetFontSize(12, scale_));
  scaleMenu_->tooltip("the window's scale for large screens, from the next start (kvo --scale S for one run)");
  for (float choice : kSheetScales)
    scaleMenu_->add(
        ScaleLabel(choice).c_str(), 0,
        [](Fl_Widget* w, void* data) {
          auto* self = static_cast<KvoWindow*>(data);
          const Fl_Menu_Item* item = static_cast<Fl_Menu_Button*>(w)->mvalue();
          const int index = item ? static_cast<Fl_Menu_Button*>(w)->find_index(item) : -1;
          if (index < 0 || index >= int(std::size(kSheetScales))) return;
          self->ShowScaleChoice(kSheetScales[index]);
          if (self->scaleChosen) self->scaleChosen(kSheetScales[index]);
        },
        this, FL_MENU_RADIO);
  ShowScaleChoice(scale_);
  end();
  // The sheet's fields stand where the measured formula texts put them; the window is
  // at least as wide as they need, so none of them lies beyond its right edge.
  // Wider only: the bar and the sheet stretch (and in the sheet its envelopes).
  resizable(editorView_);
  const int width = std::max(frameWidth, editorView_->SheetWidth());
  if (width > frameWidth) size(width, frameHeight);
  size_range(width, frameHeight, 0, frameHeight);
  callback(Closed, this);
  PlaceVolume();
  // The desktop entry's StartupWMClass, so a dock groups the window under kvo's icon.
  xclass("kvo");
  SetIcons();

  reportVoices_ = std::getenv("KVO_REPORT_VOICES") != nullptr;
  reportDrawn_ = std::getenv("KVO_REPORT_DRAWN") != nullptr;
  clippedSeen_ = host_.ClippedRenders();
  // Changes from before the window are not the player's choice of this sound.
  int32_t program = 0;
  host_.TakeProgramChange(&program, &programSeen_);
  editorView_->toggleKeyboard = [this]() { ToggleKeyboard(); };
  if (soundPath.empty() || !editorView_->LoadSoundFile(soundPath))
    editorView_->LoadDefaultSound();
  else
    editorView_->StartHistory();  // undo stops at the sound the program started with
  UpdateTitle();

  gShortcutWindow = this;
  Fl::event_dispatch(DispatchEvent);
}

void KvoWindow::SetIcons() {
  // Every size the window manager may show, from the title bar's to a switcher's.
  std::vector<std::unique_ptr<Fl_RGB_Image>> images;
  std::vector<const Fl_RGB_Image*> icons;
  for (int size : {16, 24, 32, 48, 64, 128, 256}) {
    std::unique_ptr<Fl_RGB_Image> image = LogoBar::LoadImage("kvo-icon-" + std::to_string(size) + ".png");
    if (!image) continue;
    icons.push_back(image.get());
    images.push_back(std::move(image));
  }
  // FLTK copies the pictures.
  if (!icons.empty()) this->icons(icons.data(), int(icons.size()));
}

KvoWindow::~KvoWindow() {
  Fl::remove_timeout(PulseTimer, this);
  if (gShortcutWindow == this) {
    gShortcutWindow = nullptr;
    Fl::event_dispatch(nullptr);
  }
  // Its held notes end while the host is still there.
  delete keyboard_;
  keyboard_ = nullptr;
  if (teardown_) {
    // Once only, and never from inside itself.
    std::function<void()> teardown = std::move(teardown_);
    teardown_ = nullptr;
    teardown();
  }
  // The logo bar and the sheet go with the group, after this.
}

void KvoWindow::show() {
  Fl_Double_Window::show();
  if (!pulsing_) {
    pulsing_ = true;
    Fl::add_timeout(kPulseSeconds, PulseTimer, this);
  }
}

void KvoWindow::hide() {
  Fl::remove_timeout(PulseTimer, this);
  pulsing_ = false;
  Fl_Double_Window::hide();
}

void KvoWindow::flush() {
  Fl_Double_Window::flush();
  if (reportDrawn_) {
    // For the start-up benchmark: the monotonic time at which the first picture of the
    // window went to the display, on the clock its parent reads too.
    reportDrawn_ = false;
    XFlush(fl_display);  // the copy to the screen is on its way before the time is taken
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    std::fprintf(stderr, "kvo: drawn at %lld.%09ld\n", static_cast<long long>(t.tv_sec), t.tv_nsec);
  }
}

void KvoWindow::PulseTimer(void* data) {
  auto* self = static_cast<KvoWindow*>(data);
  self->Pulse();
  Fl::repeat_timeout(kPulseSeconds, PulseTimer, data);
}

void KvoWindow::Pulse() {
  // What the last edit retired (an add-on, envelope snapshots) is released once the
  // audio thread has passed it, not only at the next edit.
  kvo::CollectRetired();
  editorView_->Pulse();
  PollProgramChange();
  UpdateTitle();
  // "clip": the limiter's counter is written by the audio thread and read here.
  const uint32_t clipped = host_.ClippedRenders();
  const double now = Now();
  if (clipped != clippedSeen_) {
    clippedSeen_ = clipped;
    clipUntil_ = now + kClipSeconds;
  } else if (clipUntil_ > 0 && now >= clipUntil_) {
    clipUntil_ = 0;
  }
  logoBar_->SetClipShown(clipUntil_ > 0);
  // With KVO_REPORT_VOICES set, says on standard error how many voices sound whenever
  // that changes: a diagnostic for end-to-end checks.
  if (reportVoices_) {
    const int count = int(host_.CountVoices());
    if (count != voicesSeen_) {
      std::fprintf(stderr, "kvo: voices %d\n", count);
      voicesSeen_ = count;
    }
  }
}

bool KvoWindow::ClipShown() const { return logoBar_->ClipShown(); }

std::string KvoWindow::Title() const { return title_.empty() ? std::string("Kvo") : title_; }

void KvoWindow::UpdateTitle() {
  const std::string& path = editorView_->SoundPath();
  std::string title = "Kvo";
  if (!path.empty()) {
    std::string name = std::filesystem::path(path).filename().string();
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".xml") == 0) name.resize(name.size() - 4);
    title = (editorView_->Unsaved() ? "*" : "") + name + " - Kvo";
  }
  if (title == title_) return;
  title_ = title;
  label(title_.c_str());
}

int KvoWindow::Scaled(int pixels) const { return int(std::lround(pixels * scale_)); }

void KvoWindow::PlaceVolume() {
  if (!volume_ || !scaleMenu_) return;  // sized before they are made
  const int top = logoBar_->y() + logoBar_->ClipTop();
  volume_->resize(logoBar_->ClipX() + logoBar_->ClipWidth() + Scaled(12), top, Scaled(kVolumeWidth),
                  logoBar_->ClipHeight());
  // Past the volume's "dB" label.
  scaleMenu_->resize(volume_->x() + volume_->w() + Scaled(20), top, scaleMenu_->w(), logoBar_->ClipHeight());
}

std::string KvoWindow::ScaleLabel(float scale) { return std::to_string(int(std::lround(scale * 100))) + "%"; }

void KvoWindow::ShowScaleChoice(float scale) {
  if (!IsSheetScale(scale)) return;
  scaleChoice_ = scale;
  for (int n = 0; n < int(std::size(kSheetScales)); ++n) {
    Fl_Menu_Item* item = const_cast<Fl_Menu_Item*>(&scaleMenu_->menu()[n]);
    if (std::fabs(kSheetScales[n] - scale) < 1e-3f)
      item->set();
    else
      item->clear();
  }
  // A choice other than the scale shown waits for the next start, and says so.
  scaleLabel_ = "scale " + ScaleLabel(scale) + (std::fabs(scale - scale_) < 1e-3f ? "" : " (next start)");
  scaleMenu_->label(scaleLabel_.c_str());
  // As wide as its label needs.
  fl_font(scaleMenu_->labelfont(), scaleMenu_->labelsize());
  const int need = int(std::ceil(fl_width(scaleLabel_.c_str()))) + Scaled(10);
  if (need > scaleMenu_->w()) scaleMenu_->size(need, scaleMenu_->h());
  scaleMenu_->redraw();
}

void KvoWindow::resize(int x, int y, int w, int h) {
  Fl_Double_Window::resize(x, y, w, h);
  // Beside the mark, whatever the width: FLTK would stretch it with the sheet.
  PlaceVolume();
}

void KvoWindow::SetVolume(double decibels) { volume_->value(volume_->clamp(volume_->round(decibels))); }

double KvoWindow::Volume() const { return volume_->value(); }

void KvoWindow::VolumeMoved(Fl_Widget* w, void* data) {
  auto* self = static_cast<KvoWindow*>(data);
  // A drag calls on every step; the release, a key or the wheel end a move.
  const bool done = Fl::event() != FL_DRAG && Fl::event() != FL_PUSH;
  if (self->volumeChanged) self->volumeChanged(static_cast<Fl_Value_Slider*>(w)->value(), done);
}

bool KvoWindow::PollProgramChange() {
  int32_t program = 0;
  if (!host_.TakeProgramChange(&program, &programSeen_)) return false;
  return editorView_->LoadProgram(program);
}

void KvoWindow::ToggleKeyboard() {
  if (!keyboard_) keyboard_ = new KeyboardWindow([this](bool on, int note) { PlayKeyboardNote(on, note); });
  if (keyboard_->shown() && keyboard_->visible()) {
    keyboard_->hide();
    return;
  }
  keyboard_->show();
}

bool KvoWindow::PlayKeyboardNote(bool on, int note) {
  if (note < 0 || note > 127) return false;
  // The window's own note path: it sounds beside any MIDI service.
  constexpr int32_t kChannel = 0, kVelocity = 100;
  return host_.KeyboardNote(on, kChannel, note, kVelocity);
}

Command KvoWindow::ShortcutCommand(int key, int state, bool* quit) {
  *quit = false;
  const bool plain = (state & (FL_CTRL | FL_ALT | FL_META)) == 0;
  if (key == FL_Escape && plain && !(state & FL_SHIFT)) return Command::Panic;
  if (key == FL_F + 2 && plain) return Command::Keyboard;
  if (!(state & FL_CTRL) || (state & (FL_ALT | FL_META))) return Command::None;
  const bool shift = (state & FL_SHIFT) != 0;
  switch (key) {
    case 's':
      return shift ? Command::None : Command::SaveSound;
    case 'o':
      return shift ? Command::None : Command::LoadSound;
    case 'e':
      return shift ? Command::None : Command::Export;
    case 'z':
      return shift ? Command::Redo : Command::Undo;
    case 'q':
      *quit = !shift;
      return Command::None;
    default:
      return Command::None;
  }
}

bool KvoWindow::HandleShortcut() {
  bool quit = false;
  const Command code = ShortcutCommand(Fl::event_key(), Fl::event_state(), &quit);
  if (quit) {
    RequestClose();
    return true;
  }
  if (code == Command::None) return false;
  // Escape ends a MIDI learn before it is the panic key again.
  if (code == Command::Panic && editorView_->Learning() != kNoField) {
    editorView_->CancelLearn();
    return true;
  }
  Dispatch(*editorView_, command{code, 0, std::string()});
  return true;
}

// Every event passes here first: the shortcuts are taken before a field sees the key
// (a field would take Ctrl+Z and Ctrl+E for itself), and only in the main window while
// no modal alert or panel runs.
int KvoWindow::DispatchEvent(int event, Fl_Window* window) {
  KvoWindow* main = gShortcutWindow;
  if ((event == FL_KEYBOARD || event == FL_SHORTCUT) && main && window == main && !Fl::modal() && !Fl::grab() &&
      main->HandleShortcut())
    return 1;
  return Fl::handle_(event, window);
}

void KvoWindow::Close() {
  if (closing) closing();
  if (keyboard_) keyboard_->hide();
  hide();
}

bool KvoWindow::RequestClose() {
  UpdateTitle();
  if (editorView_->Unsaved() && !closeOnlyHides) {
    const std::string& path = editorView_->SoundPath();
    const std::string name = path.empty() ? std::string("the sound") : std::filesystem::path(path).filename().string();
    const int answer = ShowAlert("", "Save the changes to " + name + " before closing?", {"Cancel", "Discard", "Save"},
                                 alert_kind::warning);
    if (answer == 0) return false;
    if (answer == 2) {
      // The user's own file is saved in place; a shipped one, or none, through the
      // panel into the user's sounds, as Save Sound does.
      const std::string mine = UserFolder("sounds") + "/";
      const bool users = !UserFolder().empty() && path.compare(0, mine.size(), mine) == 0 &&
                         path.find('/', mine.size()) == std::string::npos;
      if (users)
        editorView_->SaveSoundFile(path);
      else
        Dispatch(*editorView_, command{Command::SaveSound, 0, std::string()});
      // A failed or cancelled save keeps the window and its changes.
      if (editorView_->Unsaved()) return false;
    }
  }
  Close();
  return true;
}

void KvoWindow::Closed(Fl_Widget*, void* data) {
  // Escape closes FLTK windows by default; here it is the panic key, and only the
  // window manager's close button (or Ctrl+Q) closes.
  if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape) return;
  static_cast<KvoWindow*>(data)->RequestClose();
}
