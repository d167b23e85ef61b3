// The editor view's function and sound documents: the shared document algorithms
// (PresetDocuments.h) run against the view's fields and envelope editors. Window
// thread only.
#include <filesystem>
#include <string>

#include "EnvView.h"
#include "KvoView.h"
#include "KvoViewFields.h"
#include "MXDocument.h"
#include "PresetDocuments.h"
#include "UserFiles.h"

// Maps a field number to the view's control. Group fields run five to a group in the order of the
// table below, so field 13 gives 13 / 5 = 2 and 13 % 5 = 3, which is axFields[3]. Reordering the
// table without renumbering preset_field would put texts into the wrong controls.
BTextControl* KvoViewField(const KvoView& view, preset_field field) {
  if (field >= 0 && field < kGroupFieldCount) {
    BTextControl* const* groups[kGroupCount] = {view.dcxdtFields, view.dcydtFields, view.axFields,
                                                view.ayFields,    view.cx0Fields,   view.cy0Fields};
    return groups[field / 5][field % 5];
  }
  // The fields outside the groups have a member apiece. Negative and unknown numbers end in the
  // default case, so callers must check for null.
  switch (field) {
    case kFxField: return view.fxField;
    case kFyField: return view.fyField;
    case kExpressionField: return view.expressionField;
    case kDisplayWidthField: return view.displayWidthField;
    case kLinkFunctionXField: return view.linkFunctionXField;
    case kLinkFunctionYField: return view.linkFunctionYField;
    case kLinkScreenXField: return view.linkScreenXField;
    case kLinkScreenYField: return view.linkScreenYField;
    case kSampleFrequencyField: return view.sampleFrequencyField;
    default: return nullptr;
  }
}

namespace {

// The view as the documents see it. Fields that were never built (a construction that
// ended early) read as empty and take no text.
class KvoViewPresetTarget : public PresetTarget {
 public:
  // Holds a reference and no state of its own, so a target is cheap to build on the stack for one
  // call and must not outlive the view.
  explicit KvoViewPresetTarget(KvoView& view) : view_(view) {}

  BTextControl* Field(preset_field field) const { return KvoViewField(view_, field); }
  EnvView* View(int32 index) const {
    // The order matches the first four groups of KvoViewField, so index g is the envelope of group
    // g. The cx0 and cy0 groups have none.
    EnvView* views[kEnvelopeCount] = {view_.dcxEnvView, view_.dcyEnvView, view_.axEnvView, view_.ayEnvView};
    return index >= 0 && index < kEnvelopeCount ? views[index] : nullptr;
  }

  BString FieldText(preset_field field) const override {
    BTextControl* f = Field(field);
    return f ? BString(f->Text()) : BString();
  }
  void SetFieldText(preset_field field, const char* text) override {
    if (BTextControl* f = Field(field)) f->SetText(text);
  }
  void InvokeField(preset_field field) override {
    // Sends the field's message, which SetFieldText leaves to this separate step; a document's
    // texts can thus be in place before their messages are handled.
    if (BTextControl* f = Field(field)) f->Invoke();
  }
  EnvData* Envelope(int32 index) override { return View(index); }
  // Goes through the view's own InterpretEnvdataElement and not the shared function, so that the
  // editor is also redrawn. A view that was never built counts as success.
  long InterpretEnvdata(int32 index, MXFragment* envdata) override {
    EnvView* v = View(index);
    return v ? view_.InterpretEnvdataElement(v, envdata) : 0;
  }
  void Compile(const char* expression) override { view_.Compile(expression); }
  // A document's leaf sample name arrives as the program's samples/ and the leaf; the
  // user's samples/ holds the copy the user may have changed, so it is looked in first.
  void LoadSample(const char* path) override {
    // A std::string cannot be built from a null pointer, so null is compared as an empty text; the
    // call at the end still passes the original pointer on.
    const std::string given = path ? path : "";
    const std::string programSamples = view_.AppDirectory() + "/samples/";
    // Matches a path directly inside the program's samples/. With the application folder /opt/kvo,
    // /opt/kvo/samples/a.wav qualifies and is looked up as a.wav, while
    // /opt/kvo/samples/drums/a.wav has a further slash and is loaded as given, like a path outside
    // that folder.
    if (given.compare(0, programSamples.size(), programSamples) == 0 &&
        given.find('/', programSamples.size()) == std::string::npos) {
      const std::string found = FindSample(given.substr(programSamples.size()), view_.AppDirectory(), UserFolder());
      view_.LoadSample(found.c_str());
      return;
    }
    view_.LoadSample(path);
  }
  void SetSampleFrequencyEnabled(bool enabled) override {
    // The field is tested before the lock is tried, so this early return never leaves the window
    // locked. Past this line the lock is held and must be given back.
    if (!view_.sampleFrequencyField || !view_.LockWindow()) return;
    view_.sampleFrequencyField->SetEnabled(enabled);
    view_.UnlockWindow();
  }
  BString SoundAuthor() const override { return view_.soundAuthor; }
  void SetSoundAuthor(const char* author) override { view_.soundAuthor = author; }
  BString FunctionAuthor() const override { return view_.functionAuthor; }
  void SetFunctionAuthor(const char* author) override { view_.functionAuthor = author; }
  BString SampleFile() const override { return view_.sampleFile; }
  bool IsSampleFunction() const override { return view_.sampleFunction != 0; }
  // The view keeps this flag as a number; writing 1 or 0 fits the test against zero in
  // IsSampleFunction.
  void SetSampleFunction(bool isSample) override { view_.sampleFunction = isSample ? 1 : 0; }
  std::string ApplicationDirectory() const override { return view_.AppDirectory(); }
  // The sound's bend range is the synth's: a loaded sound sets it, a saved one keeps it.
  float BendRange() const override { return view_.synth.BendRange(); }
  void SetBendRange(float semitones) override { view_.synth.SetBendRange(semitones); }
  void ShowErrorAlert(const char* text) override { view_.ErrorAlert(text); }

 private:
  KvoView& view_;
};

}  // namespace

// The leading :: selects the free function. Without it the member, which takes the same argument,
// would call itself without end.
MXDocument* KvoView::ConstructDocumentTemplate(MXString rootName) { return ::ConstructDocumentTemplate(rootName); }

MXFragment* KvoView::ConstructFunctionElement() {
  // The target lives for this call alone and reads the fields as they stand now.
  KvoViewPresetTarget target(*this);
  return ::ConstructFunctionElement(target);
}

long KvoView::InterpretFunction(MXFragment* function) {
  KvoViewPresetTarget target(*this);
  return ::InterpretFunction(target, function);
}

MXFragment* KvoView::ConstructSoundElement() {
  KvoViewPresetTarget target(*this);
  return ::ConstructSoundElement(target);
}

MXFragment* KvoView::ConstructEnvdataElement(EnvView* envelope) {
  // A missing editor still yields an element, empty of points, so the caller can add the result
  // without a null check. ReadEnvdataElement treats such an envdata as no change.
  if (!envelope) return new MXFragment(MXFragment::kElement, MXString("envdata"));
  return ::ConstructEnvdataElement(*envelope);
}

void KvoView::InterpretSound(MXFragment* sound) {
  KvoViewPresetTarget target(*this);
  ::InterpretSound(target, sound);
}

long KvoView::InterpretEnvdataElement(EnvView* envelope, MXFragment* envdata) {
  if (!envelope) return 0;
  ::InterpretEnvdataElement(*envelope, envdata);
  // The shared function changes the points but knows nothing of drawing, so the editor is marked
  // for redrawing here, even when the document held no points.
  envelope->Invalidate();
  return 0;
}

void KvoView::LoadDefaultSound() {
  // A default the user saved wins over the shipped one.
  std::string path = UserFolder("sounds") + "/default.xml";
  // With an error code, a missing or unreadable file makes the test false instead of throwing.
  std::error_code ec;
  // An empty user folder is ruled out first, so the path built from it is not consulted; the
  // shipped document is then used.
  if (UserFolder().empty() || !std::filesystem::is_regular_file(path, ec)) path = AppDirectory() + "/sounds/default.xml";
  MXDocument document(path.c_str());
  InterpretSound(document.root);
}

bool KvoView::LoadSoundFile(const char* path) {
  // DocumentProblem runs before the parser sees the file. An empty answer means no objection;
  // other text is the reason, shown to the user as it is, and the current sound stays.
  const std::string problem = DocumentProblem(path ? path : "", "sound");
  if (!problem.empty()) {
    ErrorAlert(problem.c_str());
    return false;
  }
  MXDocument document(path);
  InterpretSound(document.root);
  // True says that the file passed the check and was handed on, not that the document held a
  // usable function.
  return true;
}

// Works like LoadSoundFile, but the root goes to InterpretFunction, whose status is dropped, so
// the result again speaks for the file check alone.
bool KvoView::LoadFunctionFile(const char* path) {
  const std::string problem = DocumentProblem(path ? path : "", "function");
  if (!problem.empty()) {
    ErrorAlert(problem.c_str());
    return false;
  }
  MXDocument document(path);
  InterpretFunction(document.root);
  return true;
}
