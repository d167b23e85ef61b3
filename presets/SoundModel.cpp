/*
 * Joins the kept texts, authors and sample name with the envelopes, bend range and oversampling
 * that live in the host. An edit goes through SetFieldText and then CommitField, which offers the
 * text to the host first and handles the rest itself. Documents and undo steps share one path,
 * Apply, which stores and installs everything before it commits fields. Compile results return
 * through CompileDone, possibly before the call that started them has ended. The history holds
 * whole sound documents as text, with undoAt_ marking the current one.
 */
#include "presets/SoundModel.h"

#include <utility>

#include "markup/MXDocument.h"
#include "markup/MXFragment.h"
#include "presets/FieldText.h"
#include "presets/PresetDocuments.h"
#include "presets/UserFiles.h"

std::vector<envelope_point> PlainPoints(const std::vector<EnvPoint>& points) {
  std::vector<envelope_point> plain;
  plain.reserve(points.size());
  for (const EnvPoint& p : points) plain.push_back({p.t, p.val, p.fku});
  return plain;
}

// The inverse of PlainPoints: keyUp goes back into fku, and the order of the points is kept.
std::vector<EnvPoint> EnvelopePoints(const std::vector<envelope_point>& points) {
  std::vector<EnvPoint> list;
  list.reserve(points.size());
  for (const envelope_point& p : points) {
    EnvPoint e;
    e.t = p.t, e.val = p.val, e.fku = p.keyUp;
    list.push_back(e);
  }
  return list;
}

SoundModel::SoundModel(SynthHost& host, SoundFront& front, std::string appDirectory, std::function<void()> wake)
    : host_(host), front_(front), appDirectory_(std::move(appDirectory)) {
  if (!wake) wake = [this] { host_.DeliverCompile(); };
  host_.SetCompileDone([this](const compile_result& result) { CompileDone(result); }, std::move(wake));
}

// Both callbacks may capture this, so the host has to let go of them before the model is gone.
SoundModel::~SoundModel() { host_.SetCompileDone(nullptr, nullptr); }

sound_state SoundModel::State() const {
  sound_state state = kept_;
  for (int32 e = 0; e < kEnvelopeCount; ++e) state.envelopes[e] = EnvelopePoints(host_.Envelope(e));
  // The sound's bend range is the host's: a loaded sound sets it, a saved one keeps it.
  state.bendRange = host_.BendRange();
  state.oversample = host_.Oversample();
  return state;
}

const BString& SoundModel::FieldText(preset_field field) const {
  // Static, so the reference returned for a field out of range stays valid after the call.
  static const BString kNone;
  return field >= 0 && field < kPresetFieldCount ? kept_.fields[field] : kNone;
}

void SoundModel::SetFieldText(preset_field field, const char* text) {
  if (field >= 0 && field < kPresetFieldCount) kept_.fields[field] = text ? text : "";
}

void SoundModel::CommitField(preset_field field) {
  if (field < 0 || field >= kPresetFieldCount) return;
  const char* text = kept_.fields[field].String();
  const field_outcome outcome = host_.SetField(field, text);
  // The sound's author gives way even when the controller number was rejected, since the typed
  // text stays in the kept state.
  if (outcome != kNotParameterField) {
    if (outcome == kControllerRejected) front_.Alert(kControllerAlert);
    kept_.soundAuthor = kDefaultAuthor;
    return;
  }
  switch (field) {
    case kSampleFrequencyField:
      host_.SetSampleFrequency(ParseRealFieldText(text));
      front_.ShowSampleSpiral();
      kept_.functionAuthor = kDefaultAuthor;
      break;
    case kExpressionField:
      // Compile takes a std::string, so the expression is copied before a result delivered at once
      // can replace the kept text that this pointer reads.
      Compile(text);
      // Whether or not it compiles, the terrain is no longer the sample's.
      front_.EnableField(kSampleFrequencyField, false);
      kept_.isSample = false;
      kept_.functionAuthor = kDefaultAuthor;
      break;
    default:
      front_.ApplyViewField(field, text);
      break;
  }
}

void SoundModel::Compile(const std::string& expression) { host_.InstallExpression(expression); }

// On failure the kept text stays as typed and no new function is shown. The expression field is
// enabled again on both paths.
void SoundModel::CompileDone(const compile_result& result) {
  front_.EnableField(kExpressionField, false);
  if (!result.ok) {
    for (const std::string& alert : result.alerts) front_.Alert(alert);
    front_.EnableField(kExpressionField, true);
    return;
  }
  kept_.fields[kExpressionField] = result.text.c_str();
  front_.ShowFieldText(kExpressionField, result.text.c_str());
  // A successful result can come without an installed function; then only the text is updated.
  if (result.installed) front_.ShowFunction(result.function);
  front_.EnableField(kExpressionField, true);
}

bool SoundModel::LoadSample(const std::string& path) {
  const sample_result load = host_.LoadSample(path);
  // Returning here leaves the kept sample name, the expression and the sample flag as they were.
  if (!load.loaded) {
    front_.Alert(path.empty() ? load.error : SampleProblem(path, load.error));
    return false;
  }
  kept_.sampleFile = (namer_ ? namer_(load.name) : load.name).c_str();
  front_.ShowFunction(load.function);
  kept_.isSample = true;
  kept_.fields[kExpressionField] = "";
  front_.ShowFieldText(kExpressionField, "");
  front_.EnableField(kSampleFrequencyField, true);
  // Committed last, once the host has the new sample, so the frequency text already in the field
  // shapes this sample's spiral.
  CommitField(kSampleFrequencyField);
  return true;
}

bool SoundModel::Apply(const MXFragment* root, bool sound) {
  // The document is read into a copy, and the untouched state is kept beside it to tell which
  // texts changed.
  const sound_state before = State();
  sound_state state = before;
  const document_reading r = sound ? ReadSound(state, root, appDirectory_) : ReadFunction(state, root, appDirectory_);
  // While this count is above 0 RecordStep returns at once, so a front end that records from one
  // of the calls below cannot store a half-applied sound.
  ++applying_;
  // Only the texts that changed are shown anew, so a field that keeps its text keeps
  // showing it where it did (a long expression from its start).
  for (int32 f = 0; f < kPresetFieldCount; ++f) {
    if (state.fields[f] == before.fields[f]) continue;
    kept_.fields[f] = state.fields[f];
    front_.ShowFieldText(preset_field(f), kept_.fields[f].String());
  }
  kept_.soundAuthor = state.soundAuthor;
  kept_.functionAuthor = state.functionAuthor;
  if (r.install == document_reading::kCompile) {
    Compile(r.function);
    front_.EnableField(kSampleFrequencyField, false);
    kept_.isSample = false;
  } else if (r.install == document_reading::kLoadSample) {
    LoadSample(finder_ ? finder_(r.function) : r.function);
  }
  for (int32 e = 0; e < kEnvelopeCount; ++e) {
    // An envelope the reading did not mark keeps the host's points and is not redrawn.
    if (!r.envelopes[e]) continue;
    host_.SetEnvelope(e, PlainPoints(state.envelopes[e]));
    front_.ShowEnvelope(e);
  }
  if (r.valid && sound) {
    host_.SetBendRange(state.bendRange);
    host_.SetOversample(state.oversample);
    // Shows the factor the host reports after the call, not the one read from the document.
    front_.ShowOversample(host_.Oversample());
  }
  for (const std::string& alert : r.alerts) front_.Alert(alert);
  --applying_;
  // A document's fields are all in place before any of them is committed. Each field
  // the document filled is committed as confirming it would be: the frequency too when
  // its sample did not load (an edit of the function, so its author goes).
  for (preset_field field : r.fields) CommitField(field);
  return r.valid;
}

bool SoundModel::ApplySound(const MXFragment* root) { return Apply(root, true); }

bool SoundModel::ApplyFunction(const MXFragment* root) { return Apply(root, false); }

std::string SoundModel::SoundText() const {
  MXDocument* document = ::ConstructDocumentTemplate(MXString("kvosound"));
  document->root = ::ConstructSoundElement(State());
  const std::string text = document->AssembleString(MXString("  ")).String();
  delete document;
  return text;
}

// True means the root was a kvosound element. Apply's own result is dropped, so a sound without a
// function element still returns true.
bool SoundModel::ApplySoundText(const std::string& text) {
  MXString markup(text.c_str());
  MXDocument document(markup);
  if (!document.root || document.root->Name() != "kvosound") return false;
  Apply(document.root, true);
  return true;
}

bool SoundModel::ChooseTuning(const std::string& scalaPath, const std::string& keymapPath, std::string* error) {
  std::string reason;
  // An empty Scala path drops the keyboard map as well. On failure tuningPath_ still names the
  // tuning in force.
  if (!host_.SetTuning(scalaPath, scalaPath.empty() ? std::string() : keymapPath, &reason)) {
    if (error) *error = reason;
    return false;
  }
  tuningPath_ = scalaPath;
  return true;
}

void SoundModel::RecordStep() {
  if (applying_ > 0) return;
  std::string state = SoundText();
  // Compared with the current entry, not the newest, so recording right after an undo keeps the
  // redo steps if the sound's text is unchanged.
  if (!history_.empty() && history_[undoAt_] == state) return;
  // A new change after an undo drops the steps that could have been redone.
  history_.resize(history_.empty() ? 0 : undoAt_ + 1);
  history_.push_back(std::move(state));
  // 129 entries allow 128 steps back; one more drops the oldest.
  if (history_.size() > kUndoDepth + 1) history_.erase(history_.begin());
  undoAt_ = history_.size() - 1;
}

// Steps back from the last recorded entry, so a change not yet passed to RecordStep is lost and
// cannot be redone.
bool SoundModel::Undo() {
  if (undoAt_ == 0 || history_.empty()) return false;
  --undoAt_;
  ApplySoundText(history_[undoAt_]);
  return true;
}

bool SoundModel::Redo() {
  // Adding 1 to the index avoids subtracting from an unsigned size.
  if (history_.empty() || undoAt_ + 1 >= history_.size()) return false;
  ++undoAt_;
  ApplySoundText(history_[undoAt_]);
  return true;
}

// Leaves exactly one entry, so Undo and Redo both return false until a different sound is
// recorded.
void SoundModel::ResetHistory() {
  history_.assign(1, SoundText());
  undoAt_ = 0;
}
