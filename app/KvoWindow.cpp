#include "KvoWindow.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "Application.h"
#include "BitmapBarView.h"
#include "KeyboardWindow.h"
#include "KvoView.h"
#include "OS.h"
#include "TranslationUtils.h"
#include "engine/Synth.h"

namespace {

// With KVO_REPORT_VOICES set, says on standard error how many voices sound whenever
// that changes (checked on every pulse): a diagnostic for end-to-end checks.
class VoiceReportView : public BView {
 public:
  explicit VoiceReportView(const Synth& synth)
      : BView(BRect(0, 0, 0, 0), "voice report", B_FOLLOW_NONE, B_PULSE_NEEDED), synth_(synth) {
    SetViewColor(B_TRANSPARENT_COLOR);
  }
  void Pulse() override {
    const int32 count = synth_.CountVox();
    if (count != last_) {
      std::fprintf(stderr, "kvo: voices %d\n", int(count));
      last_ = count;
    }
  }

 private:
  const Synth& synth_;
  int32 last_ = -1;
};

}  // namespace

// Program change: the window's pulse reaches PollProgramChange through this view.
class ProgramChangeView : public BView {
 public:
  explicit ProgramChangeView(KvoWindow* window)
      : BView(BRect(0, 0, 0, 0), "program change", B_FOLLOW_NONE, B_PULSE_NEEDED), window_(window) {
    SetViewColor(B_TRANSPARENT_COLOR);
  }
  void Pulse() override { window_->PollProgramChange(); }

 private:
  KvoWindow* window_;
};

// "clip" on the logo bar for a second after the synth's limiter clamped. Polls the
// limiter's counter on every pulse (the counter is written by the audio thread and
// read here, on the window thread, without a lock).
class ClipIndicatorView : public BView {
 public:
  ClipIndicatorView(BRect frame, const Synth& synth)
      : BView(frame, "clip", B_FOLLOW_H_CENTER | B_FOLLOW_TOP, B_WILL_DRAW | B_PULSE_NEEDED),
        synth_(synth),
        seen_(synth.ClippedRenders()) {
    SetViewColor(B_TRANSPARENT_COLOR);
  }

  bool Shown() const { return shownUntil_ > 0; }

  void Pulse() override {
    const uint32 clipped = synth_.ClippedRenders();
    const bigtime_t now = system_time();
    bool changed = false;
    if (clipped != seen_) {
      seen_ = clipped;
      changed = shownUntil_ == 0;
      shownUntil_ = now + 1000000;
    } else if (shownUntil_ > 0 && now >= shownUntil_) {
      shownUntil_ = 0;
      changed = true;
    }
    if (changed && Parent()) Parent()->Invalidate();
  }

  void Draw(BRect) override {
    if (!Shown()) return;
    SetHighColor(160, 0, 0);
    FillRect(Bounds());
    SetHighColor(255, 255, 255);
    SetFontSize(12);
    const float width = StringWidth("clip");
    DrawString("clip", BPoint((Bounds().Width() - width) / 2, Bounds().Height() - 4));
  }

 private:
  const Synth& synth_;
  uint32 seen_;
  bigtime_t shownUntil_ = 0;  // 0: not shown
};

KvoWindow::KvoWindow(BRect frame, Synth& synth, const char* soundPath)
    : BWindow(frame, "Kvo", B_TITLED_WINDOW, B_NOT_ZOOMABLE | B_NOT_V_RESIZABLE, B_CURRENT_WORKSPACE),
      editorView_(nullptr),
      logoBar_(nullptr),
      synth_(synth) {
  // The function view redraws its orbits on every pulse.
  SetPulseRate(100000);

  BBitmap* left = BTranslationUtils::GetBitmap("qd.png");
  BBitmap* middle = BTranslationUtils::GetBitmap("qdbar.png");
  BBitmap* right = BTranslationUtils::GetBitmap("kvo.png");

  BRect barFrame = Bounds();
  barFrame.top -= 2;
  barFrame.bottom = barFrame.top + 47;
  logoBar_ = new BitmapBarView(left, middle, right, barFrame, "qd logo", B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP,
                               B_WILL_DRAW | B_FRAME_EVENTS);
  AddChild(logoBar_);
  const float centre = barFrame.Width() / 2;
  clipView_ = new ClipIndicatorView(BRect(centre - 20, 14, centre + 20, 30), synth);
  logoBar_->AddChild(clipView_);

  BRect editorFrame = Bounds();
  editorFrame.top += 41;
  editorView_ = new KvoView(editorFrame, "KvoView", synth);
  AddChild(editorView_);
  // The sheet's fields stand where the measured formula texts put them; the window is
  // at least as wide as they need, so none of them lies beyond its right edge.
  const float sheetWidth = editorView_->SheetWidth();
  if (sheetWidth > editorView_->Bounds().Width()) ResizeBy(sheetWidth - editorView_->Bounds().Width(), 0);
  if (std::getenv("KVO_REPORT_VOICES")) AddChild(new VoiceReportView(synth));
  // Changes from before the window are not the player's choice of this sound.
  int32_t program = 0;
  synth.TakeProgramChange(&program, &programSeen_);
  programView_ = new ProgramChangeView(this);
  AddChild(programView_);
  editorView_->toggleKeyboard = [this]() { ToggleKeyboard(); };
  if (!soundPath || !*soundPath || !editorView_->LoadSoundFile(soundPath)) editorView_->LoadDefaultSound();
}

KvoWindow::~KvoWindow() {
  // Its held notes end while the synth is still there.
  delete keyboard_;
  keyboard_ = nullptr;
  if (teardown_) {
    // Once only, and never from inside itself.
    std::function<void()> teardown = std::move(teardown_);
    teardown_ = nullptr;
    teardown();
  }
}

bool KvoWindow::PollProgramChange() {
  int32_t program = 0;
  if (!synth_.TakeProgramChange(&program, &programSeen_)) return false;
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
  constexpr uint8_t kChannel = 0, kVelocity = 100;
  return on ? synth_.KeyboardNoteOn(kChannel, uint8_t(note), kVelocity)
            : synth_.KeyboardNoteOff(kChannel, uint8_t(note));
}

bool KvoWindow::ClipShown() const { return clipView_ && clipView_->Shown(); }

bool KvoWindow::IsEditorCode(uint32 what) {
  const char c[4] = {char(what >> 24), char(what >> 16), char(what >> 8), char(what)};
  auto is = [&](const char* s) { return c[0] == s[0] && c[1] == s[1] && c[2] == s[2] && c[3] == s[3]; };
  auto digit = [](char d, char lo, char hi) { return d >= lo && d <= hi; };
  auto head = [&](const char* s, int n) {
    for (int i = 0; i < n; ++i)
      if (c[i] != s[i]) return false;
    return true;
  };
  // 'Ax0_'..'Ax4_' and the like: two letters, a digit 0..4, an underscore.
  for (const char* g : {"Ax", "Ay", "Cx", "Cy"})
    if (head(g, 2) && digit(c[2], '0', '4') && c[3] == '_') return true;
  for (const char* g : {"C0x", "C0y"})
    if (head(g, 3) && digit(c[3], '0', '4')) return true;
  for (const char* s : {"FRQx", "FRQy", "Fxy_", "FUNL", "FUNS", "SNDL", "SNDS", "SAML", "SCAL", "SFRQ", "LFx_",
                        "LFy_", "LSx_", "LSy_", "MC_A"})
    if (is(s)) return true;
  if (head("MC_", 3) && digit(c[3], '1', '9')) return true;
  if (head("MC1", 3) && digit(c[3], '0', '6')) return true;
  if (head("VOX", 3) && digit(c[3], '1', '9')) return true;
  if (head("VO1", 3) && digit(c[3], '0', '9')) return true;
  if (is("VO20")) return true;
  return false;
}

void KvoWindow::MessageReceived(BMessage* message) {
  if (editorView_ && IsEditorCode(message->what))
    editorView_->MessageReceived(message);
  else
    BWindow::MessageReceived(message);
}

bool KvoWindow::QuitRequested() {
  if (be_app) be_app->PostMessage(B_QUIT_REQUESTED);
  return true;
}
