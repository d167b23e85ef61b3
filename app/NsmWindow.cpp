// The session's song with the window: the sheet's sound and menus, and the window
// shown and hidden at the manager's word.
#include <FL/Fl.H>
#include <FL/x.H>
// X11 defines None, a name of the command enum.
#undef None
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "app/NsmRun.h"
#include "app/NsmSession.h"
#include "app/WindowSession.h"
#include "engine/Synth.h"
#include "presets/UserFiles.h"
#include "ui/KvoView.h"
#include "ui/KvoWindow.h"

namespace {

// How often the song is compared with the one saved, and a hidden window's program
// changes are polled (a shown window polls them on its own pulse).
constexpr double kCheckSeconds = 0.25;

class WindowSong : public SongHost {
 public:
  WindowSong(KvoWindow* window, Session& session, std::string startSound)
      : window_(window), session_(session), startSound_(std::move(startSound)) {}

  std::string SoundText() override { return View()->SoundText(); }

  std::string LoadSound(const std::string& path) override {
    // The window was built with the session's sound when it could be read.
    if (path == startSound_) return std::string();
    const std::string problem = DocumentProblem(path, "sound");
    if (!problem.empty()) return problem;
    View()->LoadSoundFile(path);
    return std::string();
  }

  void LoadStartSound() override {}  // the window started with it

  kvo_settings Settings() override {
    kvo_settings s = session_.Options().settings;
    s.voices = session_.synth().VoiceLimit();
    s.channel = session_.synth().Channel();
    s.tuning = View()->TuningPath();
    s.keymap = s.tuning.empty() ? std::string() : View()->KeymapPath();
    s.volume = session_.Volume();
    return s;
  }

  std::string ApplySettings(const kvo_settings& s) override {
    KvoView& view = *View();
    // The song's choices, shown in the menus and on the volume control; none of them is
    // the player's choice for the next start outside the session.
    view.host().SetVoiceLimit(s.voices);
    view.host().SetChannel(s.channel);
    view.ShowPlayerChoices(s.voices, s.channel);
    session_.SetVolume(s.volume);
    window_->SetVolume(s.volume);
    view.SetKeymap(s.keymap);
    // A scale that cannot be read shows its alert; the song opens with the tuning in
    // force and says so.
    if (!view.ChooseTuning(s.tuning)) return s.tuning + ": the tuning could not be used";
    return std::string();
  }

  bool Settled() override { return !View()->CompileBusy(); }

  void Saved(const std::string& path) override { View()->MarkSaved(path); }

  void ShowGui(bool show) override {
    if (show)
      window_->show();
    else
      window_->Close();
  }

 private:
  KvoView* View() const { return window_->EditorView(); }

  KvoWindow* window_;
  Session& session_;  // its synth is the one the sheet plays
  std::string startSound_;
};

struct loop_state {
  NsmSession* nsm;
  KvoWindow* window;
  int signals;
  bool stop = false;
};

void SocketReadable(FL_SOCKET, void* data) { static_cast<loop_state*>(data)->nsm->Poll(0); }

void SignalReadable(FL_SOCKET fd, void* data) {
  signalfd_siginfo info{};
  if (read(fd, &info, sizeof info) == ssize_t(sizeof info)) {
    auto* loop = static_cast<loop_state*>(data);
    std::fprintf(stderr, "kvo: %s, stopping\n", info.ssi_signo == SIGINT ? "interrupted" : "terminated");
    loop->stop = true;
  }
}

void Check(void* data) {
  auto* loop = static_cast<loop_state*>(data);
  // The user closed the window: under a session that hides it, and the manager hears so.
  if (loop->nsm->GuiIsShown() && !loop->window->shown()) loop->nsm->GuiShown(false);
  if (!loop->window->shown()) loop->window->PollProgramChange();
  loop->nsm->Poll(0);
  Fl::repeat_timeout(kCheckSeconds, Check, data);
}

}  // namespace

int RunWindowInSession(const session_options& options, const std::string& url, const std::string& executable) {
  std::string why;
  if (!WindowSession::DisplayReachable(&why)) {
    std::fprintf(stderr, "kvo: %s: the window cannot be shown (kvo --no-gui plays without one)\n", why.c_str());
    return 1;
  }
  // Before any thread: SIGINT and SIGTERM come to the loop through a descriptor.
  Session::BlockStopSignals();
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);

  std::string error;
  std::unique_ptr<NsmSession> nsm = NsmSession::Connect(url, true, &error);
  bool stopped = false;
  if (nsm && !nsm->AwaitOpen(
                 executable, 5, [&stopped]() { return stopped = stopped || Session::TakeStopSignal() >= 0; }, &error))
    nsm.reset();
  if (stopped) return 0;
  if (!nsm) {
    std::fprintf(stderr, "kvo: NSM_URL=%s: %s; running without a session manager\n", url.c_str(), error.c_str());
    // As without NSM_URL, signals included.
    pthread_sigmask(SIG_UNBLOCK, &stopSignals, nullptr);
    return WindowSession(options).Run();
  }

  WindowSession session(options);
  session.core().SetClientName(nsm->ClientId());
  // The session's sound is the window's start sound when it can be read, so it is
  // compiled once; a fresh session starts with the sound the command line named.
  std::string start = nsm->Folder() + "/" + NsmSession::kSoundLeaf;
  if (access(start.c_str(), F_OK) != 0 || !DocumentProblem(start, "sound").empty()) start = options.soundPath;
  KvoWindow* window = session.OpenWindow(start);
  window->closeOnlyHides = true;
  WindowSong song(window, session.core(), start);
  nsm->Open(&song);

  loop_state loop{nsm.get(), window, signalfd(-1, &stopSignals, SFD_CLOEXEC | SFD_NONBLOCK)};
  Fl::add_fd(nsm->SocketFd(), FL_READ, SocketReadable, &loop);
  if (loop.signals >= 0) Fl::add_fd(loop.signals, FL_READ, SignalReadable, &loop);
  Fl::add_timeout(kCheckSeconds, Check, &loop);
  // Hidden or shown, the program runs until the session manager ends it.
  while (!loop.stop) Fl::wait(1.0);
  Fl::remove_timeout(Check, &loop);
  Fl::remove_fd(nsm->SocketFd());
  if (loop.signals >= 0) {
    Fl::remove_fd(loop.signals);
    close(loop.signals);
  }
  // Saves nothing.
  session.CloseWindow(window);
  return 0;
}
