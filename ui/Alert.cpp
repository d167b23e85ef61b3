#include "ui/Alert.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

namespace {

// The static is built on first use, so a responder can be set during start-up whatever the order
// of static initialisation.
AlertResponder& Responder() {
  static AlertResponder responder;
  return responder;
}

struct Answer {
  Fl_Window* dialog;
  int index;
};
struct ButtonData {
  Answer* answer;
  int index;
};

void Clicked(Fl_Widget*, void* data) {
  auto* b = static_cast<ButtonData*>(data);
  b->answer->index = b->index;
  b->answer->dialog->hide();
}

// Escape and the window's close box: the first button, the one that changes nothing
// when there is a choice (Cancel before Replace).
void Closed(Fl_Widget* w, void* data) {
  static_cast<Answer*>(data)->index = 0;
  w->hide();
}

float& Scale() {
  static float scale = 1.0f;
  return scale;
}

int Present(const alert_record& alert) {
  const alert_layout l = LayOutAlert(alert, DialogScale());
  const int n = int(alert.buttons.size());
  Fl_Window dialog(l.width, l.height);
  dialog.copy_label(alert.title.c_str());
  Answer answer{&dialog, 0};
  dialog.callback(Closed, &answer);

  static const char* const kIcons[] = {"", "i", "?", "!", "!"};
  const int kind = std::clamp(int(alert.kind), 0, 4);
  Fl_Box icon(l.icon.x, l.icon.y, l.icon.w, l.icon.h, kIcons[kind]);
  icon.box(alert.kind == alert_kind::empty ? FL_NO_BOX : FL_OVAL_BOX);
  icon.color(alert.kind == alert_kind::stop ? FL_RED : alert.kind == alert_kind::warning ? FL_YELLOW : FL_BLUE);
  icon.labelcolor(alert.kind == alert_kind::warning ? FL_BLACK : FL_WHITE);
  icon.labelfont(FL_HELVETICA_BOLD);
  icon.labelsize(l.iconTextSize);

  Fl_Box text(l.text.x, l.text.y, l.text.w, l.text.h);
  text.copy_label(alert.text.c_str());
  text.align(FL_ALIGN_LEFT | FL_ALIGN_TOP | FL_ALIGN_INSIDE | FL_ALIGN_WRAP);
  text.labelsize(l.textSize);

  // Left to right, so keyboard focus starts on the first button; Enter presses the last.
  std::vector<ButtonData> data(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    data[size_t(i)] = {&answer, i};
    const alert_box& at = l.buttons[size_t(i)];
    auto* b = new Fl_Button(at.x, at.y, at.w, at.h);
    b->copy_label(alert.buttons[size_t(i)].c_str());
    b->labelsize(l.textSize);
    b->callback(Clicked, &data[size_t(i)]);
    if (i == n - 1) b->shortcut(FL_Enter);
  }
  dialog.end();
  dialog.set_modal();
  dialog.show();
  while (dialog.shown()) Fl::wait();
  return answer.index;
}

}  // namespace

int ShowAlert(const std::string& title, const std::string& text, const std::vector<std::string>& buttons,
              alert_kind kind) {
  alert_record alert{title, text, buttons, kind};
  if (alert.buttons.size() > 3) alert.buttons.resize(3);
  if (alert.buttons.empty()) alert.buttons.push_back("Ok");
  const int n = int(alert.buttons.size());
  // Every alert is said on standard error too, for whoever started kvo from a terminal
  // or reads a session manager's log.
  std::fprintf(stderr, "kvo: %s\n", text.c_str());
  // A copy: a responder may set another responder while it answers.
  if (AlertResponder responder = Responder()) {
    int index = responder(alert);
    return index >= 0 && index < n ? index : 0;
  }
  return Present(alert);
}

void ErrorAlert(const std::string& text) { ShowAlert("Error", text, {"Ok"}, alert_kind::stop); }

void SetAlertResponder(AlertResponder responder) { Responder() = std::move(responder); }

void SetDialogScale(float scale) { Scale() = std::isfinite(scale) && scale >= 1.0f && scale <= 3.0f ? scale : 1.0f; }

float DialogScale() { return Scale(); }

alert_layout LayOutAlert(const alert_record& alert, float scale) {
  // The alert as designed at scale 1, every length and font size s times as large; the
  // texts are measured at the larger size, so the wrap and the buttons fit their words.
  auto px = [scale](int pixels) { return std::max(1, int(std::lround(float(pixels) * scale))); };
  const int icon = px(40), margin = px(12), buttonH = px(26), gap = px(8);
  alert_layout l;
  l.textSize = px(12);
  l.iconTextSize = px(24);

  fl_font(FL_HELVETICA, l.textSize);
  int tw = px(320), th = 0;
  fl_measure(alert.text.c_str(), tw, th);
  tw = std::max(tw, px(200));
  th = std::max(th, icon);

  std::vector<int> widths;
  int total = 0;
  for (const std::string& label : alert.buttons) {
    const int w = std::max(int(fl_width(label.c_str())) + px(24), px(75));
    widths.push_back(w);
    total += w + gap;
  }

  l.width = std::max(margin * 3 + icon + tw, total + 2 * margin);
  l.height = margin * 3 + th + buttonH;
  l.icon = {margin, margin, icon, icon};
  l.text = {margin * 2 + icon, margin, tw, th};
  int x = l.width - margin - total + gap;
  for (int w : widths) {
    l.buttons.push_back({x, l.height - margin - buttonH, w, buttonH});
    x += w + gap;
  }
  return l;
}
