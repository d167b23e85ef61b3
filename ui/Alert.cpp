#include "ui/Alert.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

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

int Present(const alert_record& alert) {
  const int kIcon = 40, kMargin = 12, kButtonH = 26, kTextW = 320;
  const int n = int(alert.buttons.size());

  fl_font(FL_HELVETICA, 12);
  int tw = kTextW, th = 0;
  fl_measure(alert.text.c_str(), tw, th);
  tw = std::max(tw, 200);
  th = std::max(th, kIcon);

  std::vector<int> widths;
  int total = 0;
  for (const std::string& label : alert.buttons) {
    int w = std::max(int(fl_width(label.c_str())) + 24, 75);
    widths.push_back(w);
    total += w + 8;
  }

  const int width = std::max(kMargin * 3 + kIcon + tw, total + 2 * kMargin);
  const int height = kMargin * 3 + th + kButtonH;
  Fl_Window dialog(width, height);
  dialog.copy_label(alert.title.c_str());
  Answer answer{&dialog, 0};
  dialog.callback(Closed, &answer);

  static const char* const kIcons[] = {"", "i", "?", "!", "!"};
  const int kind = std::clamp(int(alert.kind), 0, 4);
  Fl_Box icon(kMargin, kMargin, kIcon, kIcon, kIcons[kind]);
  icon.box(alert.kind == alert_kind::empty ? FL_NO_BOX : FL_OVAL_BOX);
  icon.color(alert.kind == alert_kind::stop ? FL_RED : alert.kind == alert_kind::warning ? FL_YELLOW : FL_BLUE);
  icon.labelcolor(alert.kind == alert_kind::warning ? FL_BLACK : FL_WHITE);
  icon.labelfont(FL_HELVETICA_BOLD);
  icon.labelsize(24);

  Fl_Box text(kMargin * 2 + kIcon, kMargin, tw, th);
  text.copy_label(alert.text.c_str());
  text.align(FL_ALIGN_LEFT | FL_ALIGN_TOP | FL_ALIGN_INSIDE | FL_ALIGN_WRAP);
  text.labelsize(12);

  // Left to right, so keyboard focus starts on the first button; Enter presses the last.
  std::vector<ButtonData> data(static_cast<size_t>(n));
  int x = width - kMargin - total + 8;
  for (int i = 0; i < n; ++i) {
    data[size_t(i)] = {&answer, i};
    auto* b = new Fl_Button(x, height - kMargin - kButtonH, widths[size_t(i)], kButtonH);
    b->copy_label(alert.buttons[size_t(i)].c_str());
    b->labelsize(12);
    b->callback(Clicked, &data[size_t(i)]);
    if (i == n - 1) b->shortcut(FL_Enter);
    x += widths[size_t(i)] + 8;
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
