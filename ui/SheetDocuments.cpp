// The sheet's function and sound documents: its fields and the host's envelopes
// gathered into a sound_state, written and read by the shared document code
// (presets/PresetDocuments.h); the saves, the loads and the sample load. Window thread
// only.
#include <FL/Fl_Input.H>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "engine/EnvData.h"
#include "markup/MXDocument.h"
#include "markup/MXFragment.h"
#include "presets/Playing.h"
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

void KvoView::SetSampleFrequencyEnabled(bool enabled) {
  if (auto* f = dynamic_cast<SheetField*>(Field(kSampleFrequencyField))) f->SetEnabled(enabled);
}

sound_state KvoView::State() const {
  sound_state state;
  for (int32 f = 0; f < kPresetFieldCount; ++f) state.fields[f] = FieldText(preset_field(f));
  for (int32 e = 0; e < kEnvelopeCount; ++e) {
    state.envelopes[e].clear();
    for (const envelope_point& p : host_.Envelope(e)) {
      EnvPoint point;
      point.t = p.t, point.val = p.val, point.fku = p.keyUp;
      state.envelopes[e].push_back(point);
    }
  }
  state.soundAuthor = soundAuthor.c_str();
  state.functionAuthor = functionAuthor.c_str();
  state.sampleFile = sampleFile.c_str();
  state.isSample = sampleFunction;
  // The sound's bend range is the host's: a loaded sound sets it, a saved one keeps it.
  state.bendRange = host_.BendRange();
  return state;
}

void KvoView::LoadDocumentSample(const std::string& path) {
  // A document's leaf sample name arrives as the program's samples/ and the leaf; the
  // user's samples/ holds the copy the user may have changed, so it is looked in first.
  const std::string programSamples = appDirectory_ + "/samples/";
  if (path.compare(0, programSamples.size(), programSamples) == 0 &&
      path.find('/', programSamples.size()) == std::string::npos) {
    LoadSample(FindSample(path.substr(programSamples.size()), ProgramFolder(), UserFolder()));
    return;
  }
  LoadSample(path);
}

bool KvoView::LoadSample(const std::string& path) {
  const sample_result load = host_.LoadSample(path);
  if (!load.loaded) {
    ShowAlert("Error", path.empty() ? load.error : SampleProblem(path, load.error), {"Ok"}, alert_kind::stop);
    return false;
  }
  sampleFile = SampleDocumentName(load.name, ProgramFolder(), UserFolder());
  if (functionView_) functionView_->SetFunction(load.function);
  sampleFunction = true;
  SetFieldText(kExpressionField, "");
  SetSampleFrequencyEnabled(true);
  RunFieldCommand(kSampleFrequencyField);
  return true;
}

void KvoView::EnvelopeEdited(int index) {
  const EnvData* own = ownEnvelopes_[index].get();
  if (!own) return;  // the host's own envelope: the edit is in it already
  std::vector<envelope_point> points;
  for (const EnvPoint& p : EnvelopePoints(*own)) points.push_back({p.t, p.val, p.fku});
  host_.SetEnvelope(index, points);
}

// --- documents

void KvoView::ApplyDocument(const MXFragment* root, bool sound) {
  const sound_state before = State();
  sound_state state = before;
  const document_reading r = sound ? ReadSound(state, root, appDirectory_) : ReadFunction(state, root, appDirectory_);
  ++applying_;
  // Only the texts that changed are set, so a field that keeps its text keeps showing
  // it where it did (a long expression from its start).
  for (int32 f = 0; f < kPresetFieldCount; ++f)
    if (state.fields[f] != before.fields[f]) SetFieldText(preset_field(f), state.fields[f].String());
  soundAuthor = state.soundAuthor.Std();
  functionAuthor = state.functionAuthor.Std();
  if (r.install == document_reading::kCompile) {
    Compile(r.function.c_str());
    SetSampleFrequencyEnabled(false);
    sampleFunction = false;
  } else if (r.install == document_reading::kLoadSample) {
    LoadDocumentSample(r.function);
  }
  for (int32 e = 0; e < kEnvelopeCount; ++e) {
    if (!r.envelopes[e]) continue;
    std::vector<envelope_point> points;
    for (const EnvPoint& p : state.envelopes[e]) points.push_back({p.t, p.val, p.fku});
    host_.SetEnvelope(e, points);
    if (ownEnvelopes_[e]) SetEnvelopePoints(*ownEnvelopes_[e], state.envelopes[e]);
    if (EnvView* view = EnvelopeView(e)) view->redraw();
  }
  if (r.valid && sound) host_.SetBendRange(state.bendRange);
  for (const std::string& alert : r.alerts) ErrorAlert(alert);
  --applying_;
  // A document's fields are all in place before any of their commands runs. Each field
  // the document filled sends its message, as confirming it would: the frequency too
  // when its sample did not load (an edit of the function, so its author goes).
  for (preset_field field : r.fields) RunFieldCommand(field);
}

std::string KvoView::SoundText() {
  MXDocument* document = ::ConstructDocumentTemplate(MXString("kvosound"));
  document->root = ::ConstructSoundElement(State());
  const std::string text = document->AssembleString(MXString("  ")).String();
  delete document;
  return text;
}

bool KvoView::ApplySoundText(const std::string& text) {
  MXString markup(text.c_str());
  MXDocument document(markup);
  if (!document.root || document.root->Name() != "kvosound") return false;
  ApplyDocument(document.root, true);
  return true;
}

bool KvoView::LoadSoundFile(const std::string& path) {
  const std::string problem = DocumentProblem(path, "sound");
  if (!problem.empty()) {
    ErrorAlert(problem);
    return false;
  }
  MXDocument document(path.c_str());
  ApplyDocument(document.root, true);
  RecordStep();
  return true;
}

bool KvoView::LoadFunctionFile(const std::string& path) {
  const std::string problem = DocumentProblem(path, "function");
  if (!problem.empty()) {
    ErrorAlert(problem);
    return false;
  }
  MXDocument document(path.c_str());
  ApplyDocument(document.root, false);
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
  ApplyDocument(document.root, true);
  // The sound the sheet starts with is where undo stops.
  history_.assign(1, SoundText());
  undoAt_ = 0;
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

bool KvoView::SaveSoundFile(const std::string& path) {
  MXDocument* document = ::ConstructDocumentTemplate(MXString("kvosound"));
  document->root = ::ConstructSoundElement(State());
  const bool written = WriteDocument(document, path, kSoundFileType);
  delete document;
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
