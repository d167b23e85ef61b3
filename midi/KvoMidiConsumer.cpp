/*
 * Turns MIDI hooks into commands posted to the shared voice table and publishes the application's
 * icons in the endpoint's properties. Note and controller events pass the channel filter first;
 * all-notes-off goes straight through. The hooks touch no voice themselves, so a count read right
 * after a post may not show its effect yet.
 */
#include "KvoMidiConsumer.h"

#include "AppDirectory.h"
#include "AppFileInfo.h"
#include "Bitmap.h"
#include "File.h"
#include "MidiDefs.h"
#include "Path.h"

namespace {
// Stores one icon field: replaced when the message has it with this type, else added.
void PutIcon(BMessage* properties, const char* name, type_code type, const BBitmap* icon) {
  if (!icon || !icon->Bits()) return;
  const void* old = nullptr;
  ssize_t size = 0;
  // AddData on an existing field would append a second item, and a reader taking the first would
  // still get the old icon.
  if (properties->FindData(name, type, &old, &size) == B_OK)
    properties->ReplaceData(name, type, icon->Bits(), icon->BitsLength());
  else
    properties->AddData(name, type, icon->Bits(), icon->BitsLength(), true);
}
}  // namespace

KvoMidiConsumer::KvoMidiConsumer(const char* name, relaxed<float>* controllers, sound_param* params,
                                 VoiceTable* voices)
    : BMidiLocalConsumer(name),
      controllers_(controllers),
      params_(params),
      voices_(voices),
      largeIcon_(new BBitmap(BRect(0, 0, B_LARGE_ICON - 1, B_LARGE_ICON - 1), B_CMAP8)),
      miniIcon_(new BBitmap(BRect(0, 0, B_MINI_ICON - 1, B_MINI_ICON - 1), B_CMAP8)) {
  voices_->SetStartFunction(dummyfunction);
  // Matches the initial value of limit_, so VoiceLimit() agrees with the table before
  // ReduceToMaxVox is first called.
  voices_->PostVoiceLimit(1);

  // The application's own icons; when its file or info cannot be opened the
  // bitmaps stay as created.
  BPath app;
  if (get_app_path(&app) == B_OK) {
    BFile file(app.Path(), B_READ_ONLY);
    if (file.InitCheck() == B_OK) {
      BAppFileInfo info(&file);
      if (info.InitCheck() == B_OK) {
        info.GetIcon(largeIcon_.get(), B_LARGE_ICON);
        info.GetIcon(miniIcon_.get(), B_MINI_ICON);
      }
    }
  }
  BMessage properties;
  // The icons are merged into the properties already present, so the other fields are written back
  // with them; if reading fails, nothing is published.
  if (GetProperties(&properties) == B_OK) {
    AddIcons(&properties, largeIcon_.get(), miniIcon_.get());
    SetProperties(&properties);
  }
}

KvoMidiConsumer::~KvoMidiConsumer() {
  // No hook may run once the members it uses are going.
  StopInput();
  Unregister();
}

void KvoMidiConsumer::AddIcons(BMessage* properties, const BBitmap* largeIcon, const BBitmap* miniIcon) {
  if (!properties) return;
  PutIcon(properties, LARGE_ICON_NAME, LARGE_ICON_TYPE, largeIcon);
  PutIcon(properties, MINI_ICON_NAME, MINI_ICON_TYPE, miniIcon);
}

void KvoMidiConsumer::NoteOff(uchar channel, uchar note, uchar, bigtime_t) {
  // The channel is not passed on: with the filter at -1, note-offs for note 60 on channels 0 and 5
  // post the same command.
  if (Accepts(channel)) voices_->PostNoteOff(note);
}

void KvoMidiConsumer::NoteOn(uchar channel, uchar note, uchar velocity, bigtime_t) {
  if (Accepts(channel)) voices_->PostNoteOn(note, velocity);
}

void KvoMidiConsumer::ControlChange(uchar channel, uchar controlNumber, uchar controlValue, bigtime_t) {
  // Numbers from kControllerCount up are dropped before anything is posted.
  if (Accepts(channel) && controlNumber < kControllerCount) voices_->PostControlChange(controlNumber, controlValue);
}

void KvoMidiConsumer::AllNotesOff(bool, bigtime_t) { voices_->PostAllNotesOff(); }

void KvoMidiConsumer::SetFunction(terrain_function f) { voices_->SetStartFunction(f); }

void KvoMidiConsumer::ReduceToMaxVox(int32 n) {
  // VoiceLimit() reports n from here on, while CountVox() can stay above it until the posted
  // command is applied.
  limit_ = n;
  voices_->PostVoiceLimit(n);
}

int32 KvoMidiConsumer::CountVox() const { return voices_->CountVox(); }

void KvoMidiConsumer::ReduceVoxByOne() { voices_->PostRemoveOne(); }
