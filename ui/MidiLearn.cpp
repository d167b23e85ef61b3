// MIDI learn in the sheet: a controller-number field armed, marked, and set from the
// next controller message the host hears. Window thread only.
#include <FL/Fl.H>
#include <FL/Fl_Input.H>

#include <string>

#include "ui/KvoView.h"

namespace {

// The armed field's colour: a light amber, plainly not the fields' white.
const Fl_Color kLearnColour = fl_rgb_color(255, 214, 128);

}  // namespace

bool KvoView::IsControllerField(preset_field field) {
  // The fifth field of each group is its controller number.
  return field >= 0 && field < kGroupFieldCount && field % 5 == 4;
}

bool KvoView::ArmLearn(preset_field field) {
  Fl_Input* input = Field(field);
  if (!IsControllerField(field) || !input) return false;
  CancelLearn();
  // Only what comes from now on: a message before the arming is not the player's
  // answer.
  int32_t controller = 0;
  host_.TakeControlChange(&controller, &controlSeen_);
  learning_ = field;
  learnColour_ = input->color();
  input->color(kLearnColour);
  input->redraw();
  return true;
}

void KvoView::CancelLearn() {
  if (learning_ == kNoField) return;
  if (Fl_Input* input = Field(learning_)) {
    input->color(learnColour_);
    input->redraw();
  }
  learning_ = kNoField;
}

bool KvoView::PollLearn() {
  if (learning_ == kNoField) return false;
  int32_t controller = 0;
  if (!host_.TakeControlChange(&controller, &controlSeen_)) return false;
  const preset_field field = learning_;
  CancelLearn();
  SetFieldText(field, std::to_string(controller).c_str());
  FieldCommitted(field);
  return true;
}
