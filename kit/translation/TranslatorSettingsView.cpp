/*
 * Builds the settings panel for one image translator and passes the user's edits to the roster.
 * The constructor does the whole layout: it stacks rows downwards while tracking the widest line,
 * then sizes the children and the view at the end. Once the view is attached, its control, if it
 * has one, sends its messages back to the view, and MessageReceived writes the new value to the
 * roster. The roster holds the settings; the view keeps only pointers to it and to the controls.
 */
#include "TranslatorSettingsView.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Font.h"
#include "MenuField.h"
#include "MenuItem.h"
#include "PopUpMenu.h"
#include "StringView.h"
#include "TextControl.h"
#include "TranslatorRoster.h"

namespace {

constexpr float kMargin = 10;
constexpr float kMinWidth = 240, kMinHeight = 120;

const char* const kQualityLabel = "Quality (1 to 100):";
const char* const kLevelLabel = "Compression level:";

// Only the two ends of the scale get a hint: 0 gives "0 (none, fastest)", while 5 gives plain "5".
std::string LevelLabel(int32 level) {
  std::string s = std::to_string(level);
  if (level == 0) s += " (none, fastest)";
  else if (level == 9) s += " (smallest file)";
  return s;
}

}  // namespace

TranslatorSettingsView::TranslatorSettingsView(BTranslatorRoster* roster, translator_id id)
    : BView(BRect(0, 0, kMinWidth - 1, kMinHeight - 1), "TranslatorSettings", B_FOLLOW_ALL_SIDES, B_WILL_DRAW),
      roster_(roster) {
  SetViewColor(216, 216, 216);
  // These defaults keep the strings valid if the lookup fills nothing in, since its status is not
  // checked.
  const char* name = "";
  const char* info = "";
  int32 version = 0;
  roster_->GetTranslatorInfo(id, &name, &info, &version);
  char versionText[40];
  // The version is packed as major times 100 plus minor, so 105 prints as "Version 1.05".
  std::snprintf(versionText, sizeof versionText, "Version %d.%02d", int(version / 100), int(version % 100));

  font_height fh;
  be_plain_font->GetHeight(&fh);
  const float line = std::ceil(fh.ascent + fh.descent + fh.leading) + 4;
  // The widest line decides the width, so nothing is cut off with the display's fonts.
  float widest = std::max({be_bold_font->StringWidth(name), be_plain_font->StringWidth(info),
                           be_plain_font->StringWidth(versionText)});
  float y = kMargin;
  // Returns the next row's rectangle and moves y past it with a gap of 4, so the order of calls is
  // the order on screen. With a height of 18 the first row spans 10 to 27 and the next starts at
  // 32.
  auto row = [&](float height) {
    BRect r(kMargin, y, kMargin + 100, y + height - 1);  // widened below
    y += height + 4;
    return r;
  };

  auto* title = new BStringView(row(line), "Name", name);
  title->SetFont(be_bold_font);
  AddChild(title);
  AddChild(new BStringView(row(line), "Info", info));
  AddChild(new BStringView(row(line), "Version", versionText));
  y += 8;

  if (id == kJpegTranslator) {
    quality_ = new BTextControl(row(line + 2), "Quality", kQualityLabel,
                                std::to_string(roster_->JpegQuality()).c_str(), new BMessage(kQualityChanged));
    // The extra 60 leaves room beside the label for the number.
    widest = std::max(widest, be_plain_font->StringWidth(kQualityLabel) + 60);
    AddChild(quality_);
  } else if (id == kPngTranslator) {
    auto* menu = new BPopUpMenu("CompressionMenu");
    for (int32 level = 0; level <= 9; ++level) {
      auto* message = new BMessage(kLevelChanged);
      // The level travels in the message, so the handler need not ask the menu which item was
      // chosen.
      message->AddInt32("level", level);
      auto* item = new BMenuItem(LevelLabel(level).c_str(), message);
      if (level == roster_->PngCompressionLevel()) item->SetMarked(true);
      menu->AddItem(item);
    }
    level_ = new BMenuField(row(line + 4), "CompressionLevel", kLevelLabel, menu);
    level_->SetDivider(std::ceil(be_plain_font->StringWidth(kLevelLabel)) + 7);
    // The level 0 label stands for all the items here; 7 matches the divider's gap and 40 is spare
    // room.
    widest = std::max(widest, be_plain_font->StringWidth(kLevelLabel) + 7 +
                                  be_plain_font->StringWidth(LevelLabel(0).c_str()) + 40);
    AddChild(level_);
  } else {
    AddChild(new BStringView(row(line), "NoSettings", "This format has no settings."));
  }

  const float width = std::max(kMinWidth, std::ceil(widest) + 2 * kMargin);
  // y already includes the gap after the last row, so 4 comes off before the bottom margin goes
  // on: y = 150 gives a height of 156.
  const float height = std::max(kMinHeight, std::ceil(y - 4 + kMargin));
  // Rows were created with a provisional width because the widest line is known only now.
  for (int32 i = 0; i < CountChildren(); ++i) {
    BView* child = ChildAt(i);
    child->ResizeTo(width - 2 * kMargin, child->Frame().Height());
  }
  // Rectangle edges are inclusive, so a width of 240 runs from 0 to 239.
  extent_ = BRect(0, 0, width - 1, height - 1);
  ResizeTo(extent_.Width(), extent_.Height());
}

// Targets are set here and not in the constructor because a view has no window to deliver messages
// through until it is attached.
void TranslatorSettingsView::AttachedToWindow() {
  if (quality_) quality_->SetTarget(this);
  if (level_) level_->Menu()->SetTargetForItems(this);
}

void TranslatorSettingsView::MessageReceived(BMessage* message) {
  switch (message->what) {
    case kQualityChanged: {
      const char* text = quality_->Text();
      char* end = nullptr;
      long value = std::strtol(text, &end, 10);
      // Text without a number keeps the setting; numbers out of range are clamped
      // (before narrowing, so a huge number cannot wrap into the range).
      if (end != text) roster_->SetJpegQuality(int32(std::clamp(value, 1L, 100L)));
      // The field is rewritten from the stored value, so "150" turns into 100 and "abc" goes back
      // to the previous quality.
      quality_->SetText(std::to_string(roster_->JpegQuality()).c_str());
      break;
    }
    case kLevelChanged: {
      int32 level;
      if (message->FindInt32("level", &level) == B_OK) roster_->SetPngCompressionLevel(level);
      break;
    }
    default: BView::MessageReceived(message);
  }
}

// The id is not checked here: one other than JPEG or PNG gets the "no settings" row. extent is
// optional.
status_t MakeTranslatorSettingsView(BTranslatorRoster* roster, translator_id id, BView** view, BRect* extent) {
  if (!roster || !view) return B_BAD_VALUE;
  auto* settings = new TranslatorSettingsView(roster, id);
  *view = settings;
  if (extent) *extent = settings->Extent();
  return B_OK;
}
