#include "FltkWindowHost.h"

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_Menu_Button.H>
#include <FL/Fl_Menu_Item.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "Button.h"
#include "FltkPainter.h"
#include "MenuBar.h"
#include "MenuItem.h"
#include "TextControl.h"

namespace {

int gPulsesSuspended = 0;  // nesting depth of modal loops

int Round(float v) { return int(std::floor(v + 0.5f)); }

// Holds the window's lock for a scope, as every entry from FLTK into the model must.
struct Locked {
  explicit Locked(BWindow* w) : w_(w) { w_->Lock(); }
  ~Locked() { w_->Unlock(); }
  BWindow* w_;
};

// Places a widget over its view, in window coordinates.
void Place(Fl_Widget* w, BView* view, float leftInset = 0) {
  BRect r = view->ConvertToWindow(view->Bounds());
  int l = Round(r.left + leftInset), t = Round(r.top);
  w->resize(l, t, std::max(1, Round(r.right) - l + 1), std::max(1, Round(r.bottom) - t + 1));
  if (view->IsHidden()) w->hide();
  else w->show();
  w->redraw();
}

uint32 ButtonsFromState(int state) {
  uint32 b = 0;
  if (state & FL_BUTTON1) b |= B_PRIMARY_MOUSE_BUTTON;
  if (state & FL_BUTTON3) b |= B_SECONDARY_MOUSE_BUTTON;
  if (state & FL_BUTTON2) b |= B_TERTIARY_MOUSE_BUTTON;
  return b;
}

uint32 ButtonBit(int flButton) {
  switch (flButton) {
    case FL_LEFT_MOUSE: return B_PRIMARY_MOUSE_BUTTON;
    case FL_RIGHT_MOUSE: return B_SECONDARY_MOUSE_BUTTON;
    case FL_MIDDLE_MOUSE: return B_TERTIARY_MOUSE_BUTTON;
    default: return 0;
  }
}

// --- text field: commits on Enter (always) and on losing focus after a change.
class KitInput : public Fl_Input {
 public:
  KitInput(BTextControl* control) : Fl_Input(0, 0, 10, 10), control_(control) {
    when(FL_WHEN_CHANGED);
    callback(Changed, this);
    textsize(11);
    labelsize(12);
    align(FL_ALIGN_LEFT);
  }
  int handle(int event) override {
    if (event == FL_KEYBOARD && (Fl::event_key() == FL_Enter || Fl::event_key() == FL_KP_Enter)) {
      Locked l(control_->Window());
      control_->CommitEdit(true);
      return 1;
    }
    if (event == FL_UNFOCUS) {
      Locked l(control_->Window());
      control_->CommitEdit(false);
    }
    return Fl_Input::handle(event);
  }

 private:
  static void Changed(Fl_Widget*, void* data) {
    KitInput* self = static_cast<KitInput*>(data);
    Locked l(self->control_->Window());
    self->control_->TypeText(self->value());
  }
  BTextControl* control_;
};

class TextControlPeer : public ViewPeer {
 public:
  TextControlPeer(BTextControl* control, Fl_Group* window)
      : control_(control), input_(new KitInput(control)), window_(window) {
    window->add(input_);
  }
  ~TextControlPeer() override {
    if (input_->parent()) input_->parent()->remove(input_);
    Fl::delete_widget(input_);
  }
  void Sync() override {
    input_->copy_label(control_->Divider() > 0 ? control_->Label() : nullptr);
    Place(input_, control_, control_->Divider());
    if (std::strcmp(input_->value(), control_->Text()) != 0) {
      input_->value(control_->Text());
      // A text set by the program shows from its start; FLTK would leave the cursor,
      // and so the view, at its end.
      input_->position(0);
    }
    if (control_->IsEnabled()) {
      // The field had the keyboard when it was disabled (a compile after Enter, say):
      // it takes it back unless the user has put it somewhere else meanwhile. FLTK
      // would hand the window's focus to its first widget on activation, so the
      // window lets go of it first.
      const bool reclaim = refocus_ && !input_->active() && (!Fl::focus() || Fl::focus() == window_);
      refocus_ = false;
      if (reclaim) Fl::focus(nullptr);
      input_->activate();
      if (reclaim) input_->take_focus();
    } else if (input_->active()) {
      // FLTK passes the focus of a widget it disables on to another one, where the
      // next keys would land unseen; the window holds it until the field is back.
      refocus_ = Fl::focus() == input_;
      if (refocus_) Fl::focus(window_);
      input_->deactivate();
    }
  }

 private:
  BTextControl* control_;
  KitInput* input_;
  Fl_Group* window_;
  bool refocus_ = false;
};

// --- button
class ButtonPeer : public ViewPeer {
 public:
  ButtonPeer(BButton* button, Fl_Group* window) : button_(button), widget_(new Fl_Button(0, 0, 10, 10)) {
    widget_->labelsize(12);
    widget_->callback(Clicked, this);
    window->add(widget_);
  }
  ~ButtonPeer() override {
    if (widget_->parent()) widget_->parent()->remove(widget_);
    Fl::delete_widget(widget_);
  }
  void Sync() override {
    widget_->copy_label(button_->Label());
    Place(widget_, button_);
    if (button_->IsEnabled()) widget_->activate();
    else widget_->deactivate();
  }

 private:
  static void Clicked(Fl_Widget*, void* data) {
    ButtonPeer* self = static_cast<ButtonPeer*>(data);
    Locked l(self->button_->Window());
    self->button_->Invoke();
  }
  BButton* button_;
  Fl_Button* widget_;
};

// --- a menu button that centres its label between its left frame and its arrow:
// FLTK's own centres it across the arrow too, which lets a label that fits run into
// the arrow. The label is kept here, so FLTK draws none.
class KitMenuButton : public Fl_Menu_Button {
 public:
  KitMenuButton() : Fl_Menu_Button(0, 0, 10, 10) {}
  void Text(const char* text) {
    text_ = text ? text : "";
    redraw();
  }
  void draw() override {
    Fl_Menu_Button::draw();
    const int left = x() + int(BMenuBar::kFrameInset);
    const int right = x() + w() - int(BMenuBar::ArrowWidth(float(labelsize())));
    fl_font(labelfont(), labelsize());
    fl_color(active_r() ? labelcolor() : fl_inactive(labelcolor()));
    fl_push_clip(left, y(), std::max(0, right - left), h());
    fl_draw(text_.c_str(), left, y(), right - left, h(), FL_ALIGN_CENTER, nullptr, 0);
    fl_pop_clip();
  }

 private:
  std::string text_;
};

// --- menu bar: a menu button showing the (marked) label when the bar holds one menu,
// a menu bar otherwise.
class MenuBarPeer : public ViewPeer {
 public:
  MenuBarPeer(BMenuBar* bar, Fl_Group* window) : bar_(bar), window_(window) { Sync(); }
  ~MenuBarPeer() override { Drop(); }

  void Sync() override {
    bool single = bar_->CountItems() == 1 && bar_->ItemAt(0)->Submenu();
    if (!widget_ || single != single_) {
      Drop();
      single_ = single;
      if (single) widget_ = new KitMenuButton();
      else widget_ = new Fl_Menu_Bar(0, 0, 10, 10);
      widget_->labelsize(12);
      widget_->textsize(12);
      window_->add(widget_);
    }
    items_.clear();
    labels_.clear();
    if (single) {
      static_cast<KitMenuButton*>(widget_)->Text(bar_->ItemAt(0)->Label());
      Build(bar_->ItemAt(0)->Submenu());
    } else {
      Build(bar_);
    }
    widget_->menu(items_.data());
    Place(widget_, bar_);
    if (bar_->IsEnabled()) widget_->activate();
    else widget_->deactivate();
    widget_->redraw();
  }

 private:
  void Drop() {
    if (!widget_) return;
    widget_->menu(nullptr);
    if (widget_->parent()) widget_->parent()->remove(widget_);
    Fl::delete_widget(widget_);
    widget_ = nullptr;
  }
  const char* Escaped(const char* label) {
    std::string s;
    for (const char* p = label; *p; ++p) {
      if (*p == '&') s += '&';
      s += *p;
    }
    labels_.push_back(s);
    return labels_.back().c_str();
  }
  void Build(BMenu* menu) {
    for (int32 i = 0; i < menu->CountItems(); ++i) {
      BMenuItem* item = menu->ItemAt(i);
      if (item->IsSeparator()) {
        if (!items_.empty()) items_.back().flags |= FL_MENU_DIVIDER;
        continue;
      }
      Fl_Menu_Item e{};
      e.text = Escaped(item->Label());
      int flags = 0;
      if (!item->IsEnabled() || !menu->IsEnabled()) flags |= FL_MENU_INACTIVE;
      if (item->Submenu()) {
        e.flags = flags | FL_SUBMENU;
        items_.push_back(e);
        Build(item->Submenu());
        continue;
      }
      if (menu->IsRadioMode()) flags |= FL_MENU_RADIO;
      if (item->IsMarked()) flags |= FL_MENU_VALUE | (menu->IsRadioMode() ? 0 : FL_MENU_TOGGLE);
      e.flags = flags;
      e.callback_ = Chosen;
      e.user_data_ = item;
      items_.push_back(e);
    }
    items_.push_back(Fl_Menu_Item{});  // end of this (sub)menu
  }
  static void Chosen(Fl_Widget*, void* data) {
    BMenuItem* item = static_cast<BMenuItem*>(data);
    BWindow* w = item->Menu() ? item->Menu()->MenuWindow() : nullptr;
    if (!w) return;
    Locked l(w);
    item->Choose();
  }

  BMenuBar* bar_;
  Fl_Group* window_;
  Fl_Menu_* widget_ = nullptr;
  bool single_ = false;
  std::vector<Fl_Menu_Item> items_;
  std::deque<std::string> labels_;
};

}  // namespace

// The FLTK window: paints the model's views under the native widgets and turns mouse
// events over the views into the model's events.
class KitFlWindow : public Fl_Double_Window {
 public:
  KitFlWindow(BWindow* model)
      : Fl_Double_Window(Round(model->Frame().left), Round(model->Frame().top),
                         Round(model->Frame().Width()) + 1, Round(model->Frame().Height()) + 1),
        model_(model) {
    end();
    callback(Closed, this);
  }

  void draw() override {
    if (damage() & ~FL_DAMAGE_CHILD) {
      int X, Y, W, H;
      fl_clip_box(0, 0, w(), h(), X, Y, W, H);
      {
        Locked l(model_);
        FltkPainter painter;
        model_->DrawViews(&painter, BRect(float(X), float(Y), float(X + W - 1), float(Y + H - 1)), true);
        model_->TakeUpdateRect();
      }
    }
    draw_children();
  }

  int handle(int event) override {
    switch (event) {
      case FL_PUSH: {
        if (Fl_Double_Window::handle(event)) return 1;  // a native widget took it
        // A click elsewhere leaves the field being edited, which commits it.
        if (Fl::focus() && Fl::focus() != this) Fl::focus(this);
        Locked l(model_);
        uint32 buttons = ButtonsFromState(Fl::event_state()) | ButtonBit(Fl::event_button());
        model_->DispatchMouseDown(BPoint(float(Fl::event_x()), float(Fl::event_y())), buttons);
        return 1;
      }
      case FL_RELEASE: {
        Locked l(model_);
        uint32 buttons = ButtonsFromState(Fl::event_state()) & ~ButtonBit(Fl::event_button());
        model_->DispatchMouseUp(BPoint(float(Fl::event_x()), float(Fl::event_y())), buttons);
        return 1;
      }
      case FL_DRAG:
      case FL_MOVE: {
        if (event == FL_MOVE) Fl_Double_Window::handle(event);  // tooltips, widget hover
        Locked l(model_);
        model_->DispatchMouseMoved(BPoint(float(Fl::event_x()), float(Fl::event_y())),
                                   ButtonsFromState(Fl::event_state()));
        return 1;
      }
      case FL_ENTER:
        Fl_Double_Window::handle(event);
        return 1;
      case FL_LEAVE: {
        Fl_Double_Window::handle(event);
        Locked l(model_);
        model_->DispatchMouseExited();
        return 1;
      }
      default:
        return Fl_Double_Window::handle(event);
    }
  }

  void resize(int x, int y, int w, int h) override {
    Fl_Double_Window::resize(x, y, w, h);
    if (syncing_) return;
    Locked l(model_);
    model_->HostFrameChanged(BRect(float(x), float(y), float(x + w - 1), float(y + h - 1)));
  }

  bool syncing_ = false;

 private:
  static void Closed(Fl_Widget*, void* data) {
    // Escape closes FLTK windows by default; only the window manager's close counts.
    if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape) return;
    KitFlWindow* self = static_cast<KitFlWindow*>(data);
    self->model_->PostMessage(B_QUIT_REQUESTED);
  }
  BWindow* model_;
};

FltkWindowHost::FltkWindowHost(BWindow* window) : model_(window), window_(new KitFlWindow(window)) {
  TitleChanged();
  SizeLimitsChanged();
}

FltkWindowHost::~FltkWindowHost() {
  StopPulse();
  window_->hide();
  // Peers belong to the host; the views outlive this only briefly (the window is going).
  std::vector<BView*> stack(1, model_->TopView());
  while (!stack.empty()) {
    BView* v = stack.back();
    stack.pop_back();
    ViewDetached(v);
    for (int32 i = 0; i < v->CountChildren(); ++i) stack.push_back(v->ChildAt(i));
  }
  Fl::delete_widget(window_);
}

void FltkWindowHost::Show() {
  window_->show();
  StartPulse();
}

void FltkWindowHost::Hide() {
  StopPulse();
  window_->hide();
}

void FltkWindowHost::TitleChanged() { window_->copy_label(model_->Title()); }

void FltkWindowHost::FrameChanged() {
  BRect f = model_->Frame();
  window_->syncing_ = true;
  window_->resize(Round(f.left), Round(f.top), Round(f.Width()) + 1, Round(f.Height()) + 1);
  window_->syncing_ = false;
}

void FltkWindowHost::SizeLimitsChanged() {
  float minW, maxW, minH, maxH;
  model_->GetEffectiveSizeLimits(&minW, &maxW, &minH, &maxH);
  auto px = [](float v) { return std::max(1, std::min(32768, Round(v) + 1)); };
  window_->size_range(px(minW), px(minH), px(maxW), px(maxH));
}

void FltkWindowHost::PulseRateChanged() {
  StopPulse();
  if (!model_->IsHidden()) StartPulse();
}

void FltkWindowHost::Invalidate(BRect r) {
  int l = int(std::floor(r.left)), t = int(std::floor(r.top));
  int w = int(std::ceil(r.right)) - l + 1, h = int(std::ceil(r.bottom)) - t + 1;
  window_->damage(FL_DAMAGE_USER1, l, t, w, h);
}

void FltkWindowHost::ViewAttached(BView* view) {
  if (view->Peer()) return;
  ViewPeer* peer = nullptr;
  if (auto* t = dynamic_cast<BTextControl*>(view)) peer = new TextControlPeer(t, window_);
  else if (auto* b = dynamic_cast<BButton*>(view)) peer = new ButtonPeer(b, window_);
  else if (auto* m = dynamic_cast<BMenuBar*>(view)) peer = new MenuBarPeer(m, window_);
  if (!peer) return;
  view->SetPeer(peer);
  peer->Sync();
}

void FltkWindowHost::ViewDetached(BView* view) {
  ViewPeer* peer = view->Peer();
  view->SetPeer(nullptr);
  delete peer;
}

void FltkWindowHost::SetPulsesSuspended(bool suspended) { gPulsesSuspended += suspended ? 1 : -1; }

void FltkWindowHost::PulseCallback(void* data) {
  FltkWindowHost* self = static_cast<FltkWindowHost*>(data);
  if (gPulsesSuspended <= 0) {
    Locked l(self->model_);
    self->model_->DispatchPulse();
  }
  Fl::repeat_timeout(double(self->model_->PulseRate()) / 1e6, PulseCallback, data);
}

void FltkWindowHost::StartPulse() {
  if (pulsing_ || model_->PulseRate() <= 0) return;
  pulsing_ = true;
  Fl::add_timeout(double(model_->PulseRate()) / 1e6, PulseCallback, this);
}

void FltkWindowHost::StopPulse() {
  if (!pulsing_) return;
  pulsing_ = false;
  Fl::remove_timeout(PulseCallback, this);
}
