/*
 * Builds a modal dialog on the stack, runs a nested event loop until it is hidden, and returns the
 * index of the chosen button. Every button's callback receives its own ButtonData, and these all
 * point at one shared Answer. A click stores the index there and hides the dialog, which ends the
 * loop. Pulses stay suspended while the loop runs.
 */
#include "FltkAlert.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <vector>

#include "FltkWindowHost.h"

namespace {
struct Answer {
  Fl_Window* dialog;
  int32 index;
};
struct ButtonData {
  Answer* answer;
  int32 index;
};
void Clicked(Fl_Widget*, void* data) {
  ButtonData* b = static_cast<ButtonData*>(data);
  b->answer->index = b->index;
  b->answer->dialog->hide();
}
void Closed(Fl_Widget* w, void*) { w->hide(); }
}  // namespace

int32 FltkPresentAlert(const BAlert& alert) {
  const int kIcon = 40, kMargin = 12, kButtonH = 26, kTextW = 320;
  int32 n = std::max<int32>(1, alert.CountButtons());

  // Both fl_measure and fl_width use the current font, so it is set first, at the size the labels
  // get below.
  fl_font(FL_HELVETICA, 12);
  int tw = kTextW, th = 0;
  // tw goes in as the wrap width and comes back, with th, as the measured size.
  fl_measure(alert.Text(), tw, th);
  tw = std::max(tw, 200);
  th = std::max(th, kIcon);

  std::vector<int> widths;
  int total = 0, widest = 0;
  for (int32 i = 0; i < n; ++i) {
    const char* label = alert.ButtonLabel(i) ? alert.ButtonLabel(i) : "OK";
    int w = int(fl_width(label)) + 24;
    widest = std::max(widest, w);
    widths.push_back(w);
  }
  // Labels measuring 30 and 60 start at 54 and 84; as usual they become 75 and 84, from widest
  // both 84.
  for (int& w : widths) {
    if (alert.ButtonWidth() == B_WIDTH_AS_USUAL) w = std::max(w, 75);
    else if (alert.ButtonWidth() == B_WIDTH_FROM_WIDEST) w = widest;
    total += w + 8;
  }

  int width = std::max(kMargin * 3 + kIcon + tw, total + 2 * kMargin);
  int height = kMargin * 3 + th + kButtonH;
  Fl_Window dialog(width, height, alert.Title());
  Answer answer{&dialog, n - 1};  // closing the dialog answers with the last button
  dialog.callback(Closed);

  static const char* kIcons[] = {"", "i", "?", "!", "!"};
  Fl_Box icon(kMargin, kMargin, kIcon, kIcon, kIcons[std::min<uint32>(alert.Type(), 4)]);
  icon.box(alert.Type() == B_EMPTY_ALERT ? FL_NO_BOX : FL_OVAL_BOX);
  icon.color(alert.Type() == B_STOP_ALERT ? FL_RED : alert.Type() == B_WARNING_ALERT ? FL_YELLOW : FL_BLUE);
  icon.labelcolor(alert.Type() == B_WARNING_ALERT ? FL_BLACK : FL_WHITE);
  icon.labelfont(FL_HELVETICA_BOLD);
  icon.labelsize(24);

  Fl_Box text(kMargin * 2 + kIcon, kMargin, tw, th, alert.Text());
  text.align(FL_ALIGN_LEFT | FL_ALIGN_TOP | FL_ALIGN_INSIDE | FL_ALIGN_WRAP);
  text.labelsize(12);

  // Left to right, so keyboard focus starts on the first button; Enter picks the last.
  std::vector<ButtonData> data(static_cast<size_t>(n));
  // total counts a gap after the last button too, so 8 is added back to end the row at the right
  // margin.
  int x = width - kMargin - total + 8;
  for (int32 i = 0; i < n; ++i) {
    data[size_t(i)] = {&answer, i};
    Fl_Button* b = new Fl_Button(x, height - kMargin - kButtonH, widths[size_t(i)], kButtonH,
                                 alert.ButtonLabel(i) ? alert.ButtonLabel(i) : "OK");
    b->labelsize(12);
    // The vector already has its full size, so this address stays valid during the loop.
    b->callback(Clicked, &data[size_t(i)]);
    if (i == n - 1) b->shortcut(FL_Enter);
    x += widths[size_t(i)] + 8;
  }
  dialog.end();
  dialog.set_modal();
  dialog.show();
  FltkWindowHost::SetPulsesSuspended(true);
  while (dialog.shown()) Fl::wait();
  FltkWindowHost::SetPulsesSuspended(false);
  return answer.index;
}
