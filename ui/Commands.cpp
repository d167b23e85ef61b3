// The sheet's command table: every button, menu item and shortcut of the sheet arrives
// in Dispatch, and every committed field in FieldCommitted. Window thread only.
#include "ui/Commands.h"

#include <FL/Fl_Input.H>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <string>
#include <filesystem>

#include "markup/MXDocument.h"
#include "presets/FieldText.h"
#include "presets/PresetDocuments.h"
#include "presets/UserFiles.h"
#include "engine/voice.h"
#include "ui/Alert.h"
#include "ui/ExportPanel.h"
#include "ui/FilePanel.h"
#include "ui/KvoView.h"
#include "ui/R2RFView.h"
#include "ui/SheetParts.h"

namespace {

// The user's folder of a kind, where the panels open and the saves write; the
// program's folder of the kind when there is no user's folder at all.
std::string FolderOfKind(const char* kind) {
  const std::string user = UserFolder(kind);
  return user.empty() ? ProgramFolder() + "/" + kind : user;
}

}  // namespace

void KvoView::FieldCommitted(preset_field field) {
  RunFieldCommand(field);
  RecordStep();
}

namespace {

// The alert of a number typed with a decimal comma, which reads only up to the comma
// (numbers are the same in every locale): empty when text has none.
std::string DecimalCommaProblem(const std::string& text) {
  const size_t comma = text.find(',');
  if (comma == std::string::npos || comma == 0 || !std::isdigit(static_cast<unsigned char>(text[comma - 1]))) return "";
  std::string pointed = text;
  for (char& c : pointed)
    if (c == ',') c = '.';
  char read[32];
  const auto end = std::to_chars(read, read + sizeof read, ParseRealFieldText(text.c_str())).ptr;
  return "\"" + text + "\" is read as " + std::string(read, end) + ": numbers take a decimal point, as in " + pointed +
         ".";
}

}  // namespace

void KvoView::RunFieldCommand(preset_field field) {
  Fl_Input* input = Field(field);
  if (!input) return;
  const std::string text = input->value();
  if (field != kExpressionField)
    if (const std::string problem = DecimalCommaProblem(text); !problem.empty()) ErrorAlert(problem);
  if (field == kExpressionField) expressionShown_ = text;  // what the compile was asked for
  const bool wasSample = model_->IsSampleFunction();
  model_->SetFieldText(field, text.c_str());
  model_->CommitField(field);
  // The sample's name beside its frequency goes with the sample.
  if (wasSample != model_->IsSampleFunction()) redraw();
}

void KvoView::RunFileCommand(Command code) {
  struct file_command {
    Command code;
    panel_mode mode;
    const char* kind;
    const char* title;
  };
  static constexpr file_command kFileCommands[] = {
      {Command::SaveFunction, panel_mode::save, "functions", "Save f(x,y)"},
      {Command::LoadFunction, panel_mode::open, "functions", "Load f(x,y)"},
      {Command::SaveSound, panel_mode::save, "sounds", "Save Sound"},
      {Command::LoadSound, panel_mode::open, "sounds", "Load Sound"},
      {Command::LoadSample, panel_mode::open, "samples", "Load Sample"},
  };
  const file_command* c = nullptr;
  for (const file_command& k : kFileCommands)
    if (k.code == code) c = &k;
  if (!c) return;
  panel_request request;
  request.mode = c->mode;
  request.title = c->title;
  request.folder = FolderOfKind(c->kind);
  if (c->mode == panel_mode::save) request.extension = ".xml";
  const std::string chosen = RunFilePanel(request);
  if (chosen.empty()) return;
  if (c->mode == panel_mode::save) {
    // Always the user's folder of the kind, whichever folder the panel showed: the
    // compiler's files in the program's functions/ are out of reach of every save.
    const std::string leaf = std::filesystem::path(chosen).filename().string();
    const std::string path = request.folder + "/" + leaf;
    if (code == Command::SaveSound)
      SaveSoundFile(path);
    else
      SaveFunctionFile(path);
    return;
  }
  if (code == Command::LoadSample) {
    if (LoadSample(chosen)) RecordStep();
    functionAuthor = kDefaultAuthor;
  } else if (code == Command::LoadFunction) {
    LoadFunctionFile(chosen);
  } else {
    LoadSoundFile(chosen);
  }
}

void Dispatch(KvoView& view, const command& c) {
  SynthHost& host = view.host();
  switch (c.code) {
    case Command::SaveFunction:
    case Command::LoadFunction:
    case Command::SaveSound:
    case Command::LoadSound:
    case Command::LoadSample:
      view.RunFileCommand(c.code);
      return;
    case Command::AllChannels:
      host.SetChannel(-1);
      view.channel_ = -1;
      if (view.playerChanged) view.playerChanged();
      return;
    case Command::Channel:
      if (c.number < 1 || c.number > 16) return;
      host.SetChannel(c.number - 1);
      view.channel_ = c.number - 1;
      if (view.playerChanged) view.playerChanged();
      return;
    case Command::Voices:
      if (c.number < 1 || c.number > kMaxVoices) return;
      host.SetVoiceLimit(c.number);
      view.voiceLimit_ = c.number;
      view.ShowPlayerChoices(view.voiceLimit_, view.channel_);
      if (view.playerChanged) view.playerChanged();
      return;
    case Command::Panic:
      host.Panic();
      return;
    case Command::Keyboard:
      if (view.toggleKeyboard) view.toggleKeyboard();
      return;
    case Command::MidiSourcesChanged:
      view.SetupMidiMenu();
      return;
    case Command::MidiNone:
    case Command::MidiSource:
      if (view.ChooseMidiSource(c.code == Command::MidiNone ? std::string() : c.text) && view.playerChanged)
        view.playerChanged();
      return;
    case Command::TuningDefault:
    case Command::Tuning:
      if (view.ChooseTuning(c.code == Command::TuningDefault ? std::string() : c.text) && view.playerChanged)
        view.playerChanged();
      return;
    case Command::Quality:
      view.ChooseQuality(c.number);
      return;
    case Command::Export: {
      R2RFView* fv = view.FunctionView();
      if (!fv) return;
      if (!view.exportPanel_)
        view.exportPanel_ = std::make_unique<ExportPanel>(ExportPanel::ViewImage(*fv), FolderOfKind("images"));
      view.exportPanel_->Show();
      return;
    }
    case Command::Undo:
      view.Undo();
      return;
    case Command::Redo:
      view.Redo();
      return;
    default:
      return;
  }
}
