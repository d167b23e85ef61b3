/*
 * Runs an alert through a process-wide presenter, or prints it when none is installed. Go takes
 * the presenter, asks it for an answer, limits that to a real button and destroys the alert.
 */
#include "Alert.h"

#include <cstdio>
#include <mutex>

namespace {
std::mutex gPresenterMutex;
BAlert::Presenter gPresenter;

int32 PrintAlert(const BAlert& alert) {
  std::fprintf(stderr, "ALERT %s: %s\n", alert.Title(), alert.Text());
  return 0;
}
}  // namespace

BAlert::BAlert(const char* title, const char* text, const char* button0, const char* button1,
               const char* button2, button_width width, alert_type type)
    : title_(title ? title : ""), text_(text ? text : ""), width_(width), type_(type) {
  // Null labels are skipped and later ones move up: with button1 null, button2 gets index 1.
  for (const char* b : {button0, button1, button2})
    if (b) buttons_.push_back(b);
}

const char* BAlert::ButtonLabel(int32 index) const {
  return index >= 0 && index < CountButtons() ? buttons_[size_t(index)].c_str() : nullptr;
}

int32 BAlert::Go() {
  Presenter p;
  {
    // Only the copy is made under the lock. The presenter may block for long or call SetPresenter
    // itself, which would deadlock on this non-recursive mutex.
    std::lock_guard<std::mutex> g(gPresenterMutex);
    p = gPresenter;
  }
  int32 answer = p ? p(*this) : PrintAlert(*this);
  if (answer < 0 || answer >= CountButtons()) answer = 0;
  delete this;
  return answer;
}

BAlert::Presenter BAlert::SetPresenter(Presenter presenter) {
  std::lock_guard<std::mutex> g(gPresenterMutex);
  Presenter old = std::move(gPresenter);
  gPresenter = std::move(presenter);
  return old;
}
