#include "app/Session.h"

#include <FL/Fl.H>
#include <FL/x.H>
// X11 defines None, a name of the command enum.
#undef None

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "presets/UserFiles.h"
#include "ui/Alert.h"
#include "io/SampleLoader.h"
#include "ui/KvoView.h"
#include "ui/KvoWindow.h"

namespace {

// The gain of the running instrument (the synth starts silent at 0).
constexpr float kRunningGain = 0.25f;

}  // namespace

Session::Session(session_options options) : options_(std::move(options)) {}

Session::~Session() { StopDevices(); }

bool Session::DisplayReachable(std::string* why) {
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

void Session::PrepareUserFolder() {
  std::string error;
  if (SeedUserFolder(ProgramFolder(), UserFolder(), &error) < 0) std::fprintf(stderr, "kvo: %s\n", error.c_str());
}

void Session::OpenNullAudio() {
  std::string error;
  audio_ = OpenAudioOutput("null", synth_, options_.clientName, &error);
  if (!audio_) std::fprintf(stderr, "kvo: %s\n", error.c_str());
}

void Session::OpenDevices() {
  std::string error;
  audio_ = OpenAudioOutput(options_.audio, synth_, options_.clientName, &error);
  if (!audio_) {
    std::fprintf(stderr, "kvo: %s\nkvo: playing without sound output\n", error.c_str());
    OpenNullAudio();
  }
  // "auto" may itself end on the null device when no real one answered.
  noMixer_ = options_.audio != "null" && (!audio_ || std::string(audio_->Name()) == "null");
  // The device's own rate, so a note sounds the same at any rate. Nothing renders yet.
  if (audio_ && audio_->FrameRate() > 0 && audio_->FrameRate() != synth_.FrameRate())
    synth_.SetFrameRate(audio_->FrameRate());

  error.clear();
  midi_ = OpenMidiInput(options_.midi, synth_, audio_.get(), options_.clientName, &error);
  if (!midi_) {
    std::fprintf(stderr, "kvo: %s\nkvo: playing without MIDI input\n", error.c_str());
    error.clear();
    midi_ = OpenMidiInput("none", synth_, audio_.get(), options_.clientName, &error);
  }
  std::fprintf(stderr, "kvo: audio output \"%s\", MIDI service \"%s\"\n", audio_ ? audio_->Name() : "none",
               midi_ ? midi_->Name() : "none");
}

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

void Session::DropMidi() {
  // The sheet's menu lets the input go (its connection and change notice) first.
  if (window_) window_->EditorView()->SetMidiInput(nullptr);
  midiMenu_.reset();
  midi_.reset();
}

void Session::Attach(KvoWindow* window) {
  window_ = window;
  if (!window_) return;
  window_->SetTeardown([this]() {
    StopDevices();
    window_ = nullptr;
  });
  if (midi_ && !midiMenu_) midiMenu_ = std::make_unique<InputMenu>(*midi_);
  window_->EditorView()->SetMidiInput(midiMenu_.get());
}

void Session::Start() {
  // What goes to a device is clamped to full scale after the gain: no terrain can send
  // more than that to the next client or the speakers. Set before the callback runs.
  synth_.SetLimiter(true);
  if (audio_ && !audio_->Start()) {
    std::fprintf(stderr, "kvo: the audio output \"%s\" did not start\n", audio_->Name());
    // A JACK MIDI input lives on the output's client, which is of no use now.
    if (midi_ && std::string(midi_->Name()) == "jack") DropMidi();
    audio_.reset();
    OpenNullAudio();
    noMixer_ = true;
    if (audio_ && !audio_->Start()) audio_.reset();
  }
  if (audio_) synth_.SetGain(kRunningGain);
  if (noMixer_ && window_ && !alerted_) {
    alerted_ = true;
    ErrorAlert(kNoMixerAlert);
  }
}

void Session::StopDevices() {
  DropMidi();
  if (audio_) audio_->Stop();
  audio_.reset();
}

int Session::Run() {
  // Without a display the window would run unseen until killed.
  std::string why;
  if (!DisplayReachable(&why)) {
    std::fprintf(stderr, "kvo: %s: the window cannot be shown (kvo --no-gui SOUND.xml plays without one)\n",
                 why.c_str());
    return 1;
  }
  // Once, before any other thread runs: from here on the devices' and the compiler's
  // threads may wake the window with Fl::awake(callback, data). This thread holds
  // FLTK's lock whenever it is outside Fl::wait; no other thread ever takes it.
  Fl::lock();
  fl_open_display();
  PrepareUserFolder();
  OpenDevices();
  KvoWindow* window =
      new KvoWindow(synth_, options_.soundPath, [](const std::string& file) { return DecodeSample(file); });
  // The tuning given at start-up, before any note; the menu shows it and lays its
  // scales out with the same keyboard mapping.
  window->EditorView()->SetKeymap(options_.keymapPath);
  if (options_.tuning) {
    synth_.SetTuning(&*options_.tuning);
    window->EditorView()->SetTuningShown(options_.tuningPath);
  }
  Attach(window);
  Start();
  window->show();
  Fl::run();
  // Closed: the window's teardown stops the devices before its sheet goes.
  delete window;
  StopDevices();
  Fl::unlock();
  return 0;
}
