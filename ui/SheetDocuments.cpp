// The sheet's side of its sound model: the texts typed into its fields, what the model
// shows on it, the document files it loads and saves (their alerts and file types)
// and the sample load. Window thread only.
#include <FL/Fl_Input.H>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "engine/EnvData.h"
#include "markup/MXDocument.h"
#include "markup/MXFragment.h"
#include "presets/Playing.h"
#include "presets/FieldText.h"
#include "presets/PresetDocuments.h"
#include "presets/UserFiles.h"
#include "sys/FileType.h"
#include "ui/Alert.h"
#include "ui/EnvView.h"
#include "ui/KvoView.h"
#include "ui/R2RFView.h"
#include "ui/SheetParts.h"

// --- the sheet's state

BString KvoView::FieldText(preset_field field) const {
  const Fl_Input* f = Field(field);
  return f ? BString(f->value()) : BString();
}

void KvoView::SetFieldText(preset_field field, const char* text) {
  if (auto* f = dynamic_cast<SheetField*>(Field(field))) f->SetText(text);
}

void KvoView::SyncTexts() {
  for (int32 f = 0; f < kPresetFieldCount; ++f)
    if (const Fl_Input* input = Field(preset_field(f))) model_->SetFieldText(preset_field(f), input->value());
}

sound_state KvoView::State() {
  SyncTexts();
  return model_->State();
}

std::string KvoView::DocumentSample(const std::string& path) const {
  // A document's leaf sample name arrives as the program's samples/ and the leaf; the
  // user's samples/ holds the copy the user may have changed, so it is looked in first.
  const std::string programSamples = appDirectory_ + "/samples/";
  if (path.compare(0, programSamples.size(), programSamples) == 0 &&
      path.find('/', programSamples.size()) == std::string::npos)
    return FindSample(path.substr(programSamples.size()), ProgramFolder(), UserFolder());
  return path;
}

bool KvoView::LoadSample(const std::string& path) {
  SyncTexts();
  const bool loaded = model_->LoadSample(path);
  if (loaded) redraw();  // the sample's name beside its frequency
  return loaded;
}

void KvoView::EnvelopeEdited(int index) {
  const EnvData* own = ownEnvelopes_[index].get();
  if (!own) return;  // the host's own envelope: the edit is in it already
  host_.SetEnvelope(index, PlainPoints(EnvelopePoints(*own)));
}

// --- what the model shows

void KvoView::ShowFieldText(preset_field field, const char* text) {
  if (field == kExpressionField) {
    // A compile's result never rewrites what the player typed after sending it: the
    // field keeps their text, caret and all, and Enter compiles it next.
    const Fl_Input* f = Field(field);
    if (compileLanding_ && f && expressionShown_ != f->value()) return;
    expressionShown_ = text ? text : "";
  }
  SetFieldText(field, text);
}

void KvoView::EnableField(preset_field field, bool enabled) {
  // The expression field stays open while a compile's result lands: disabling it would
  // take the keys from a player typing on.
  if (field == kExpressionField) {
    compileLanding_ = !enabled;
    return;
  }
  if (auto* f = dynamic_cast<SheetField*>(Field(field))) f->SetEnabled(enabled);
}

void KvoView::ShowEnvelope(int32_t index) {
  if (index < 0 || index >= kEnvelopeCount) return;
  if (ownEnvelopes_[index]) SetEnvelopePoints(*ownEnvelopes_[index], EnvelopePoints(host_.Envelope(index)));
  if (EnvView* view = EnvelopeView(index)) view->redraw();
}

void KvoView::ShowFunction(plane_function function) {
  if (functionView_) functionView_->SetFunction(function);
}

void KvoView::ShowSampleSpiral() {
  if (!functionView_) return;
  functionView_->SetupBitmap();
  functionView_->redraw();
}

void KvoView::ApplyViewField(preset_field field, const char* text) {
  float v = 0.0f;
  R2RFView* view = functionView_;
  if (!view) return;
  switch (field) {
    case kDisplayWidthField:
      if (ParseDisplayScaleText(text, &v)) view->SetScale(v);
      break;
    case kLinkFunctionXField:
      if (ParseLinkText(text, &v)) view->SetLinkFunctionX(v);
      break;
    case kLinkFunctionYField:
      if (ParseLinkText(text, &v)) view->SetLinkFunctionY(v);
      break;
    case kLinkScreenXField:
      if (ParseLinkText(text, &v)) view->SetLinkScreenX(v);
      break;
    case kLinkScreenYField:
      if (ParseLinkText(text, &v)) view->SetLinkScreenY(v);
      break;
    default:
      break;
  }
}

void KvoView::Alert(const std::string& text) { ErrorAlert(text); }

// --- documents

std::string KvoView::SoundText() {
  SyncTexts();
  return model_->SoundText();
}

bool KvoView::ApplySoundText(const std::string& text) {
  SyncTexts();
  return model_->ApplySoundText(text);
}

bool KvoView::LoadSoundFile(const std::string& path) {
  const std::string problem = DocumentProblem(path, "sound");
  if (!problem.empty()) {
    ErrorAlert(problem);
    return false;
  }
  MXDocument document(path.c_str());
  SyncTexts();
  model_->ApplySound(document.root);
  RecordStep();
  soundPath_ = path;
  savedText_ = model_->SoundText();
  return true;
}

bool KvoView::LoadFunctionFile(const std::string& path) {
  const std::string problem = DocumentProblem(path, "function");
  if (!problem.empty()) {
    ErrorAlert(problem);
    return false;
  }
  MXDocument document(path.c_str());
  SyncTexts();
  model_->ApplyFunction(document.root);
  RecordStep();
  return true;
}

void KvoView::LoadDefaultSound() {
  // A default the user saved wins over the shipped one.
  std::string path = UserFolder().empty() ? std::string() : UserFolder("sounds") + "/default.xml";
  std::error_code ec;
  if (path.empty() || !std::filesystem::is_regular_file(path, ec)) path = appDirectory_ + "/sounds/default.xml";
  MXDocument document(path.c_str());
  // A missing or unreadable default is a document without a root: applying it says
  // "This is not a valid function." and leaves the built-in defaults.
  SyncTexts();
  model_->ApplySound(document.root);
  // The sound the sheet starts with is where undo stops.
  soundPath_ = path;
  StartHistory();
}

void KvoView::StartHistory() {
  model_->ResetHistory();
  savedText_ = model_->SoundText();
}

bool KvoView::LoadProgram(int program) {
  // The user's sounds, as --no-gui and kvo-render number them.
  const std::string folder = ProgramSoundsFolder(appDirectory_, UserFolder());
  const std::string path = SoundForProgram(folder, program);
  if (path.empty()) {
    std::fprintf(stderr, "kvo: program %d has no sound (sounds/ holds %zu), ignored\n", program,
                 ProgramSounds(folder).size());
    return false;
  }
  std::fprintf(stderr, "kvo: program %d: %s\n", program, path.c_str());
  return LoadSoundFile(path);
}

namespace {

// Writes document to path and gives it its file type; an alert names the file and the
// reason when it fails.
bool WriteDocument(MXDocument* document, const std::string& path, const char* type) {
  errno = 0;
  const long status = document->WriteFile(path.c_str(), MXString("  "));
  const int error = errno;
  if (status != 0) {
    ErrorAlert(SaveProblem(path, error));
    return false;
  }
  std::string typeError;
  // A folder whose file system keeps no types still holds the document.
  if (!SetFileType(path, type, &typeError)) std::fprintf(stderr, "kvo: %s\n", typeError.c_str());
  return true;
}

}  // namespace

void KvoView::MarkSaved(const std::string& path) {
  soundPath_ = path;
  savedText_ = model_->SoundText();
}

bool KvoView::SaveSoundFile(const std::string& path) {
  MXDocument* document = ::ConstructDocumentTemplate(MXString("kvosound"));
  document->root = ::ConstructSoundElement(State());
  const bool written = WriteDocument(document, path, kSoundFileType);
  delete document;
  if (written) {
    // What was written is the state the title calls saved.
    RecordStep();
    soundPath_ = path;
    savedText_ = model_->SoundText();
  }
  return written;
}

bool KvoView::SaveFunctionFile(const std::string& path) {
  const std::string leaf = std::filesystem::path(path).filename().string();
  // No save takes a name of the compiler's own files, wherever the folder is.
  if (IsCompilerFile(leaf)) {
    ErrorAlert(leaf + ": could not be saved (the name is one of the compiler's own files)");
    return false;
  }
  MXDocument* document = ::ConstructDocumentTemplate(MXString(sampleFunction ? "kvosamplefunction" : "kvofunction"));
  document->root = ::ConstructFunctionElement(State());
  const bool written = WriteDocument(document, path, kFunctionFileType);
  delete document;
  return written;
}
