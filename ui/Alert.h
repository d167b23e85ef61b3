// Modal alerts of the window: a title, a text, one to three buttons and an icon whose
// colour says what kind of news it is. Window thread only (the responder included:
// it runs on the thread that asks, which is the window thread).
#pragma once

#include <functional>
#include <string>
#include <vector>

enum class alert_kind { empty, info, idea, warning, stop };

// Shows a modal alert and returns the index of the button pressed. title may be empty;
// buttons holds 1..3 labels (more are ignored; none gives one "Ok"). The last button is
// the default, pressed by Enter; Escape presses the first when there are several (with
// one button, Escape presses that one). Closing the window counts as Escape. The text
// is also written as "kvo: TEXT" on standard error, so every alert leaves a trace. It
// is laid out by LayOutAlert at DialogScale().
int ShowAlert(const std::string& title, const std::string& text, const std::vector<std::string>& buttons,
              alert_kind kind);

// The program's error alert: title "Error", one "Ok" button, the stop icon.
void ErrorAlert(const std::string& text);

// While a responder is set, every alert is handed to it instead of being shown, and its
// answer is taken as the button pressed (out-of-range answers read as the first button).
// Tests answer alerts this way, and so does a window that runs without a display.
struct alert_record {
  std::string title, text;
  std::vector<std::string> buttons;
  alert_kind kind = alert_kind::empty;
};
using AlertResponder = std::function<int(const alert_record&)>;
// An empty responder shows alerts on screen again.
void SetAlertResponder(AlertResponder responder);

// The scale alerts and file panels are shown at: the window's, so that on the large
// screen the window was scaled for they are as large as its sheet. Set by whoever
// builds the view at a scale; 1 to 3, anything else reads as 1. Starts at 1.
void SetDialogScale(float scale);
float DialogScale();

// Where an alert's parts go, in pixels of its window, at a scale (what ShowAlert shows).
struct alert_box {
  int x = 0, y = 0, w = 0, h = 0;
};
struct alert_layout {
  int width = 0, height = 0;
  alert_box icon, text;
  std::vector<alert_box> buttons;  // one per label, left to right
  int textSize = 0;                // the text's and the buttons' labels'
  int iconTextSize = 0;            // the icon's letter
};
// Measures with FLTK's fonts: needs the display open.
alert_layout LayOutAlert(const alert_record& alert, float scale);
