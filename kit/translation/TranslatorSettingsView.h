// A translator's settings view, as BTranslatorRoster::MakeConfigurationView hands it
// out: the translator's name, description and version, and a control for each
// setting its format has (JPEG: quality 1..100; PNG: compression level 0..9). A change
// goes to the roster's session settings at once, so the next export uses it; formats
// without settings say so. Window thread only, like every view.
#pragma once

#include "TranslationDefs.h"
#include "View.h"

class BMenuField;
class BTextControl;
class BTranslatorRoster;

class TranslatorSettingsView : public BView {
 public:
  // Message codes of the controls.
  static constexpr uint32 kQualityChanged = FourCC("tsJQ");
  static constexpr uint32 kLevelChanged = FourCC("tsPL");  // field "level", int32

  // The view lays itself out from the font's metrics; Extent() is the rectangle it
  // needs, at least 240 x 120. roster must outlive the view.
  TranslatorSettingsView(BTranslatorRoster* roster, translator_id id);

  BRect Extent() const { return extent_; }
  // The controls, or null where the translator has none of that kind.
  BTextControl* QualityField() const { return quality_; }
  BMenuField* LevelField() const { return level_; }

  void AttachedToWindow() override;
  void MessageReceived(BMessage* message) override;

 private:
  BTranslatorRoster* roster_;
  BRect extent_;
  BTextControl* quality_ = nullptr;
  BMenuField* level_ = nullptr;
};

// The body of BTranslatorRoster::MakeConfigurationView for a known translator: a new
// view (the caller owns it) in *view, and *extent replaced by the rectangle it needs.
status_t MakeTranslatorSettingsView(BTranslatorRoster* roster, translator_id id, BView** view,
                                    BRect* extent);
