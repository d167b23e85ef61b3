#include "plugin-ui/KvoUI.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Double_Window.H>
#include <lv2/atom/atom.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/SampleTerrain.h"
#include "plugin-ui/Embed.h"
#include "plugin-ui/PluginHost.h"
#include "plugin/PluginPorts.h"
#include "presets/FieldText.h"
#include "presets/SoundState.h"
#include "sys/Folders.h"
#include "ui/Alert.h"
#include "ui/EnvView.h"
#include "ui/KeyboardWindow.h"
#include "ui/KvoView.h"
#include "ui/KvoWindow.h"
#include "ui/R2RFView.h"
#include "ui/SheetParts.h"

namespace {

// The sheet's size in the standalone window.
constexpr int kSheetWidth = 936, kSheetHeight = 494;

// The UIs of this process. An alert of the sheet goes to the message line of the UI
// it came from: the one with the keyboard, else the one whose call is running.
std::vector<KvoUI*>& LiveUIs() {
  static std::vector<KvoUI*> uis;
  return uis;
}
KvoUI* speaking = nullptr;

const LV2_Feature* Find(const LV2_Feature* const* features, const char* uri) {
  for (int i = 0; features && features[i]; ++i)
    if (!std::strcmp(features[i]->URI, uri)) return features[i];
  return nullptr;
}

// The scale a host asks for among its options (ui:scaleFactor, a float); 1 when it
// asks for none, or for one the sheet cannot take.
float HostScale(const LV2_Feature* const* features, LV2_URID_Map* map) {
  const LV2_Feature* feature = Find(features, LV2_OPTIONS__options);
  if (!feature || !feature->data) return 1.0f;
  const LV2_URID key = map->map(map->handle, LV2_UI__scaleFactor);
  const LV2_URID floatType = map->map(map->handle, LV2_ATOM__Float);
  for (const auto* o = static_cast<const LV2_Options_Option*>(feature->data); o->key || o->value; ++o) {
    if (o->key != key || o->type != floatType || o->size != sizeof(float) || !o->value) continue;
    const float scale = *static_cast<const float*>(o->value);
    return IsSheetScale(scale) ? scale : 1.0f;
  }
  return 1.0f;
}

// The UI running now for as long as it is in scope.
struct Speaking {
  explicit Speaking(KvoUI* ui) : before(speaking) { speaking = ui; }
  ~Speaking() { speaking = before; }
  KvoUI* before;
};

}  // namespace

KvoUI::KvoUI(const char* bundlePath, LV2UI_Write_Function write, LV2UI_Controller controller,
             const LV2_Feature* const* features) {
  const LV2_Feature* mapFeature = Find(features, LV2_URID__map);
  const LV2_Feature* parentFeature = Find(features, LV2_UI__parent);
  if (!mapFeature || !parentFeature) {
    why_ = std::string("the host gives no ") + (!mapFeature ? LV2_URID__map : LV2_UI__parent);
    return;
  }
  auto* map = static_cast<LV2_URID_Map*>(mapFeature->data);
  eventTransfer_ = map->map(map->handle, LV2_ATOM__eventTransfer);

  // The sheet's files (functions/addon.c, sounds/) are the bundle's: this process's
  // executable is the host's.
  std::string bundle = bundlePath ? bundlePath : ".";
  while (bundle.size() > 1 && bundle.back() == '/') bundle.pop_back();
  SetAppDirectory(bundle);

  if (!OpenDisplay()) {
    why_ = "no X display answers";
    return;
  }
  host_ = std::make_unique<PluginHost>(
      map,
      [write, controller](uint32_t port, uint32_t size, uint32_t protocol, const void* buffer) {
        write(controller, port, size, protocol, buffer);
      },
      bundle);

  Speaking now(this);
  LiveUIs().push_back(this);
  SetAlertResponder([](const alert_record& alert) {
    KvoUI* to = speaking;
    for (KvoUI* ui : LiveUIs())
      if (Fl::focus() && Fl::focus()->top_window() == ui->window_) to = ui;
    if (!to && !LiveUIs().empty()) to = LiveUIs().back();
    if (to) to->ShowMessage(alert.text);
    return 0;
  });

  scale_ = HostScale(features, map);
  // The file panels the sheet opens come up at the host's scale (its alerts are said on
  // the message line).
  SetDialogScale(scale_);
  auto scaled = [this](int pixels) { return int(std::lround(pixels * scale_)); };
  const int sheetWidth = scaled(kSheetWidth), sheetHeight = scaled(kSheetHeight);
  const int messageHeight = scaled(kMessageHeight);
  minHeight_ = sheetHeight + messageHeight;
  window_ = new Fl_Double_Window(sheetWidth, minHeight_, "Kvo sheet");
  window_->box(FL_FLAT_BOX);
  window_->color(fl_rgb_color(204, 204, 204));
  // The sheet sends its built-in defaults as it is built: the plugin keeps its sound.
  host_->SetQuiet(true);
  view_ = new KvoView(0, 0, sheetWidth, sheetHeight, *host_, scale_);
  host_->SetQuiet(false);
  message_ = new Fl_Box(scaled(4), sheetHeight, sheetWidth - scaled(8), messageHeight);
  message_->box(FL_NO_BOX);
  message_->labelsize(SheetFontSize(12, scale_));
  message_->labelcolor(fl_rgb_color(128, 0, 0));
  message_->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_CLIP);
  window_->end();
  window_->resizable(view_);
  // Closing is the host's: Escape (all notes off here) must not hide the window.
  window_->callback([](Fl_Widget*, void*) {});
  view_->toggleKeyboard = [this] { ToggleKeyboard(); };
  Fl::event_dispatch(&KvoUI::DispatchEvent);
  // The sheet's own width only grows with it: the least width is taken once.
  minWidth_ = std::max(sheetWidth, view_->SheetWidth());
  if (minWidth_ > sheetWidth) window_->size(minWidth_, minHeight_);
  Listen();
  for (int32_t e = 0; e < 4; ++e)
    if (EnvView* v = view_->EnvelopeView(e)) host_->SetEnvelopeData(e, &v->Data());

  // Into the host's window: made as a window of its own, then moved under the parent.
  window_->border(0);
  window_->show();
  EmbedWindow(window_, reinterpret_cast<uintptr_t>(parentFeature->data));

  if (const LV2_Feature* resize = Find(features, LV2_UI__resize)) {
    auto* r = static_cast<LV2UI_Resize*>(resize->data);
    if (r && r->ui_resize) r->ui_resize(r->handle, window_->w(), window_->h());
  }
  nextPulse_ = std::chrono::steady_clock::now();
  // The plugin tells what it plays: every number, the terrain, the envelopes, the tuning.
  host_->AskAll();
  ok_ = true;
}

KvoUI::~KvoUI() {
  auto& uis = LiveUIs();
  uis.erase(std::remove(uis.begin(), uis.end(), this), uis.end());
  if (uis.empty()) {
    SetAlertResponder(nullptr);
    SetDialogScale(1.0f);
    Fl::event_dispatch(nullptr);
  }
  if (speaking == this) speaking = nullptr;
  // The sheet goes before the host it edits through, and takes its envelopes with it.
  if (host_)
    for (int32_t e = 0; e < 4; ++e) host_->SetEnvelopeData(e, nullptr);
  delete keyboard_;
  keyboard_ = nullptr;
  const bool shown = window_ != nullptr;
  delete window_;
  window_ = nullptr;
  host_.reset();
  if (shown) Fl::check();
}

LV2UI_Widget KvoUI::Widget() const { return window_ ? reinterpret_cast<LV2UI_Widget>(WindowId(window_)) : nullptr; }

void KvoUI::ShowMessage(const std::string& text) {
  messageText_ = text;
  std::replace(messageText_.begin(), messageText_.end(), '\n', ' ');
  if (!message_) return;
  // FLTK reads '@' in a label as a symbol and '&' as a shortcut mark: doubled, they
  // show as themselves.
  label_.clear();
  for (char c : messageText_) {
    if (c == '@' || c == '&') label_ += c;
    label_ += c;
  }
  message_->label(label_.c_str());
  // The whole text, for one too long for the line.
  message_->copy_tooltip(text.c_str());
  message_->redraw();
}

void KvoUI::Listen() {
  PluginHost::listeners& heard = host_->heard;
  auto field = [this](preset_field which) { return dynamic_cast<SheetField*>(view_->Field(which)); };
  // A field the user is typing in keeps what is typed.
  auto show = [field](preset_field which, const std::string& text) {
    SheetField* f = field(which);
    if (f && Fl::focus() != f) f->SetText(text.c_str());
  };
  heard.number = show;
  heard.envelope = [this](int32_t e) {
    EnvView* v = view_->EnvelopeView(e);
    if (!v || v->DragPoint()) return;
    std::vector<EnvPoint> points;
    for (const envelope_point& p : host_->Envelope(e)) {
      EnvPoint point;
      point.t = p.t, point.val = p.val, point.fku = p.keyUp;
      points.push_back(point);
    }
    SetEnvelopePoints(v->Data(), points);
    v->redraw();
  };
  heard.expression = [this, show, field](const std::string& text) {
    if (text.empty()) return;
    show(kExpressionField, text);
    view_->sampleFunction = false;
    if (SheetField* f = field(kSampleFrequencyField)) f->SetEnabled(false);
  };
  heard.sample = [this, show, field](const std::string& path) {
    if (path.empty()) return;
    view_->sampleFile = path;
    view_->sampleFunction = true;
    show(kExpressionField, "");
    if (SheetField* f = field(kSampleFrequencyField)) f->SetEnabled(true);
    // The sample itself lives in the plugin: the view draws its preview, once it comes.
    if (R2RFView* v = view_->FunctionView()) v->SetFunction(sampler2rfun);
  };
  heard.preview = [this] {
    R2RFView* v = view_->FunctionView();
    if (v && view_->sampleFunction) v->SetFunction(sampler2rfun);  // the image again, from the new preview
  };
  // A view field also moves the function view, as committing it would (the plugin
  // only keeps these for the state).
  heard.field = [this, show](preset_field which, const std::string& text) {
    show(which, text);
    R2RFView* v = view_->FunctionView();
    float value = 0;
    if (!v) return;
    if (which == kDisplayWidthField && ParseDisplayScaleText(text.c_str(), &value)) v->SetScale(value);
    if (which == kLinkFunctionXField && ParseLinkText(text.c_str(), &value)) v->SetLinkFunctionX(value);
    if (which == kLinkFunctionYField && ParseLinkText(text.c_str(), &value)) v->SetLinkFunctionY(value);
    if (which == kLinkScreenXField && ParseLinkText(text.c_str(), &value)) v->SetLinkScreenX(value);
    if (which == kLinkScreenYField && ParseLinkText(text.c_str(), &value)) v->SetLinkScreenY(value);
  };
  heard.tuning = [this](const std::string& scala, const std::string& keymap) {
    view_->SetKeymap(keymap);
    view_->SetTuningShown(scala);
  };
  heard.message = [this](const std::string& text) {
    if (text.empty()) return;
    std::fprintf(stderr, "kvo: %s\n", text.c_str());
    ShowMessage(text);
  };
  heard.voiceLimit = [this](int32_t voices) {
    auto* menu = dynamic_cast<SheetMenu*>(view_->VoicesMenu());
    if (menu && voices >= 1 && voices < menu->size()) menu->MarkOnly(&menu->menu()[voices - 1]);
  };
  heard.quality = [this](int32_t) { view_->MarkQuality(); };
  heard.channel = [this](int32_t channel) {
    auto* menu = dynamic_cast<SheetMenu*>(view_->ChannelMenu());
    // Item 0 is every channel, item n channel n.
    if (menu && channel + 1 < menu->size()) menu->MarkOnly(&menu->menu()[channel + 1]);
  };
}

void KvoUI::ToggleKeyboard() {
  // Its notes go to the plugin as MIDI on the first channel, as the window's do.
  if (!keyboard_) keyboard_ = new KeyboardWindow([this](bool on, int note) { host_->KeyboardNote(on, 0, note, 100); });
  if (keyboard_->shown() && keyboard_->visible())
    keyboard_->hide();
  else
    keyboard_->show();
}

int KvoUI::DispatchEvent(int event, Fl_Window* window) {
  if ((event == FL_KEYBOARD || event == FL_SHORTCUT) && !Fl::modal() && !Fl::grab()) {
    for (KvoUI* ui : LiveUIs()) {
      if (ui->window_ != window) continue;
      bool quit = false;
      const Command code = KvoWindow::ShortcutCommand(Fl::event_key(), Fl::event_state(), &quit);
      if (code == Command::None) break;
      Speaking now(ui);
      Dispatch(*ui->view_, command{code, 0, std::string()});
      return 1;
    }
  }
  return Fl::handle_(event, window);
}

void KvoUI::PortEvent(uint32_t port, uint32_t size, uint32_t format, const void* buffer) {
  if (!ok_ || !buffer) return;
  Speaking now(this);
  if (format == 0 && size == sizeof(float)) {
    float value;
    std::memcpy(&value, buffer, sizeof value);
    host_->ReceiveControl(port, value);
  } else if (format == eventTransfer_ && port == kvo_lv2::kNotifyPort && size >= sizeof(LV2_Atom)) {
    const auto* atom = static_cast<const LV2_Atom*>(buffer);
    if (sizeof(LV2_Atom) + atom->size <= size) host_->Receive(atom);
  }
}

int KvoUI::Idle() {
  if (!ok_) return 1;
  Speaking running(this);
  Fl::check();
  host_->Tick();
  const auto now = std::chrono::steady_clock::now();
  if (now >= nextPulse_) {
    view_->Pulse();
    nextPulse_ = now + std::chrono::milliseconds(100);
  }
  return 0;
}

int KvoUI::Resize(int width, int height) {
  if (!window_) return 1;
  window_->size(std::max(width, minWidth_), std::max(height, minHeight_));
  return 0;
}
