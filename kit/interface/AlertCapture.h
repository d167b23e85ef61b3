// AlertCapture: for tests. While it lives, every BAlert::Go is recorded here instead
// of being shown, and answered with `answer`. Restores the previous presenter.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "Alert.h"

struct AlertRecord {
  std::string title, text;
  std::vector<std::string> buttons;
  button_width width;
  alert_type type;
};

class AlertCapture {
 public:
  explicit AlertCapture(int32 answer = 0) : answer_(answer) {
    previous_ = BAlert::SetPresenter([this](const BAlert& a) {
      AlertRecord r{a.Title(), a.Text(), {}, a.ButtonWidth(), a.Type()};
      for (int32 i = 0; i < a.CountButtons(); ++i) r.buttons.push_back(a.ButtonLabel(i));
      std::lock_guard<std::mutex> g(mutex_);
      alerts_.push_back(r);
      return answer_;
    });
  }
  ~AlertCapture() { BAlert::SetPresenter(previous_); }
  AlertCapture(const AlertCapture&) = delete;
  AlertCapture& operator=(const AlertCapture&) = delete;

  std::vector<AlertRecord> Alerts() const {
    std::lock_guard<std::mutex> g(mutex_);
    return alerts_;
  }
  size_t Count() const {
    std::lock_guard<std::mutex> g(mutex_);
    return alerts_.size();
  }

 private:
  int32 answer_;
  mutable std::mutex mutex_;
  std::vector<AlertRecord> alerts_;
  BAlert::Presenter previous_;
};
