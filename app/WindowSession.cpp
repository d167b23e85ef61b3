#include "app/WindowSession.h"

#include <FL/Fl.H>
#include <FL/x.H>
// X11 defines None, a name of the command enum.
#undef None

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <utility>
#include <vector>

#include "io/SampleLoader.h"
#include "ui/Alert.h"
#include "ui/KvoView.h"
#include "ui/KvoWindow.h"

namespace {

// The MIDI input as the sheet's menu sees it: the same calls, on the same threads.
class InputMenu : public MidiSourceList {
 public:
  explicit InputMenu(MidiInput& input) : input_(input) {}
  std::vector<MidiSourceName> Sources() override {
    std::vector<MidiSourceName> names;
    for (const midi_source& source : input_.Sources()) names.push_back({source.key, source.name});
    return names;
  }
  bool Connect(const std::string& key) override { return input_.Connect(key); }
  bool Disconnect(const std::string& key) override { return input_.Disconnect(key); }
  void SetSourcesChanged(std::function<void()> changed) override { input_.SetSourcesChanged(std::move(changed)); }

 private:
  MidiInput& input_;
};

}  // namespace

WindowSession::WindowSession(session_options options) : session_(std::move(options)), host_(session_.synth()) {
  stored_ = session_.Options().settings;
  startVolume_ = session_.Options().volume;
  host_.SetSampleDecoder([](const std::string& file) { return DecodeSample(file); });
  // The sheet's menu lets the input go (its connection and change notice) first.
  session_.SetMidiGoing([this]() {
    if (window_) window_->EditorView()->SetMidiInput(nullptr);
    midiMenu_.reset();
  });
}

WindowSession::~WindowSession() {
  // The devices go while the menu over them still can be let go.
  session_.StopDevices();
  session_.SetMidiGoing(nullptr);
}

bool WindowSession::DisplayReachable(std::string* why) {
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) {
    *why = "no X display (DISPLAY is not set)";
    return false;
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    *why = std::string("cannot open the X display \"") + name + "\"";
    return false;
  }
  XCloseDisplay(display);
  return true;
}

void WindowSession::Attach(KvoWindow* window) {
  window_ = window;
  if (!window_) return;
  window_->SetTeardown([this]() {
    session_.StopDevices();
    window_ = nullptr;
  });
  if (session_.Midi() && !midiMenu_) midiMenu_ = std::make_unique<InputMenu>(*session_.Midi());
  KvoView* sheet = window_->EditorView();
  sheet->SetMidiInput(midiMenu_.get());
  if (attached_) return;  // a server that came back: the rest stands
  attached_ = true;
  // The choices this run starts with, shown as they are, and the last run's width; the
  // player's changes are kept for the next start.
  const session_options& options = session_.Options();
  sheet->ShowPlayerChoices(options.voices, options.channel);
  if (!session_.StartMidiSource().empty()) sheet->ShowMidiSource(session_.StartMidiSource());
  window_->SetVolume(options.volume);
  // The width is kept in scale-1 pixels, so a scale chosen since keeps its proportions.
  const int storedWidth = int(std::lround(stored_.windowWidth * window_->Scale()));
  if (storedWidth > window_->w()) window_->size(storedWidth, window_->h());
  window_->scaleChosen = [this](float) {
    scalePicked_ = true;
    KeepSettings();
  };
  sheet->playerChanged = [this]() { KeepSettings(); };
  window_->volumeChanged = [this](double decibels, bool done) {
    session_.SetVolume(decibels);
    if (done) KeepSettings();
  };
  window_->closing = [this]() { KeepSettings(); };
}

void WindowSession::Start() {
  session_.Start();
  if (!window_ || alerted_) return;
  alerted_ = true;
  if (session_.NoMixer()) ErrorAlert(kNoMixerAlert);
  if (session_.Audio() && !session_.Audio()->ConnectionProblem().empty())
    ErrorAlert(session_.Audio()->ConnectionProblem());
  if (session_.NoMidiService()) ErrorAlert(kNoMidiAlert);
}

void WindowSession::CheckDevices(void* data) {
  auto* self = static_cast<WindowSession*>(data);
  if (!self->window_) return;
  switch (self->session_.CheckDevices()) {
    case device_change::kNone:
      break;
    case device_change::kWentAway:
      ErrorAlert(kServerGoneAlert);
      break;
    case device_change::kCameBack:
      // The new MIDI input goes to the sheet's menu in place of the old one.
      self->Attach(self->window_);
      break;
  }
  Fl::repeat_timeout(0.25, CheckDevices, data);
}

void WindowSession::KeepSettings() {
  if (!window_) return;
  const session_options& start = session_.Options();
  const KvoView* sheet = window_->EditorView();
  kvo_settings next = stored_;
  if (sheet->VoiceLimit() != start.voices) next.voices = sheet->VoiceLimit();
  if (sheet->Channel() != start.channel) next.channel = sheet->Channel();
  if (sheet->TuningPath() != start.tuningPath) {
    next.tuning = sheet->TuningPath();
    next.keymap = sheet->TuningPath().empty() ? std::string() : sheet->KeymapPath();
  }
  if (sheet->ChosenMidiSource() != session_.StartMidiSource()) {
    // By name: a keyboard keeps it across plugs and boots.
    next.midiSource = sheet->ChosenMidiSource();
    if (midiMenu_)
      for (const MidiSourceName& source : midiMenu_->Sources())
        if (source.key == next.midiSource) next.midiSource = source.name;
  }
  if (window_->Volume() != startVolume_) next.volume = window_->Volume();
  next.windowWidth = int(std::lround(window_->w() / window_->Scale()));
  next.windowHeight = int(std::lround(window_->h() / window_->Scale()));
  // Only a scale picked in the window is kept: --scale and the desktop's are for their run.
  if (scalePicked_) next.scale = window_->ScaleChoice();
  if (start.settingsPath.empty()) return;
  std::string error;
  if (SaveSettings(start.settingsPath, next, &error))
    stored_ = next;
  else
    std::fprintf(stderr, "kvo: the settings were not kept: %s\n", error.c_str());
}

int WindowSession::Run() {
  // Without a display the window would run unseen until killed.
  std::string why;
  if (!DisplayReachable(&why)) {
    std::fprintf(stderr, "kvo: %s: the window cannot be shown (kvo --no-gui SOUND.xml plays without one)\n",
                 why.c_str());
    return 1;
  }
  KvoWindow* window = OpenWindow(session_.Options().soundPath);
  window->show();
  Fl::run();
  CloseWindow(window);
  return 0;
}

KvoWindow* WindowSession::OpenWindow(const std::string& soundPath) {
  // Once, before any other thread runs: from here on the devices' and the compiler's
  // threads may wake the window with Fl::awake(callback, data). This thread holds
  // FLTK's lock whenever it is outside Fl::wait; no other thread ever takes it.
  Fl::lock();
  fl_open_display();
  Session::PrepareUserFolder();
  session_.OpenDevices();
  const session_options& options = session_.Options();
  KvoWindow* window = new KvoWindow(host_, soundPath, options.scale);
  // The tuning given at start-up, before any note; the menu shows it and lays its
  // scales out with the same keyboard mapping.
  window->EditorView()->SetKeymap(options.keymapPath);
  if (options.tuning) {
    session_.SetTuning(*options.tuning);
    window->EditorView()->SetTuningShown(options.tuningPath);
  }
  Attach(window);
  Start();
  Fl::add_timeout(0.25, CheckDevices, this);
  return window;
}

void WindowSession::CloseWindow(KvoWindow* window) {
  Fl::remove_timeout(CheckDevices, this);
  // Closed: the window's teardown stops the devices before its sheet goes.
  delete window;
  session_.StopDevices();
  Fl::unlock();
}
