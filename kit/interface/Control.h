// BControl: a view with a label, a value, an enabled state and a message it sends
// (to its target, or to its window) when invoked. Window thread only.
#pragma once

#include <string>

#include "Invoker.h"
#include "View.h"

class BControl : public BView, public BInvoker {
 public:
  BControl(BRect frame, const char* name, const char* label, BMessage* message,
           uint32 resizingMode, uint32 flags);

  virtual void SetLabel(const char* label);
  const char* Label() const { return label_.c_str(); }
  virtual void SetValue(int32 value);
  int32 Value() const { return value_; }
  virtual void SetEnabled(bool enabled);
  bool IsEnabled() const { return enabled_; }

  // Disabled controls send nothing.
  status_t Invoke(BMessage* message = nullptr) override;

  void Draw(BRect updateRect) override;  // headless look: a frame and the label

 protected:
  BHandler* FallbackTarget() const override;
  const void* Source() const override { return static_cast<const BView*>(this); }

 private:
  std::string label_;
  int32 value_ = 0;
  bool enabled_ = true;
};
