// The sheet's construction and layout, its formula drawing, its menus (voices, channel,
// tuning, MIDI input), the wake-ups from other threads and its undo commands (the
// history is the model's). Window thread only, unless a function says otherwise.
#include "ui/KvoView.h"

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Menu_Button.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <cstring>

#include "engine/EnvData.h"
#include "presets/Playing.h"
#include "presets/UserFiles.h"
#include "sys/Folders.h"
#include "engine/voice.h"
#include "ui/Alert.h"
#include "ui/EnvView.h"
#include "ui/R2RFView.h"
#include "ui/ExportPanel.h"
#include "ui/SheetParts.h"

namespace {

constexpr Fl_Color kSheetColour = 0xCCCCCC00;  // (204, 204, 204)
constexpr Fl_Color kGrey = 0x50505000;
constexpr Fl_Color kDcxColour = 0x80000000;
constexpr Fl_Color kDcyColour = 0x00008000;
constexpr Fl_Color kAxColour = 0xC0404000;
constexpr Fl_Color kAyColour = 0x4040C000;

constexpr const char* kDefaultTuningLabel = "12 equal (default)";

const char* const kXLine = "x(t) = Cx(t) + Ax(t) * cos(2*pi*";
const char* const kYLine = "y(t) = Cy(t) + Ay(t) * sin(2*pi*";
// The texts before each start-centre field, every earlier field standing as a blank.
const char* const kStartCentreTexts[5] = {
    "x(t) = Cx(t) + Ax(t) * cos(2*pi* *f*t)  Cx(0) =",
    "x(t) = Cx(t) + Ax(t) * cos(2*pi* *f*t)  Cx(0) =  +",
    "x(t) = Cx(t) + Ax(t) * cos(2*pi* *f*t)  Cx(0) =  +  * Vel +",
    "x(t) = Cx(t) + Ax(t) * cos(2*pi* *f*t)  Cx(0) =  +  * Vel +  * Key +",
    "x(t) = Cx(t) + Ax(t) * cos(2*pi* *f*t)  Cx(0) =  +  * Vel +  * Key +  * Ctl ",
};
const char* const kLinkTexts[4] = {"link (", "link ( ,", "link ( , ) to (", "link ( , ) to ( ,"};

// A box of float view positions, both edges included (the right and bottom are the last
// pixel's), as the sheet's geometry has always been written.
struct frame {
  float left, top, right, bottom;
};

int Round(float v) { return int(std::floor(v + 0.5f)); }

// Places a widget at a frame of the sheet's scale-1 layout, at the sheet's scale: the
// frame's pixels, both edges included, become scale times as many.
void PlaceScaled(Fl_Widget* widget, const frame& f, int ox, int oy, float scale) {
  const int l = Round(f.left * scale), t = Round(f.top * scale);
  const int r = Round((f.right + 1) * scale), b = Round((f.bottom + 1) * scale);
  widget->resize(ox + l, oy + t, std::max(1, r - l), std::max(1, b - t));
}

// The sheet's buttons: Return and Space press the one that has the keyboard, as in any
// dialog of the desktop (FLTK's own button takes Space alone).
class SheetButton : public Fl_Button {
 public:
  using Fl_Button::Fl_Button;
  int handle(int event) override {
    if (event == FL_KEYBOARD && Fl::focus() == this && !(Fl::event_state() & (FL_CTRL | FL_ALT | FL_META))) {
      const int key = Fl::event_key();
      if (key == FL_Enter || key == FL_KP_Enter || key == ' ') {
        do_callback();
        return 1;
      }
    }
    return Fl_Button::handle(event);
  }
};

// A text field's frame: left, right and bottom fixed; as tall as the plain font needs
// plus a frame of two pixels on each side.
frame FieldFrame(float left, float right, float bottom, const sheet_metrics& m) {
  return frame{left, bottom - m.fieldNeed, right, bottom};
}

// A field grows upwards to its font's height, which may reach into what stands above
// it: then it goes down, just far enough to clear it.
void MoveBelow(frame* f, float aboveBottom) {
  const float overlap = aboveBottom + 1 - f->top;
  if (overlap > 0) {
    f->top += overlap;
    f->bottom += overlap;
  }
}

// Widens a frame to `width` pixels about its centre when its label needs it.
void WidenAboutCentre(frame* f, float width) {
  const float grow = width - (f->right - f->left + 1);
  if (grow <= 0) return;
  const float shift = std::ceil(grow / 2);
  f->left -= shift;
  f->right += grow - shift;
}

// What a button needs for its label, in scale-1 units: the host's frame takes two
// pixels on each side, three more (as many more at a larger scale) keep the label off it.
float ButtonFitWidth(const char* label, float scale) {
  fl_font(FL_HELVETICA, SheetFontSize(12, scale));
  return (std::ceil(float(fl_width(label))) + 2 * (2 + 3 * scale)) / scale;
}

std::string MenuLabelEscaped(const std::string& label) {
  std::string s;
  for (char c : label) {
    if (c == '&') s += '&';
    if (c == '/' || c == '\\' || c == '_') s += '\\';
    s += c;
  }
  return s;
}

}  // namespace

// --- the metrics the sheet is laid out and drawn with

int SheetFontSize(int size, float scale) { return std::max(1, Round(float(size) * scale)); }

sheet_metrics MeasureSheet(float scale) {
  sheet_metrics m;
  m.scale = scale;
  // A field's box keeps its frame of two pixels a side at every scale; the text inside
  // it grows.
  fl_font(FL_HELVETICA, SheetFontSize(12, scale));
  m.fieldNeed = (std::ceil(float(fl_height())) + 4) / scale - 1;
  fl_font(FL_HELVETICA_ITALIC, SheetFontSize(12, scale));
  m.a = float(fl_height() - fl_descent()) / scale;
  m.h = float(fl_height()) / scale;
  return m;
}

float sheet_metrics::W(const char* s) const {
  fl_font(FL_HELVETICA_ITALIC, SheetFontSize(12, scale));
  return float(fl_width(s)) / scale;
}

float MenuFitWidth(const char* label, float scale) {
  fl_font(FL_HELVETICA, SheetFontSize(12, scale));
  return (std::ceil(float(fl_width(label ? label : ""))) + SheetMenu::kFrameInset + 2 * SheetMenu::kLabelMargin +
          SheetMenu::ArrowWidth(float(SheetFontSize(12, scale)))) /
         scale;
}

// --- the field

SheetField::SheetField(int x, int y, int w, int h, KvoView& view, preset_field field)
    : Fl_Input(x, y, w, h), view_(view), field_(field) {
  when(FL_WHEN_CHANGED);
  callback(Changed, this);
  textsize(11);
  labelsize(12);
}

void SheetField::SetText(const char* text) {
  if (std::strcmp(value(), text ? text : "") != 0) {
    value(text ? text : "");
    // A text set by the program shows from its start; FLTK would leave the cursor,
    // and so the view, at its end.
    position(0);
  }
  modified_ = false;
}

int SheetField::handle(int event) {
  // MIDI learn: a right click on a controller-number field, or Ctrl+L while it has the
  // keyboard, arms it.
  if (KvoView::IsControllerField(field_) && ((event == FL_PUSH && Fl::event_button() == FL_RIGHT_MOUSE) ||
                                             (event == FL_KEYBOARD && Fl::event_key() == 'l' &&
                                              (Fl::event_state() & (FL_CTRL | FL_ALT | FL_META)) == FL_CTRL))) {
    view_.ArmLearn(field_);
    return 1;
  }
  if (event == FL_KEYBOARD && (Fl::event_key() == FL_Enter || Fl::event_key() == FL_KP_Enter)) {
    modified_ = false;
    view_.FieldCommitted(field_);
    // A value longer than the field shows its start, as a value set by a load does.
    position(0);
    return 1;
  }
  if (event == FL_UNFOCUS && modified_) {
    modified_ = false;
    view_.FieldCommitted(field_);
  }
  return Fl_Input::handle(event);
}

void SheetField::SetEnabled(bool enabled) {
  if (enabled) {
    // The field had the keyboard when it was disabled (a compile after Enter): it
    // takes it back unless the user has put it somewhere else meanwhile.
    const bool reclaim = refocus_ && !active() && (!Fl::focus() || Fl::focus() == window());
    refocus_ = false;
    activate();
    if (reclaim) take_focus();
  } else if (active()) {
    // FLTK passes the focus of a widget it disables on to another one, where the next
    // keys would land unseen; the window holds it until the field is back.
    refocus_ = Fl::focus() == this;
    if (refocus_ && window()) Fl::focus(window());
    deactivate();
  }
}

void SheetField::Changed(Fl_Widget*, void* data) { static_cast<SheetField*>(data)->modified_ = true; }

// --- the menu button

SheetMenu::SheetMenu(int x, int y, int w, int h, const char* name) : Fl_Menu_Button(x, y, w, h), name_(name) {
  labelsize(12);
  textsize(12);
}

std::string SheetMenu::Text() const {
  for (int i = 0; i < size(); ++i) {
    const Fl_Menu_Item& item = menu()[i];
    if (item.text && item.radio() && item.value()) return Unescaped(item.text);
  }
  return name_;
}

void SheetMenu::MarkOnly(const Fl_Menu_Item* item) {
  for (int i = 0; i < size(); ++i) {
    Fl_Menu_Item* other = const_cast<Fl_Menu_Item*>(&menu()[i]);
    if (!other->text || !other->radio()) continue;
    if (other == item)
      other->set();
    else
      other->clear();
  }
  redraw();
}

std::string SheetMenu::Unescaped(const char* text) {
  std::string s;
  for (const char* p = text; *p; ++p) {
    if ((*p == '\\' && p[1]) || (*p == '&' && p[1] == '&')) ++p;
    s += *p;
  }
  return s;
}

void SheetMenu::draw() {
  // The label is centred between the left frame and the arrow: FLTK's own centres it
  // across the arrow too, which lets a label that fits run into the arrow.
  const char* saved = label();
  label(nullptr);
  Fl_Menu_Button::draw();
  label(saved);
  const std::string text = Text();
  const int left = x() + int(kFrameInset);
  const int right = x() + w() - int(ArrowWidth(float(labelsize())));
  fl_font(labelfont(), labelsize());
  fl_color(active_r() ? labelcolor() : fl_inactive(labelcolor()));
  fl_push_clip(left, y(), std::max(0, right - left), h());
  fl_draw(text.c_str(), left, y(), right - left, h(), FL_ALIGN_CENTER, nullptr, 0);
  fl_pop_clip();
}

float SheetMenu::ArrowWidth(float fontSize) { return float((int(fontSize) - 3) & ~1) + 7; }

// --- wake-ups from other threads

// What an Fl::awake callback reaches the view through. The view clears `view` when it
// goes, so a wake-up that arrives afterwards does nothing; the token itself lives as
// long as the last wake-up that holds it.
struct KvoView::WakeToken {
  KvoView* view = nullptr;  // window thread only
};

namespace {
struct wake {
  std::shared_ptr<void> token;  // a KvoView::WakeToken
  Command code;                 // what to run; None: deliver the compile result waiting
};
constexpr Command kCompileResult = Command();  // None (a name X11 takes as a macro)
}  // namespace

// Any thread: asks the window thread to run code on the view, if it is still there.
static void PostWake(const std::shared_ptr<void>& token, Command code, void (*callback)(void*)) {
  Fl::awake(callback, new wake{token, code});
}

void KvoView::Woken(void* data) {
  std::unique_ptr<wake> w(static_cast<wake*>(data));
  WakeToken* token = static_cast<WakeToken*>(w->token.get());
  if (!token->view) return;
  if (w->code == kCompileResult)
    token->view->DeliverCompile();
  else
    Dispatch(*token->view, {w->code});
}

// --- construction

KvoView::KvoView(int x, int y, int w, int h, SynthHost& host, float scale)
    : Fl_Group(x, y, w, h),
      token_(std::make_shared<WakeToken>()),
      // A compile's result comes back on the window thread: the host's wake-up may come
      // from its compile thread, and a wake-up after the view is gone does nothing.
      model_(std::make_unique<SoundModel>(
          host, static_cast<SoundFront&>(*this), AppDirectory(),
          [token = std::shared_ptr<void>(token_)]() { PostWake(token, kCompileResult, &KvoView::Woken); })),
      soundAuthor(model_->Kept().soundAuthor),
      functionAuthor(model_->Kept().functionAuthor),
      sampleFile(model_->Kept().sampleFile),
      sampleFunction(model_->Kept().isSample),
      host_(host),
      appDirectory_(AppDirectory()),
      scale_(IsSheetScale(scale) ? scale : 1.0f) {
  token_->view = this;
  box(FL_FLAT_BOX);
  color(kSheetColour);
  // A leaf sample name of a document is looked for in the user's samples/ first, and a
  // loaded sample goes by the name a document can carry.
  model_->SetSampleFinder([this](const std::string& path) { return DocumentSample(path); });
  model_->SetSampleNamer(
      [](const std::string& name) { return SampleDocumentName(name, ProgramFolder(), UserFolder()); });
  Build();
  ScaleFonts();
  end();
  resizable(nullptr);
  if (functionView_) {
    functionView_->SetOrbitSource([this](voice_orbit* out, int32_t capacity) { return host_.Orbits(out, capacity); });
    functionView_->SetSampleTerrain(host_.SharedSample());
  }
  model_->ResetHistory();
}

KvoView::~KvoView() {
  SetMidiInput(nullptr);
  token_->view = nullptr;
  model_.reset();
}

void KvoView::Build() {
  // Laid out in scale-1 units from fonts measured at the scale; placed at the scale.
  const sheet_metrics m = MeasureSheet(scale_);
  const float a = m.a, h = m.h;
  const int ox = x(), oy = y();
  auto place = [&](Fl_Widget* widget, const frame& f) { PlaceScaled(widget, f, ox, oy, scale_); };
  auto field = [&](preset_field which, const frame& f, const char* text) {
    SheetField* input = new SheetField(0, 0, 1, 1, *this, which);
    place(input, f);
    input->SetText(text);
    fields_[which] = input;
    return input;
  };
  auto button = [&](int index, const frame& f, const char* label, Command code) {
    Fl_Button* b = new SheetButton(0, 0, 1, 1, label);
    place(b, f);
    b->labelsize(12);
    b->callback(
        [](Fl_Widget* w, void* data) { Dispatch(*static_cast<KvoView*>(w->parent()), {Command(uintptr_t(data))}); },
        reinterpret_cast<void*>(uintptr_t(code)));
    buttons_[index] = b;
  };

  // The function view, the expression, the display fields and the buttons.
  functionView_ = new R2RFView(0, 0, 1, 1, 0, 0, 0.5f, 0.5f, 0.05f);
  functionView_->SetPixelScale(scale_);  // before its size: the terrain is drawn once
  place(functionView_, frame{10, 10, 310, 310});
  functionView_->exportRequested = [this]() { Dispatch(*this, {Command::Export}); };
  frame expression{6, 327 - m.fieldNeed, 310, 327};
  MoveBelow(&expression, 310);
  field(kExpressionField, expression, "(5*(x*y*y-y*x*x)-3*(x-y))/((1+x*x+y*y)*(1+x*x+y*y))");
  field(kDisplayWidthField, frame{10 + m.W("displaywidth ="), 355 - m.fieldNeed, 230, 355}, "15");
  const preset_field links[4] = {kLinkFunctionXField, kLinkFunctionYField, kLinkScreenXField, kLinkScreenYField};
  const char* const linkTexts[4] = {"0", "0", "0.5", "0.5"};
  for (int k = 0; k < 4; ++k) {
    const float left = 10 + 30 * k + m.W(kLinkTexts[k]);
    field(links[k], FieldFrame(left, left + 30, 351 + a + h, m), linkTexts[k]);
  }
  // The four buttons of the right column share one width, wide enough for every label.
  const char* const columnLabels[4] = {"Save f(x,y)", "Load f(x,y)", "Save Sound", "Load Sound"};
  const Command columnCodes[4] = {Command::SaveFunction, Command::LoadFunction, Command::SaveSound, Command::LoadSound};
  float columnWidth = 0;
  for (const char* label : columnLabels) columnWidth = std::max(columnWidth, ButtonFitWidth(label, scale_));
  for (int k = 0; k < 4; ++k) {
    frame f{240, 345.0f + 30 * k, 310, 370.0f + 30 * k};
    WidenAboutCentre(&f, columnWidth);
    button(k, f, columnLabels[k], columnCodes[k]);
  }
  // As high as the "midi input" menu beside it, so the frequency line below has room.
  frame sampleButton{10, 365 + a + h, 100, 384 + a + h};
  WidenAboutCentre(&sampleButton, ButtonFitWidth("Load Sample", scale_));
  button(4, sampleButton, "Load Sample", Command::LoadSample);
  // The sources the MIDI service offers, beside the button; in the keyboard's order it
  // stands where it does on the sheet, before the frequency line below.
  midiMenu_ = new SheetMenu(0, 0, 1, 1, "midi input");
  place(midiMenu_, frame{110, 365 + a + h, 230, 384 + a + h});
  const float frequencyLeft = 10 + m.W("frequency:");
  frame frequency = FieldFrame(frequencyLeft, frequencyLeft + 60, 402 + a + h, m);
  MoveBelow(&frequency, sampleButton.bottom);
  field(kSampleFrequencyField, frequency, "440")->SetEnabled(false);

  BuildMenus(a, h);
  // A fresh host plays one voice on every channel: the menus say so from the start.
  ShowPlayerChoices(voiceLimit_, channel_);

  // The envelope blocks: each editor edits the host's own envelope where it keeps one
  // here, else one of the sheet's that reaches the host after each edit.
  struct block {
    frame f;
    const char* head;
    float yb;
    Fl_Color curve;
    int group;
  };
  const block blocks[4] = {
      {{440, 10, 925, 102}, "dCx = ", 0, kDcxColour, kDcxdtGroup},
      {{440, 112, 925, 204}, "dCy = ", 102, kDcyColour, kDcydtGroup},
      {{440, 218, 925, 310}, "Ax = Env * (", 208, kAxColour, kAxGroup},
      {{440, 320, 925, 412}, "Ay = Env * (", 310, kAyColour, kAyGroup},
  };
  for (int b = 0; b < 4; ++b) {
    const block& k = blocks[b];
    EnvData* data = host_.SharedEnvelope(b);
    if (!data) {
      ownEnvelopes_[b] = std::make_unique<EnvData>(b < 2 ? -1.0f : 0.0f, 1.0f, 10.0f);
      data = ownEnvelopes_[b].get();
    }
    EnvView* env = new EnvView(0, 0, 1, 1, *data, k.curve);
    env->SetPixelScale(scale_);
    place(env, k.f);
    env->edited = [this, b]() {
      EnvelopeEdited(b);
      RecordStep();
    };
    envViews_[b] = env;
    const float lefts[5] = {318 + m.W(k.head), 320 + m.W("+"), 320 + m.W("+"), 320 + m.W("+"), 350 + m.W("+  * Ctl ")};
    const float bottoms[5] = {k.yb + a + h / 2 + 7, k.yb + a + 2 * (h + 6), k.yb + a + 3 * (h + 6),
                              k.yb + a + 4 * (h + 6), k.yb + a + 4 * (h + 6)};
    for (int i = 0; i < 5; ++i)
      field(GroupField(k.group, i), FieldFrame(lefts[i], lefts[i] + 30, bottoms[i], m), i == 0 ? "1" : "0");
  }
  // The orbit lines: the y line's fields stand under the x line's.
  const float ratioLeft = 320 + m.W(kXLine);
  for (int line = 0; line < 2; ++line) {
    const float bottom = line == 0 ? 419 + a : 425 + a + h;
    field(line == 0 ? kFxField : kFyField, FieldFrame(ratioLeft, ratioLeft + 40, bottom, m), "1");
    for (int k = 0; k < 5; ++k) {
      const float left = 380 + 30 * k + m.W(kStartCentreTexts[k]);
      field(GroupField(line == 0 ? kCx0Group : kCy0Group, k), FieldFrame(left, left + 30, bottom, m), "0");
    }
  }
  // Each default goes to the host with its field, though no edit is recorded: the
  // sound starts as the fresh sheet shows it.
  for (int32 f = 0; f < kPresetFieldCount; ++f)
    host_.SetField(preset_field(f), model_->FieldText(preset_field(f)).String());
  SetupMidiMenu();
}

void KvoView::BuildMenus(float, float) {
  const int ox = x(), oy = y();
  auto place = [&](Fl_Widget* widget, const frame& f) { PlaceScaled(widget, f, ox, oy, scale_); };
  frame voices{10, 441, 110, 460}, channel{120, 441, 220, 460};
  voicesMenu_ = new SheetMenu(0, 0, 1, 1, "voices");
  float voicesFit = MenuFitWidth("voices", scale_);
  for (int n = 1; n <= kMaxVoices; ++n) {
    char label[32];
    std::snprintf(label, sizeof label, n == 1 ? "max. %d voice" : "max. %d voices", n);
    voicesFit = std::max(voicesFit, MenuFitWidth(label, scale_));
    voicesMenu_->add(
        label, 0,
        [](Fl_Widget* w, void* data) {
          Dispatch(*static_cast<KvoView*>(w->parent()), {Command::Voices, int(intptr_t(data))});
        },
        reinterpret_cast<void*>(intptr_t(n)), FL_MENU_RADIO);
  }
  channelMenu_ = new SheetMenu(0, 0, 1, 1, "midi channel");
  auto channelPicked = [](Fl_Widget* w, void* data) {
    const int n = int(intptr_t(data));
    auto* menu = static_cast<SheetMenu*>(w);
    menu->MarkOnly(menu->mvalue());
    Dispatch(*static_cast<KvoView*>(w->parent()), {n == 0 ? Command::AllChannels : Command::Channel, n});
  };
  float channelFit = std::max(MenuFitWidth("midi channel", scale_), MenuFitWidth("all channels", scale_));
  channelMenu_->add("all channels", 0, channelPicked, nullptr, FL_MENU_RADIO | FL_MENU_DIVIDER);
  for (int n = 1; n <= 16; ++n) {
    char label[32];
    std::snprintf(label, sizeof label, "channel %d", n);
    channelFit = std::max(channelFit, MenuFitWidth(label, scale_));
    channelMenu_->add(label, 0, channelPicked, reinterpret_cast<void*>(intptr_t(n)),
                      FL_MENU_RADIO | (n == 16 ? FL_MENU_DIVIDER : 0));
  }
  // Commands rather than channels: they take no mark, so the channel keeps its own.
  channelMenu_->add("all notes off (Esc)", 0,
                    [](Fl_Widget* w, void*) { Dispatch(*static_cast<KvoView*>(w->parent()), {Command::Panic}); });
  channelMenu_->add("computer keyboard (F2)", 0,
                    [](Fl_Widget* w, void*) { Dispatch(*static_cast<KvoView*>(w->parent()), {Command::Keyboard}); });
  // Each menu is as wide as its name and every item it can show; the channel menu
  // moves right as far as the voices menu grew.
  if (voicesFit > voices.right - voices.left + 1) voices.right = voices.left + voicesFit - 1;
  if (channelFit > channel.right - channel.left + 1) channel.right = channel.left + channelFit - 1;
  constexpr float kMenuGap = 4;
  if (channel.left < voices.right + kMenuGap) {
    const float shift = voices.right + kMenuGap - channel.left;
    channel.left += shift;
    channel.right += shift;
  }
  place(voicesMenu_, voices);
  place(channelMenu_, channel);
  // The tuning, under the voices and channel menus.
  tuningMenu_ = new SheetMenu(0, 0, 1, 1, "tuning");
  place(tuningMenu_, frame{10, 465, 220, 484});
  SetupTuningMenu();
  // The quality, beside the tuning: part of the sound, so it always shows the sound's.
  qualityMenu_ = new SheetMenu(0, 0, 1, 1, "quality");
  frame quality{230, 465, 330, 484};
  float qualityFit = MenuFitWidth("quality", scale_);
  for (int factor : {1, 2, 4, 8}) {
    const std::string label = QualityLabel(factor);
    qualityFit = std::max(qualityFit, MenuFitWidth(label.c_str(), scale_));
    qualityMenu_->add(
        label.c_str(), 0,
        [](Fl_Widget* w, void* data) {
          Dispatch(*static_cast<KvoView*>(w->parent()), {Command::Quality, int(intptr_t(data))});
        },
        reinterpret_cast<void*>(intptr_t(factor)), FL_MENU_RADIO);
  }
  if (qualityFit > quality.right - quality.left + 1) quality.right = quality.left + qualityFit - 1;
  place(qualityMenu_, quality);
  MarkQuality();
}

std::string KvoView::QualityLabel(int factor) {
  return factor == 1 ? std::string("no oversampling") : std::to_string(factor) + "x oversampling";
}

void KvoView::ChooseQuality(int factor) {
  if (!IsOversampleFactor(factor)) return;
  host_.SetOversample(factor);
  MarkQuality();
  RecordStep();
}

void KvoView::ShowOversample(int32_t) { MarkQuality(); }

void KvoView::MarkQuality() {
  auto* menu = static_cast<SheetMenu*>(qualityMenu_);
  if (!menu) return;
  const std::string label = QualityLabel(host_.Oversample());
  for (int i = 0; i < menu->size(); ++i)
    if (menu->menu()[i].text && label == menu->menu()[i].text) menu->MarkOnly(&menu->menu()[i]);
}

int KvoView::SheetWidth() const {
  const int kRightMargin = Round(10 * scale_);
  int width = w();
  for (int i = 0; i < children(); ++i) {
    const Fl_Widget* c = child(i);
    // The envelope editors stretch with the sheet; they need only their own left part.
    if (dynamic_cast<const EnvView*>(c)) continue;
    width = std::max(width, c->x() + c->w() - x() + kRightMargin);
  }
  return width;
}

bool IsSheetScale(float scale) { return std::isfinite(scale) && scale >= kMinSheetScale && scale <= kMaxSheetScale; }

void KvoView::ScaleFonts() {
  if (scale_ == 1) return;
  for (int i = 0; i < children(); ++i) {
    Fl_Widget* c = child(i);
    c->labelsize(SheetFontSize(c->labelsize(), scale_));
    if (auto* input = dynamic_cast<Fl_Input*>(c)) input->textsize(SheetFontSize(input->textsize(), scale_));
    if (auto* menu = dynamic_cast<Fl_Menu_Button*>(c)) menu->textsize(SheetFontSize(menu->textsize(), scale_));
  }
}

void KvoView::resize(int nx, int ny, int nw, int nh) {
  const int dx = nx - x(), dy = ny - y(), dw = nw - w();
  Fl_Widget::resize(nx, ny, nw, nh);
  for (int i = 0; i < children(); ++i) {
    Fl_Widget* c = child(i);
    c->resize(c->x() + dx, c->y() + dy, c->w() + (dynamic_cast<EnvView*>(c) ? dw : 0), c->h());
  }
  redraw();
}

// --- drawing

void KvoView::draw() {
  if (damage() & ~FL_DAMAGE_CHILD) {
    draw_box();
    // In scale-1 units, as the layout; drawn at the sheet's scale.
    const sheet_metrics m = MeasureSheet(scale_);
    const float a = m.a, h = m.h, sc = scale_;
    const int ox = x(), oy = y();
    const int fontSize = SheetFontSize(12, sc);
    fl_font(FL_HELVETICA_ITALIC, fontSize);
    float penX = 0, penY = 0;
    auto text = [&](const char* s, float px, float py) {
      fl_draw(s, ox + Round(px * sc), oy + Round(py * sc));
      penX = px + m.W(s);
      penY = py;
      fl_font(FL_HELVETICA_ITALIC, fontSize);
    };
    auto env = [&](Fl_Color colour) {
      fl_color(colour);
      text("Env", penX, penY);
      fl_color(kGrey);
    };
    fl_color(kGrey);
    const char* const rowTexts[3] = {"* Vel", "* Key", "* Ctl"};

    // The drift equations.
    const char* heads[2] = {"dCx", "dCy"};
    const Fl_Color driftColours[2] = {kDcxColour, kDcyColour};
    for (int b = 0; b < 2; ++b) {
      const float yo = 102.0f * b;
      text(heads[b], 320, a + 10 + yo);
      const int lineY = oy + Round((a + 12 + yo) * sc), x0 = ox + Round(320 * sc),
                x1 = ox + Round((320 + m.W(heads[b])) * sc);
      // The fraction bar is as thick as the text's strokes.
      fl_line_style(FL_SOLID, std::max(1, Round(sc)));
      fl_line(x0, lineY, x1, lineY);
      fl_line_style(0);
      fl_point(x1, lineY);
      text("dt", 320, a + 10 + h + yo);
      text(" = ", 320 + m.W(heads[b]), a + 10 + h / 2 + yo);
      text(" * ", 350 + m.W(heads[b]) + m.W(" = "), a + 10 + h / 2 + yo);
      env(driftColours[b]);
      for (int k = 2; k <= 4; ++k) {
        const float y = a + 3 + k * (h + 6) + yo;
        text("+", 320, y);
        text(rowTexts[k - 2], 350 + m.W(" + "), y);
      }
    }

    // The radius equations.
    const char* radiusHeads[2] = {"Ax = ", "Ay = "};
    const Fl_Color radiusColours[2] = {kAxColour, kAyColour};
    for (int b = 0; b < 2; ++b) {
      const float yo = 102.0f * b;
      text(radiusHeads[b], 320, a + 218 + h / 2 + yo);
      env(radiusColours[b]);
      text(" * (", 320 + m.W(radiusHeads[b]) + m.W("Env"), a + 218 + h / 2 + yo);
      for (int k = 2; k <= 4; ++k) {
        const float y = a + 211 + k * (h + 6) + yo;
        text("+", 320, y);
        text(rowTexts[k - 2], 350 + m.W(" + "), y);
      }
      text(")", 380 + m.W(" + ") + m.W(" * Ctl "), a + 211 + 4 * (h + 6) + yo);
    }

    // The orbit lines; the y line's texts stand at the x line's measured positions.
    const float xs[6] = {
        360 + m.W("x(t) = Cx(t) + Ax(t) * cos(2*pi* "),
        380 + m.W("x(t) = Cx(t) + Ax(t) * cos(2*pi* *f*t)  "),
        410 + m.W("x(t) = Cx(t) + Ax(t) * cos(2*pi* *f*t)  Cx(0) ="),
        440 + m.W("x(t) = Cx(t) + Ax(t) * cos(2*pi* *f*t)  Cx(0) =  + "),
        470 + m.W("x(t) = Cx(t) + Ax(t) * cos(2*pi* *f*t)  Cx(0) =  +  * Vel + "),
        500 + m.W("x(t) = Cx(t) + Ax(t) * cos(2*pi* *f*t)  Cx(0) =  +  * Vel +  * Key + "),
    };
    const char* const xTexts[6] = {"*f*t)", "Cx(0) = ", " +", " * Vel +", " * Key +", " * Ctl"};
    const char* const yTexts[6] = {"*f*t)", "Cy(0) = ", " +", " * Vel +", " * Key +", " * Ctl"};
    for (int line = 0; line < 2; ++line) {
      const float y = line == 0 ? a + 422 : a + 428 + h;
      text(line == 0 ? kXLine : kYLine, 320, y);
      for (int i = 0; i < 6; ++i) text((line == 0 ? xTexts : yTexts)[i], xs[i], y);
    }

    // The labels of the left column.
    text("displaywidth =", 10, a + 345);
    const float linkY = a + 354 + h;
    text("link (", 10, linkY);
    text(",", 40 + m.W("link ( "), linkY);
    text(") to (", 70 + m.W("link ( , "), linkY);
    text(",", 100 + m.W("link ( , ) to ( "), linkY);
    text(")", 130 + m.W("link ( , ) to ( , "), linkY);
    // The frequency line follows its field, which may stand lower than its rule says.
    const Fl_Widget* frequency = fields_[kSampleFrequencyField];
    const float frequencyY = frequency ? float(frequency->y() + frequency->h() - 1 - oy) / sc + 3 : a + 405 + h;
    text("frequency: ", 10, frequencyY);
    text("Hz", 70 + m.W("frequency: "), frequencyY);
    // The sample the terrain plays, after its frequency, up to the terrain's column.
    if (sampleFunction && sampleFile.Length() > 0) {
      const std::string shown = "sample " + std::filesystem::path(sampleFile.String()).filename().string();
      const float left = 70 + m.W("frequency: Hz  ");
      fl_push_clip(ox + Round(left * sc), oy, std::max(0, Round(312 * sc) - Round(left * sc)), this->h());
      text(shown.c_str(), left, frequencyY);
      fl_pop_clip();
    }
    for (int i = 0; i < children(); ++i) draw_child(*child(i));
  } else {
    for (int i = 0; i < children(); ++i) update_child(*child(i));
  }
}

// --- the menus

void KvoView::SetMidiInput(MidiSourceList* input) {
  if (midi_) {
    midi_->SetSourcesChanged(nullptr);
    if (!chosenSource_.empty()) midi_->Disconnect(chosenSource_);
  }
  chosenSource_.clear();
  midi_ = input;
  if (midi_) {
    // The notice comes on a thread of the MIDI service: it only wakes the window,
    // which rebuilds the menu; a notice after the view is gone goes nowhere.
    std::shared_ptr<void> token = token_;
    midi_->SetSourcesChanged([token]() { PostWake(token, Command::MidiSourcesChanged, &KvoView::Woken); });
  }
  SetupMidiMenu();
}

void KvoView::SetupMidiMenu() {
  if (!midiMenu_) return;
  midiMenu_->clear();
  midiKeys_.clear();
  midiMenu_->add(
      "none", 0, [](Fl_Widget* w, void*) { Dispatch(*static_cast<KvoView*>(w->parent()), {Command::MidiNone}); },
      nullptr, FL_MENU_RADIO);
  bool chosenListed = false;
  if (midi_) {
    for (const MidiSourceName& source : midi_->Sources()) {
      const int index = int(midiKeys_.size());
      midiKeys_.push_back(source.key);
      const bool chosen = source.key == chosenSource_;
      chosenListed = chosenListed || chosen;
      midiMenu_->add(
          MenuLabelEscaped(source.name).c_str(), 0,
          [](Fl_Widget* w, void* data) {
            KvoView& view = *static_cast<KvoView*>(w->parent());
            const size_t n = size_t(intptr_t(data));
            if (n < view.midiKeys_.size()) Dispatch(view, {Command::MidiSource, 0, view.midiKeys_[n]});
          },
          reinterpret_cast<void*>(intptr_t(index)), FL_MENU_RADIO | (chosen ? FL_MENU_VALUE : 0));
    }
  }
  // A source that went away took its connection with it.
  if (!chosenListed) chosenSource_.clear();
  midiMenu_->redraw();
}

bool KvoView::ChooseMidiSource(const std::string& key) {
  if (!midi_) return false;
  if (!chosenSource_.empty()) {
    midi_->Disconnect(chosenSource_);
    chosenSource_.clear();
  }
  if (key.empty() || midi_->Connect(key)) {
    chosenSource_ = key;
    MarkMidiSource();
    return true;
  }
  // The menu marked the item clicked; the input is none now, the one before being
  // disconnected.
  MarkMidiSource();
  std::string name = key;
  for (const MidiSourceName& source : midi_->Sources())
    if (source.key == key) name = source.name;
  ErrorAlert("Could not connect \"" + name + "\" to \"Kvo midi in\".");
  return false;
}

int KvoView::handle(int event) {
  // Tab after the last control comes back to the first, Shift+Tab before the first
  // goes to the last; in between FLTK's own order (the sheet's columns) holds.
  if (event == FL_KEYBOARD && Fl::event_key() == FL_Tab && !(Fl::event_state() & (FL_CTRL | FL_ALT | FL_META))) {
    std::vector<Fl_Widget*> stops;
    for (int i = 0; i < children(); ++i) {
      Fl_Widget* c = child(i);
      const bool takesKeys = dynamic_cast<Fl_Input*>(c) || dynamic_cast<Fl_Button*>(c) ||
                             dynamic_cast<Fl_Menu_Button*>(c) || dynamic_cast<EnvView*>(c);
      if (takesKeys && c->visible() && c->active() && c->visible_focus()) stops.push_back(c);
    }
    const bool back = (Fl::event_state() & FL_SHIFT) != 0;
    if (!stops.empty() && Fl::focus() == (back ? stops.front() : stops.back())) {
      (back ? stops.back() : stops.front())->take_focus();
      return 1;
    }
  }
  return Fl_Group::handle(event);
}

void KvoView::ShowPlayerChoices(int voices, int channel) {
  if (voices >= 1 && voices <= kMaxVoices) voiceLimit_ = voices;
  if (channel >= -1 && channel <= 15) channel_ = channel;
  // The voices menu's item n - 1 is "max. n voices"; the channel menu's 0 is "all
  // channels" and n is "channel n".
  if (auto* menu = dynamic_cast<SheetMenu*>(voicesMenu_); menu && voiceLimit_ - 1 < menu->size())
    menu->MarkOnly(&menu->menu()[voiceLimit_ - 1]);
  if (auto* menu = dynamic_cast<SheetMenu*>(channelMenu_); menu && channel_ + 1 < menu->size())
    menu->MarkOnly(&menu->menu()[channel_ + 1]);
}

void KvoView::ShowMidiSource(const std::string& key) {
  chosenSource_ = key;
  MarkMidiSource();
}

void KvoView::MarkMidiSource() {
  auto* menu = dynamic_cast<SheetMenu*>(midiMenu_);
  if (!menu) return;
  // Item 0 is "none"; item n + 1 is midiKeys_[n].
  int index = 0;
  for (size_t n = 0; n < midiKeys_.size(); ++n)
    if (!chosenSource_.empty() && midiKeys_[n] == chosenSource_) index = int(n) + 1;
  if (index < menu->size() - 1) menu->MarkOnly(&menu->menu()[index]);
}

void KvoView::SetupTuningMenu() {
  if (!tuningMenu_) return;
  tuningMenu_->clear();
  tuningPaths_ = ShippedTunings(appDirectory_);
  // A scale given at start-up from elsewhere is listed too, so the menu shows it.
  const std::string& inForce = TuningPath();
  if (!inForce.empty() && std::find(tuningPaths_.begin(), tuningPaths_.end(), inForce) == tuningPaths_.end())
    tuningPaths_.push_back(inForce);
  tuningMenu_->add(
      kDefaultTuningLabel, 0,
      [](Fl_Widget* w, void*) { Dispatch(*static_cast<KvoView*>(w->parent()), {Command::TuningDefault}); }, nullptr,
      FL_MENU_RADIO);
  for (size_t n = 0; n < tuningPaths_.size(); ++n) {
    const std::string& path = tuningPaths_[n];
    std::string label = path.substr(path.find_last_of('/') + 1);
    if (label.size() > 4) label.resize(label.size() - 4);  // without ".scl"
    tuningMenu_->add(
        MenuLabelEscaped(label).c_str(), 0,
        [](Fl_Widget* w, void* data) {
          KvoView& view = *static_cast<KvoView*>(w->parent());
          const size_t i = size_t(intptr_t(data));
          if (i < view.tuningPaths_.size()) Dispatch(view, {Command::Tuning, 0, view.tuningPaths_[i]});
        },
        reinterpret_cast<void*>(intptr_t(n)), FL_MENU_RADIO);
  }
  MarkTuning();
}

void KvoView::MarkTuning() {
  if (!tuningMenu_) return;
  // Item 0 is the default; item n + 1 is tuningPaths_[n].
  for (int i = 0; i < tuningMenu_->size() - 1; ++i) {
    Fl_Menu_Item* item = const_cast<Fl_Menu_Item*>(&tuningMenu_->menu()[i]);
    if (!item->text) continue;
    const bool marked =
        i == 0 ? TuningPath().empty() : size_t(i - 1) < tuningPaths_.size() && tuningPaths_[i - 1] == TuningPath();
    if (marked)
      item->set();
    else
      item->clear();
  }
  tuningMenu_->redraw();
}

void KvoView::SetTuningShown(const std::string& path) {
  model_->SetTuningPath(path);
  SetupTuningMenu();
}

bool KvoView::ChooseTuning(const std::string& path) {
  std::string error;
  if (!model_->ChooseTuning(path, keymapPath_, &error)) {
    // The menu marked the item chosen: the mark goes back to the tuning in force.
    MarkTuning();
    ErrorAlert("The tuning could not be used: " + error);
    return false;
  }
  MarkTuning();
  return true;
}

std::string KvoView::MenuText(const Fl_Menu_Button* menu) {
  const SheetMenu* sheetMenu = dynamic_cast<const SheetMenu*>(menu);
  return sheetMenu ? sheetMenu->Text() : std::string(menu && menu->label() ? menu->label() : "");
}

void KvoView::Pulse() {
  if (functionView_) functionView_->Pulse();
  PollLearn();
}

EnvView* KvoView::EnvelopeView(int index) const { return index >= 0 && index < 4 ? envViews_[index] : nullptr; }

Fl_Input* KvoView::Field(preset_field field) const {
  return field >= 0 && field < kPresetFieldCount ? fields_[field] : nullptr;
}

Fl_Button* KvoView::Button(Command code) const {
  const Command codes[5] = {Command::SaveFunction, Command::LoadFunction, Command::SaveSound, Command::LoadSound,
                            Command::LoadSample};
  for (int i = 0; i < 5; ++i)
    if (codes[i] == code) return buttons_[i];
  return nullptr;
}

// --- undo

void KvoView::RecordStep() {
  SyncTexts();
  model_->RecordStep();
}

bool KvoView::Undo() {
  SyncTexts();
  return model_->Undo();
}

bool KvoView::Redo() {
  SyncTexts();
  return model_->Redo();
}

// --- compile

bool KvoView::CompileBusy() const { return model_->CompileBusy(); }

bool KvoView::DeliverCompile() { return model_->DeliverCompile(); }
