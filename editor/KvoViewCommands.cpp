// The editor's command handler: every field, button, panel reply and menu item of the
// sheet arrives here. Window thread only.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "Entry.h"
#include "FieldText.h"
#include "FilePanel.h"
#include "KvoView.h"
#include "KvoViewFields.h"
#include "Node.h"
#include "NodeInfo.h"
#include "Playing.h"
#include "PresetDocuments.h"
#include "R2RFView.h"
#include "StorageDefs.h"
#include "UserFiles.h"

namespace {

// 'MC_1'..'MC_9', 'MC10'..'MC16' -> 1..16; 'VOX1'..'VOX9', 'VO10'..'VO20' -> 1..20;
// 0 for any other code.
int32 ChannelNumber(uint32 what) {
  for (int32 n = 1; n <= 16; ++n) {
    char code[5];
    snprintf(code, sizeof code, n < 10 ? "MC_%d" : "MC%d", int(n));
    if (what == FourCC(code)) return n;
  }
  return 0;
}

int32 VoiceNumber(uint32 what) {
  for (int32 n = 1; n <= kMaxVoices; ++n) {
    char code[5];
    snprintf(code, sizeof code, n < 10 ? "VOX%d" : "VO%d", int(n));
    if (what == FourCC(code)) return n;
  }
  return 0;
}

// Each panel's reply carries the number of the panel that sent it, so a late reply of
// an earlier panel never destroys the current one.
constexpr const char* kPanelSerialField = "kvo:panel";
int32 panelSerial = 0;  // window thread only

struct file_command {
  uint32 button;
  uint32 reply;
  file_panel_mode mode;
  const char* kind;  // the folder of the user's files the panel opens on
};

constexpr file_command kFileCommands[] = {
    {FourCC("FUNS"), FourCC("FSMS"), B_SAVE_PANEL, "functions"},
    {FourCC("FUNL"), FourCC("FLMS"), B_OPEN_PANEL, "functions"},
    {FourCC("SNDS"), FourCC("SSMS"), B_SAVE_PANEL, "sounds"},
    {FourCC("SNDL"), FourCC("SLMS"), B_OPEN_PANEL, "sounds"},
    {FourCC("SAML"), FourCC("SMPL"), B_OPEN_PANEL, "samples"},
};

// The user's folder of that kind; the program's when there is no user's folder at all
// (neither XDG_DATA_HOME nor HOME set). The program makes the folders at start; one
// missing since makes a save fail with an alert naming it, rather than appear again.
std::string FolderOfKind(const std::string& programFolder, const char* kind) {
  const std::string folder = UserFolder(kind);
  return folder.empty() ? programFolder + "/" + kind : folder;
}

}  // namespace

void KvoView::MessageReceived(BMessage* message) {
  const uint32 what = message->what;
  const std::string appDir = AppDirectory();

  // The sheet's fields: coefficients, controller numbers, ratios, display and function.
  const preset_field field = FieldForCode(what);
  if (field != kNoField) {
    BTextControl* control = KvoViewField(*this, field);
    if (!control) return;  // a field the view was built without sends nothing
    const char* text = control->Text();
    const field_outcome outcome = ApplyParameterField(params, what, text);
    if (outcome != kNotParameterField) {
      if (outcome == kControllerRejected) ErrorAlert(kControllerAlert);
      soundAuthor = kDefaultAuthor;
      return;
    }
    float v = 0.0f;
    switch (field) {
      case kDisplayWidthField:
        if (functionView && ParseDisplayScaleText(text, &v)) functionView->SetScale(v);
        break;
      case kLinkFunctionXField:
        if (functionView && ParseLinkText(text, &v)) functionView->SetLinkFunctionX(v);
        break;
      case kLinkFunctionYField:
        if (functionView && ParseLinkText(text, &v)) functionView->SetLinkFunctionY(v);
        break;
      case kLinkScreenXField:
        if (functionView && ParseLinkText(text, &v)) functionView->SetLinkScreenX(v);
        break;
      case kLinkScreenYField:
        if (functionView && ParseLinkText(text, &v)) functionView->SetLinkScreenY(v);
        break;
      case kSampleFrequencyField:
        sampleLoader.SetSampleFrequency(ParseRealFieldText(text));
        if (functionView) {
          functionView->SetupBitmap();
          functionView->Invalidate();
        }
        functionAuthor = kDefaultAuthor;
        break;
      case kExpressionField:
        Compile(text);
        // Whether or not it compiled, the terrain is no longer the sample's.
        if (sampleFrequencyField && LockWindow()) {
          sampleFrequencyField->SetEnabled(false);
          UnlockWindow();
        }
        sampleFunction = 0;
        functionAuthor = kDefaultAuthor;
        break;
      default:
        break;
    }
    return;
  }

  // The file buttons: a new panel on the fixed folder; the earlier one is closed, so
  // there is only ever one panel that can answer.
  for (const file_command& c : kFileCommands) {
    if (what != c.button) continue;
    delete panel;
    BMessenger target(this);
    // The panel keeps the reply message it is given.
    BMessage* reply = new BMessage(c.reply);
    reply->AddInt32(kPanelSerialField, ++panelSerial);
    panel = new BFilePanel(c.mode, &target, nullptr, B_FILE_NODE, false, reply, nullptr, false, true);
    panel->SetPanelDirectory(FolderOfKind(appDir, c.kind).c_str());
    panel->Show();
    return;
  }

  // The panels' replies. The choice is read from the reply itself; the panel is
  // destroyed only when the reply is its own.
  auto dropPanel = [&]() {
    int32 serial = 0;
    if (panel && message->FindInt32(kPanelSerialField, &serial) == B_OK && serial == panelSerial) {
      delete panel;
      panel = nullptr;
    }
  };
  if (what == FourCC("FSMS") || what == FourCC("SSMS")) {
    const bool sound = what == FourCC("SSMS");
    BString name;
    message->FindString("name", &name);
    // Always the user's folder of the kind, whichever folder the panel showed; the
    // compiler's files in the program's functions/ are out of reach of every save.
    const std::string path = FolderOfKind(appDir, sound ? "sounds" : "functions") + "/" + name.String();
    MXDocument* document =
        ConstructDocumentTemplate(MXString(sound ? "kvosound" : (sampleFunction ? "kvosamplefunction" : "kvofunction")));
    document->root = sound ? ConstructSoundElement() : ConstructFunctionElement();
    // No save takes a name of the compiler's own files, wherever the folder is.
    if (!sound && IsCompilerFile(name.String())) {
      delete document;
      ErrorAlert((std::string(name.String()) + ": could not be saved (the name is one of the compiler's own files)").c_str());
      dropPanel();
      return;
    }
    errno = 0;
    const long status = name.Length() > 0 ? document->WriteFile(path.c_str(), MXString("  ")) : -1;
    const int error = name.Length() > 0 ? errno : EINVAL;
    delete document;
    if (status != 0) {
      ErrorAlert(SaveProblem(path, error).c_str());
      dropPanel();
      return;
    }
    BNode node(path.c_str());
    BNodeInfo info(&node);
    info.SetType(sound ? kSoundFileType : kFunctionFileType);
    dropPanel();
    return;
  }
  if (what == FourCC("FLMS") || what == FourCC("SLMS") || what == FourCC("SMPL")) {
    entry_ref ref;
    BPath path;
    if (message->FindRef("refs", &ref) == B_OK) {
      BEntry entry(&ref, false);
      entry.GetPath(&path);
    }
    if (path.InitCheck() == B_OK) {
      if (what == FourCC("SMPL"))
        LoadSample(path.Path());
      else if (what == FourCC("FLMS"))
        LoadFunctionFile(path.Path());
      else
        LoadSoundFile(path.Path());
    }
    dropPanel();
    if (what == FourCC("SMPL")) functionAuthor = kDefaultAuthor;
    return;
  }

  // The MIDI menus and the MIDI service's change notices.
  if (what == kPanicCode) {
    synth.Panic();
    RestoreChannelMark();
    return;
  }
  if (what == kKeyboardCode) {
    RestoreChannelMark();
    if (toggleKeyboard) toggleKeyboard();
    return;
  }
  if (what == kTuningDefaultCode) {
    ChooseTuning(std::string());
    return;
  }
  if (what > kTuningBase && what - kTuningBase < 0x10000) {
    const char* path = nullptr;
    if (message->FindString(kTuningPathField, &path) == B_OK && path) ChooseTuning(path);
    return;
  }
  if (what == kExportImageCode) {
    if (functionView) functionView->ShowSavePanel();
    return;
  }
  if (what == FourCC("MC_A")) {
    synth.SetChannel(-1);
    if (channelMenu) channelChoice_ = channelMenu->FindItem(what);
    return;
  }
  if (const int32 channel = ChannelNumber(what)) {
    synth.SetChannel(channel - 1);
    if (channelMenu) channelChoice_ = channelMenu->FindItem(what);
    return;
  }
  if (const int32 limit = VoiceNumber(what)) {
    synth.SetVoiceLimit(limit);
    return;
  }
  if (what == kMidiSourcesChangedCode) {
    SetupMidiMenu();
    return;
  }
  if (what == kMidiNoneCode) {
    ChooseMidiSource(std::string());
    return;
  }
  if (what > kMidiDeviceBase && what - kMidiDeviceBase < 0x10000) {
    const char* key = nullptr;
    if (message->FindString(kMidiSourceField, &key) == B_OK && key) ChooseMidiSource(key);
    return;
  }
  BView::MessageReceived(message);
}

void KvoView::RestoreChannelMark() {
  // The menu marked the command's item as if it were a channel: the mark goes back.
  if (!channelMenu) return;
  for (uint32 code : {kPanicCode, kKeyboardCode})
    if (BMenuItem* item = channelMenu->FindItem(code)) item->SetMarked(false);
  if (channelChoice_) channelChoice_->SetMarked(true);
}

bool KvoView::LoadProgram(int32 program) {
  const std::string path = SoundForProgram(AppDirectory(), program);
  if (path.empty()) {
    std::fprintf(stderr, "kvo: program %d has no sound (sounds/ holds %zu), ignored\n", int(program),
                 ProgramSounds(AppDirectory()).size());
    return false;
  }
  std::fprintf(stderr, "kvo: program %d: %s\n", int(program), path.c_str());
  return LoadSoundFile(path.c_str());
}

void KvoView::SetupTuningMenu() {
  if (!tuningMenu) return;
  while (BMenuItem* item = tuningMenu->RemoveItem(int32(0))) delete item;
  tuningMenu->AddItem(new BMenuItem(kDefaultTuningLabel, new BMessage(kTuningDefaultCode)));
  std::vector<std::string> scales = ShippedTunings(AppDirectory());
  // A scale given at start-up from elsewhere is listed too, so the menu shows it.
  if (!tuningPath_.empty() && std::find(scales.begin(), scales.end(), tuningPath_) == scales.end())
    scales.push_back(tuningPath_);
  uint32 n = 0;
  for (const std::string& path : scales) {
    BMessage* message = new BMessage(kTuningBase + ++n);
    message->AddString(kTuningPathField, path.c_str());
    std::string label = path.substr(path.find_last_of('/') + 1);
    if (label.size() > 4) label.resize(label.size() - 4);  // without ".scl"
    tuningMenu->AddItem(new BMenuItem(label.c_str(), message));
  }
  tuningMenu->SetTargetForItems(this);
  MarkTuning();
}

void KvoView::MarkTuning() {
  if (!tuningMenu) return;
  for (int32 i = 0; i < tuningMenu->CountItems(); ++i) {
    BMenuItem* item = tuningMenu->ItemAt(i);
    const char* path = nullptr;
    const bool isDefault = item->Message() && item->Message()->what == kTuningDefaultCode;
    const bool isPath = item->Message() && item->Message()->FindString(kTuningPathField, &path) == B_OK && path &&
                        tuningPath_ == path;
    item->SetMarked(tuningPath_.empty() ? isDefault : isPath);
  }
}

void KvoView::SetTuningShown(const std::string& path) {
  tuningPath_ = path;
  SetupTuningMenu();
}

bool KvoView::ChooseTuning(const std::string& path) {
  if (path.empty()) {
    synth.SetTuning(nullptr);
    tuningPath_.clear();
    MarkTuning();
    return true;
  }
  tuning_table table;
  std::string error;
  if (!LoadTuningFiles(path, keymapPath_, &table, &error)) {
    // The menu marked the item chosen: the mark goes back to the tuning in force.
    MarkTuning();
    ErrorAlert(("The tuning could not be used: " + error).c_str());
    return false;
  }
  synth.SetTuning(&table);
  tuningPath_ = path;
  MarkTuning();
  return true;
}
