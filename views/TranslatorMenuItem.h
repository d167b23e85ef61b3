// An entry of the export panel's format menu: a translator and the output format it
// writes under this label. Window thread only, like the menu that holds it.
#pragma once

#include "MenuItem.h"
#include "SupportDefs.h"

class TranslatorMenuItem : public BMenuItem {
 public:
  TranslatorMenuItem(const char* label, BMessage* message, uint32 translatorId, uint32 format);
  ~TranslatorMenuItem() override;

  uint32 TranslatorId() const { return translatorId_; }
  uint32 Format() const { return format_; }

 private:
  uint32 translatorId_;
  uint32 format_;
};
