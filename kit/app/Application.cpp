/*
 * Runs the window thread: it joins the message queues of the application and its windows to FLTK's
 * event loop. A post calls Wake, which ends Fl::wait in Run, and DeliverAll then drains the
 * application's queue, followed by each window's. Quitting is a flag that Run tests between
 * rounds. The constructor installs process-wide hooks for window hosts, fonts and alerts, and the
 * destructor takes them back after deleting the windows.
 */
#include "Application.h"

#include <FL/Fl.H>
#include <FL/x.H>
#include <X11/Xlib.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Alert.h"
#include "Font.h"
#include "Window.h"
#include "fltk/FltkAlert.h"
#include "fltk/FltkPainter.h"
#include "fltk/FltkWindowHost.h"

BApplication* be_app = nullptr;
BMessenger be_app_messenger;

namespace {
FltkFontMetrics gMetrics;
// Many posts between two rounds of the loop need one wake-up only.
std::atomic<bool> gWakePending{false};
std::thread::id gMainThread;
BAlert::Presenter gPreviousPresenter;
bool gInstalledPresenter = false;

// exchange returns the old value, so of ten posts before the next DeliverAll only the first calls
// Fl::awake.
void Wake() {
  if (!gWakePending.exchange(true)) Fl::awake();
}

WindowHostFactory gFactory{[](BWindow* w) -> WindowHost* { return new FltkWindowHost(w); }, Wake};
WindowHostFactory gHeadlessFactory{nullptr, Wake};

// Opens a trial connection, since a set DISPLAY does not prove that a server answers, and FLTK
// ends the program when fl_open_display fails.
bool DisplayAvailable() {
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) return false;
  Display* d = XOpenDisplay(nullptr);
  if (!d) return false;
  XCloseDisplay(d);
  return true;
}
}  // namespace

BApplication::BApplication(const char* signature)
    : BLooper("application"), signature_(signature ? signature : "") {
  be_app = this;
  be_app_messenger = BMessenger(this);
  mainThread_ = gMainThread = std::this_thread::get_id();
  Fl::lock();  // makes Fl::awake work from other threads
  display_ = DisplayAvailable();
  if (display_) {
    fl_open_display();
    Fl::scheme("gtk+");
    BFont::SetMetrics(&gMetrics);
    SetWindowHostFactory(&gFactory);
    // A test that captures alerts keeps its presenter.
    gPreviousPresenter = BAlert::SetPresenter([](const BAlert& a) -> int32 {
      // FLTK dialogs belong to the main thread, so an alert from another thread is printed and
      // answered with 0, without waiting for a user.
      if (std::this_thread::get_id() != gMainThread) {
        std::fprintf(stderr, "ALERT %s: %s\n", a.Title(), a.Text());
        return 0;
      }
      return FltkPresentAlert(a);
    });
    gInstalledPresenter = true;
    // SetPresenter is the way the earlier presenter is learned, so ours goes in first and is
    // swapped out again if there was one.
    if (gPreviousPresenter) {
      BAlert::SetPresenter(gPreviousPresenter);
      gInstalledPresenter = false;
    }
  } else {
    std::fprintf(stderr, "no X display: windows are not shown\n");
    SetWindowHostFactory(&gHeadlessFactory);
  }
  SetWakeHook(Wake);
  // Windows may have been made before the application, so they get the hook here.
  for (BWindow* w : BWindow::Windows()) w->SetWakeHook(Wake);
}

BApplication::~BApplication() {
  std::vector<BWindow*> windows = BWindow::Windows();
  for (BWindow* w : windows) delete w;
  if (display_) {
    while (Fl::first_window()) Fl::first_window()->hide();
    Fl::wait(0);  // runs the deferred widget deletions
    if (gInstalledPresenter) BAlert::SetPresenter(gPreviousPresenter);
    BFont::SetMetrics(nullptr);
  }
  gInstalledPresenter = false;
  gPreviousPresenter = nullptr;
  SetWindowHostFactory(nullptr);
  Fl::unlock();
  be_app_messenger = BMessenger();
  be_app = nullptr;
}

void BApplication::MessageReceived(BMessage* message) { BLooper::MessageReceived(message); }

void BApplication::DispatchMessage(BMessage* message, BHandler* target) {
  if (message->what == B_QUIT_REQUESTED && target == this) {
    if (QuitRequested()) Quit();
    return;
  }
  BLooper::DispatchMessage(message, target);
}

bool BApplication::QuitRequested() {
  std::vector<BWindow*> windows = BWindow::Windows();
  // The windows are asked in turn, and each one that agrees is told to quit at once. If the second
  // of three refuses, the first has already quit and the third is not asked.
  for (BWindow* w : windows) {
    if (w->IsQuitting()) continue;
    w->Lock();
    bool agreed = w->QuitRequested();
    if (agreed) w->Quit();
    w->Unlock();
    if (!agreed) return false;
  }
  return true;
}

void BApplication::Quit() {
  // The flag is set before the wake-up, so the loop finds it set when it comes round.
  quit_.store(true);
  Wake();
}

void BApplication::DeliverAll() {
  // Cleared before the queues are drained: a message posted during the round then wakes the loop
  // again. Clearing it afterwards could lose that wake-up and leave the message until the wait
  // times out.
  gWakePending.store(false);
  DispatchPending();
  std::vector<BWindow*> windows = BWindow::Windows();
  for (BWindow* w : windows)
    if (!w->IsQuitting()) w->DispatchPending();
  // Windows that quit during this round go now, outside every handler.
  for (BWindow* w : BWindow::Windows())
    if (w->IsQuitting()) {
      delete w;
      break;  // the list changed; the rest go in the next round
    }
}

int32 BApplication::Run() {
  ReadyToRun();
  while (!quit_.load()) {
    DeliverAll();
    bool more = false;
    // DeliverAll deletes at most one window per round, so a window still quitting counts as work,
    // and the loop polls instead of sleeping up to half a second.
    for (BWindow* w : BWindow::Windows()) more = more || w->IsQuitting() || w->CountQueued() > 0;
    if (quit_.load()) break;
    if (more || CountQueued() > 0) Fl::wait(0);
    else Fl::wait(0.5);
  }
  // Quitting: every window goes, with the messages still queued for them.
  DeliverAll();
  std::vector<BWindow*> windows = BWindow::Windows();
  for (BWindow* w : windows) {
    w->Quit();
    delete w;
  }
  if (display_) Fl::wait(0);
  return 0;
}

status_t BApplication::GetAppInfo(app_info* info) const {
  if (!info) return B_BAD_VALUE;
  *info = app_info();
  std::vector<char> buf(4096);
  ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return B_ERROR;
  // readlink writes no terminating zero, so the path is built from the length n.
  info->ref = entry_ref(std::string(buf.data(), size_t(n)));
  info->team = int32(getpid());
  info->thread = info->team;
  // The struct was zeroed above and the last byte is not written, so a long signature is cut but
  // still terminated.
  std::strncpy(info->signature, signature_.c_str(), B_MIME_TYPE_LENGTH - 1);
  return B_OK;
}
