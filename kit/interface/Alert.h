// BAlert: a modal message with one to three buttons. Go() shows it, waits for an
// answer, returns the index of the button chosen and deletes the alert (so create it
// with new). Where it is shown is the presenter's business: the window host installs
// a modal dialog; the default prints "ALERT <title>: <text>" to standard error and
// answers 0; tests install their own (see AlertCapture.h) to read every alert.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "InterfaceDefs.h"

class BAlert {
 public:
  BAlert(const char* title, const char* text, const char* button0, const char* button1 = nullptr,
         const char* button2 = nullptr, button_width width = B_WIDTH_AS_USUAL,
         alert_type type = B_INFO_ALERT);
  virtual ~BAlert() = default;

  const char* Title() const { return title_.c_str(); }
  const char* Text() const { return text_.c_str(); }
  int32 CountButtons() const { return int32(buttons_.size()); }
  const char* ButtonLabel(int32 index) const;
  button_width ButtonWidth() const { return width_; }
  alert_type Type() const { return type_; }

  // Window thread. Synchronous; deletes the alert before returning.
  int32 Go();

  using Presenter = std::function<int32(const BAlert&)>;
  // Any thread (the presenter is swapped under a lock; it runs on the thread calling
  // Go). Returns the previous presenter; an empty one restores the default.
  static Presenter SetPresenter(Presenter presenter);

 private:
  std::string title_, text_;
  std::vector<std::string> buttons_;
  button_width width_;
  alert_type type_;
};
