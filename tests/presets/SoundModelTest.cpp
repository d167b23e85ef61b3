// The sound model over a host that writes down what it is asked, shown on a front end
// that writes down what it is told: the order in which a document reaches the host,
// compile results that come back later (or lose to a sample), samples, and undo.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "markup/MXDocument.h"
#include "presets/PresetDocuments.h"
#include "presets/SoundModel.h"
#include "presets/UserFiles.h"

namespace {

// Keeps what a synth would and logs every request; compiles wait for Finish.
class RecordingHost : public SynthHost {
 public:
  // LoggingFront writes into this same vector, so requests to the host and calls to the front end
  // can be compared as one sequence.
  std::vector<std::string> log;
  std::vector<envelope_point> envelopes[kEnvelopeCount];
  float bendRange = kDefaultBendRange;
  std::vector<std::string> requests;  // expressions not yet finished
  bool sampleLoads = true;

  // Fields past fx and fy return before the log line, so committing one leaves no "field" entry
  // here. The last of each group's five fields refuses the text "200", and that request is logged
  // before the refusal, so an expected list has "field ...=200" first and the alert after it.
  field_outcome SetField(preset_field field, const char* text) override {
    if (field >= kGroupFieldCount + 2) return kNotParameterField;  // past fx and fy
    log.push_back("field " + std::to_string(field) + "=" + text);
    return field % 5 == 4 && field < kGroupFieldCount && std::string(text) == "200" ? kControllerRejected
                                                                                    : kFieldStored;
  }
  void SetSampleFrequency(float hz) override { log.push_back("frequency " + std::to_string(int(hz))); }
  // The log gets only the index and the number of points; the points themselves are kept so that
  // Envelope can hand them back.
  void SetEnvelope(int32_t index, const std::vector<envelope_point>& points) override {
    log.push_back("envelope " + std::to_string(index) + " of " + std::to_string(points.size()));
    envelopes[index] = points;
  }
  std::vector<envelope_point> Envelope(int32_t index) const override { return envelopes[index]; }
  void SetBendRange(float semitones) override {
    log.push_back("bend " + std::to_string(int(semitones)));
    bendRange = semitones;
  }
  float BendRange() const override { return bendRange; }
  // The factor is kept but not logged, so the exact lists in the tests have no line for it.
  void SetOversample(int32_t factor) override { oversample = factor; }
  int32_t Oversample() const override { return oversample; }
  int32_t oversample = kDefaultOversample;
  // Nothing is compiled here: the text waits in requests until Finish takes it. A successful
  // LoadSample after this call clears installAfter_ again, which is how a sample wins over a
  // compile already under way.
  void InstallExpression(const std::string& expression) override {
    log.push_back("compile " + expression);
    requests.push_back(expression);
    installAfter_ = true;
  }
  void SetCompileDone(std::function<void(const compile_result&)> done, std::function<void()> wake) override {
    done_ = std::move(done);
    wake_ = std::move(wake);
  }
  // Hands over the result that Finish left, at most once: ready_ is cleared before the callback
  // runs, so CompileBusy no longer counts this result while it is being handled. With nothing
  // ready it returns false and calls nothing.
  bool DeliverCompile() override {
    if (!ready_) return false;
    ready_ = false;
    if (done_) done_(result_);
    return true;
  }
  // Busy lasts from the request until the delivery, so a finished result that nobody has collected
  // still counts.
  bool CompileBusy() const override { return !requests.empty() || ready_; }
  // The oldest request finishes: as "F(text)" when ok, else with an alert.
  void Finish(bool ok) {
    // With no request waiting, this records a failure and leaves Finish before front() is called
    // on an empty vector.
    ASSERT_FALSE(requests.empty());
    // Starts from a blank result so that the alerts of an earlier failure do not reach the next
    // delivery.
    result_ = compile_result{};
    result_.ok = ok;
    // The text is filled in for a failure too, so a test that finds the typed text unchanged shows
    // that the model did not take it over.
    result_.text = "F(" + requests.front() + ")";
    if (!ok) result_.alerts = {"no good: " + requests.front()};
    result_.function = ok ? &Terrain : nullptr;
    // A compile can succeed without being installed: after a request for "y" and then a sample
    // load, Finish(true) gives ok true and installed false.
    result_.installed = ok && installAfter_;
    requests.erase(requests.begin());
    // Set before the wake-up, so that a wake-up that delivers at once would find the result. There
    // is room for one result only: a second Finish before the delivery replaces the first.
    ready_ = true;
    wake_();
  }
  sample_result LoadSample(const std::string& path) override {
    log.push_back("sample " + path);
    sample_result r;
    r.loaded = sampleLoads;
    if (!sampleLoads) r.error = "cannot decode " + path;
    // The name is what follows the last slash: "app/samples/vowel.wav" gives "vowel.wav". Without
    // a slash, npos + 1 wraps to 0 and the whole path is the name.
    if (sampleLoads) r.name = path.substr(path.find_last_of('/') + 1), r.function = &Terrain;
    // Only a load that succeeds takes the terrain from a pending compile; a failed one leaves the
    // flag as it was.
    installAfter_ = installAfter_ && !sampleLoads;
    return r;
  }
  // Only "bad.scl" is refused, and only then is error written, so it must point to a string in
  // that case.
  bool SetTuning(const std::string& scala, const std::string& keymap, std::string* error) override {
    log.push_back("tuning " + scala + " " + keymap);
    if (scala == "bad.scl") *error = "bad.scl: line 2: no";
    return scala != "bad.scl";
  }
  // From here on the interface is about playing, which these tests do not observe: the setters do
  // nothing and the queries report that there is nothing.
  void SetChannel(int32_t) override {}
  void SetVoiceLimit(int32_t) override {}
  void Panic() override {}
  bool KeyboardNote(bool, int32_t, int32_t, int32_t) override { return false; }
  int32_t Orbits(voice_orbit*, int32_t) override { return 0; }
  int32_t CountVoices() const override { return 0; }
  uint32_t ClippedRenders() const override { return 0; }
  bool TakeProgramChange(int32_t*, uint64_t*) const override { return false; }
  bool TakeControlChange(int32_t*, uint64_t*) const override { return false; }

  // Serves as a function pointer that is not null; the front end logs only whether it got one.
  static float Terrain(float x, float y) { return x * y; }

 private:
  std::function<void(const compile_result&)> done_;
  std::function<void()> wake_;
  compile_result result_;
  bool ready_ = false;
  bool installAfter_ = false;  // no sample since the last request
};

// Turns each call of the model into one line of a log it does not own, so that log has to outlive
// it.
class LoggingFront : public SoundFront {
 public:
  explicit LoggingFront(std::vector<std::string>& log) : log_(log) {}
  void ShowFieldText(preset_field field, const char* text) override {
    log_.push_back("show " + std::to_string(field) + "=" + text);
  }
  void EnableField(preset_field field, bool on) override {
    log_.push_back(std::string(on ? "enable " : "disable ") + std::to_string(field));
  }
  void ShowFunction(plane_function f) override { log_.push_back(f ? "function" : "no function"); }
  void ShowEnvelope(int32_t index) override { log_.push_back("redraw envelope " + std::to_string(index)); }
  void ApplyViewField(preset_field field, const char* text) override {
    log_.push_back("view " + std::to_string(field) + "=" + text);
  }
  void Alert(const std::string& text) override { log_.push_back("alert " + text); }

 private:
  std::vector<std::string>& log_;
};

class SoundModelTest : public ::testing::Test {
 protected:
  SoundModelTest() {
    // Every envelope starts with one point, so the two points that kSound gives ax are a visible
    // change.
    for (auto& e : host_.envelopes) e = {{0.0f, 0.0f, false}};
    // The wake-up only marks the result: the test delivers it, as a window's loop would.
    model_ = std::make_unique<SoundModel>(host_, front_, "app", [this] { woken_ = true; });
  }
  // The document lives only for this call, so the model must have taken what it needs from the
  // tree by the time it returns.
  bool Apply(const std::string& markup, bool sound = true) {
    MXString text(markup.c_str());
    MXDocument document(text);
    return sound ? model_->ApplySound(document.root) : model_->ApplyFunction(document.root);
  }
  // Empties the log as it returns it, so each comparison covers only what happened since the
  // previous Take.
  std::vector<std::string> Take() { return std::exchange(host_.log, {}); }

  // The order of these members matters: front_ binds to the log inside host_, and model_, declared
  // last, is destroyed before the host and front end it was given.
  RecordingHost host_;
  LoggingFront front_{host_.log};  // one log: the host's and the front end's in order
  bool woken_ = false;
  std::unique_ptr<SoundModel> model_;
};

// The controller number 200 is the one RecordingHost refuses, so this document also exercises an
// alert in the middle of the commits.
const char kSound[] = R"(<kvosound>
  <info><author>Ann</author></info>
  <kvofunction><info><author>Bob</author></info><expression>x-y</expression><display><width>30</width></display></kvofunction>
  <ax><env>0.5</env><ctlnum>200</ctlnum><envdata><envpoint t="0" val="0.25" fku="false"/><envpoint t="1" val="0" fku="true"/></envdata></ax>
  <fx>2</fx>
  <bendrange>12</bendrange>
</kvosound>)";

TEST_F(SoundModelTest, ADocumentIsShownInstalledAndThenCommittedFieldByField) {
  EXPECT_TRUE(Apply(kSound));
  const std::string ax0 = std::to_string(GroupField(kAxGroup, 0)), ax4 = std::to_string(GroupField(kAxGroup, 4));
  const std::string fx = std::to_string(kFxField), width = std::to_string(kDisplayWidthField);
  const std::string expr = std::to_string(kExpressionField), freq = std::to_string(kSampleFrequencyField);
  // The expression appears as a compile and is not committed again at the end. The width has only
  // a "view" line because the host does not log fields past fx and fy.
  const std::vector<std::string> expected = {
      // every changed text in place first, nothing sent
      "show " + ax0 + "=0.5", "show " + ax4 + "=200", "show " + fx + "=2", "show " + expr + "=x-y",
      "show " + width + "=30",
      // the function, the envelope, the range, the alerts
      "compile x-y", "disable " + freq, "envelope 2 of 2", "redraw envelope 2", "bend 12",
      // then each field the document filled, in document order, as confirming it does
      "view " + width + "=30", "field " + ax0 + "=0.5", "field " + ax4 + "=200",
      "alert " + std::string(kControllerAlert), "field " + fx + "=2"};
  EXPECT_EQ(Take(), expected);
  const sound_state s = model_->State();
  EXPECT_EQ(s.envelopes[2].size(), 2u);
  EXPECT_EQ(s.bendRange, 12.0f);
  // Only the sound's author gives way to the default: installing the document's expression and
  // committing its width do not count as edits of the function, so Bob stays.
  EXPECT_EQ(s.functionAuthor, "Bob");
  EXPECT_EQ(s.soundAuthor, kDefaultAuthor) << "a committed coefficient is an edit of the sound";
}

TEST_F(SoundModelTest, ADocumentWithoutAFunctionChangesNothing) {
  EXPECT_FALSE(Apply("<kvosound><fx>3</fx></kvosound>"));
  EXPECT_EQ(Take(), std::vector<std::string>{"alert " + std::string(kNotAFunctionAlert)});
  // "1" is the text fx has in a fresh model, so the document's 3 was never put in place, not even
  // for a moment: the alert is the only line in the log.
  EXPECT_EQ(model_->FieldText(kFxField), "1");
}

TEST_F(SoundModelTest, CompileResultsArriveLaterAndASampleLoadedMeanwhileWins) {
  const std::string expr = std::to_string(kExpressionField);
  model_->SetFieldText(kExpressionField, "x*x");
  model_->CommitField(kExpressionField);
  EXPECT_EQ(model_->FieldText(kExpressionField), "x*x") << "nothing before the result";
  host_.Finish(true);
  EXPECT_TRUE(woken_);
  // Drops the "compile" line of the request, so the next comparison holds only what the delivery
  // causes.
  Take();
  EXPECT_TRUE(model_->DeliverCompile());
  EXPECT_EQ(Take(),
            (std::vector<std::string>{"disable " + expr, "show " + expr + "=F(x*x)", "function", "enable " + expr}));
  EXPECT_EQ(model_->FieldText(kExpressionField), "F(x*x)");

  // A failure alerts and leaves the text as typed.
  model_->SetFieldText(kExpressionField, "x*");
  model_->CommitField(kExpressionField);
  host_.Finish(false);
  Take();
  model_->DeliverCompile();
  EXPECT_EQ(Take(), (std::vector<std::string>{"disable " + expr, "alert no good: x*", "enable " + expr}));
  EXPECT_EQ(model_->FieldText(kExpressionField), "x*");

  // A sample after the request: its result brings the text back but draws nothing.
  model_->SetFieldText(kExpressionField, "y");
  model_->CommitField(kExpressionField);
  ASSERT_TRUE(model_->LoadSample("app/samples/vowel.wav"));
  EXPECT_TRUE(model_->IsSampleFunction());
  EXPECT_EQ(model_->State().sampleFile, "vowel.wav");
  host_.Finish(true);
  Take();
  model_->DeliverCompile();
  // Compared with the first delivery, the "function" line is absent: the result was ok but not
  // installed, so the sample's terrain stays on show.
  EXPECT_EQ(Take(), (std::vector<std::string>{"disable " + expr, "show " + expr + "=F(y)", "enable " + expr}));
}

TEST_F(SoundModelTest, ASampleLoadCommitsTheFrequencyAndAFailedOneChangesNothing) {
  const std::string expr = std::to_string(kExpressionField), freq = std::to_string(kSampleFrequencyField);
  // An author other than the default, so that the reset caused by the sample load can be seen.
  model_->Kept().functionAuthor = "Bob";
  model_->SetFieldText(kSampleFrequencyField, "220");
  ASSERT_TRUE(model_->LoadSample("app/samples/vowel.wav"));
  // The frequency is sent after the sample is loaded, and the expression's text is emptied because
  // the terrain no longer comes from it.
  EXPECT_EQ(Take(), (std::vector<std::string>{"sample app/samples/vowel.wav", "function", "show " + expr + "=",
                                              "enable " + freq, "frequency 220"}));
  EXPECT_EQ(model_->State().functionAuthor, kDefaultAuthor);

  host_.sampleLoads = false;
  const sound_state before = model_->State();
  EXPECT_FALSE(model_->LoadSample("gone.wav"));
  EXPECT_EQ(Take(), (std::vector<std::string>{"sample gone.wav",
                                              "alert " + SampleProblem("gone.wav", "cannot decode gone.wav")}));
  EXPECT_EQ(model_->State().sampleFile, before.sampleFile);
  EXPECT_EQ(model_->FieldText(kExpressionField), before.fields[kExpressionField]);
}

TEST_F(SoundModelTest, UndoAndRedoWalkTheStepsThroughTheHost) {
  // Makes the fresh sound, with fy at "1", the state that the undos below end at.
  model_->ResetHistory();
  const std::string fy = std::to_string(kFyField);
  for (const char* ratio : {"2", "3"}) {
    model_->SetFieldText(kFyField, ratio);
    model_->CommitField(kFyField);
    model_->RecordStep();
    model_->RecordStep();  // nothing changed: no second step
  }
  // Four calls of RecordStep gave two steps, one for each ratio. Undo therefore goes from 3 to 2
  // to 1, and the third one has nothing left and returns false.
  EXPECT_EQ(model_->UndoSteps(), 2u);
  Take();
  // A step is the whole sound: only the text that differs is shown anew, and every
  // field is committed again.
  EXPECT_TRUE(model_->Undo());
  const std::vector<std::string> undone = Take();
  EXPECT_EQ(undone.front(), "show " + fy + "=2");
  EXPECT_EQ(std::count(undone.begin(), undone.end(), "field " + fy + "=2"), 1);
  EXPECT_EQ(std::count_if(undone.begin(), undone.end(), [](const std::string& l) { return l.rfind("show", 0) == 0; }),
            1);
  EXPECT_EQ(model_->FieldText(kFyField), "2");
  EXPECT_TRUE(model_->Undo());
  EXPECT_EQ(model_->FieldText(kFyField), "1");
  EXPECT_FALSE(model_->Undo());
  EXPECT_TRUE(model_->Redo());
  EXPECT_EQ(model_->FieldText(kFyField), "2");
  // A new change drops what could be redone.
  model_->SetFieldText(kFxField, "5");
  model_->RecordStep();
  EXPECT_EQ(model_->RedoSteps(), 0u);
  EXPECT_FALSE(model_->Redo());

  // The oldest steps go past the depth.
  for (size_t i = 0; i < SoundModel::kUndoDepth + 10; ++i) {
    // Each number differs from the text before it, starting with "0" after "5", so every pass
    // records a real step and the count would exceed the depth if old steps were kept.
    model_->SetFieldText(kFxField, std::to_string(i).c_str());
    model_->RecordStep();
  }
  EXPECT_EQ(model_->UndoSteps(), SoundModel::kUndoDepth);
}

TEST_F(SoundModelTest, ATuningThatCannotBeUsedKeepsTheOneInForce) {
  std::string error;
  EXPECT_TRUE(model_->ChooseTuning("19.scl", "map.kbm", &error));
  EXPECT_FALSE(model_->ChooseTuning("bad.scl", "map.kbm", &error));
  EXPECT_EQ(error, "bad.scl: line 2: no");
  EXPECT_EQ(model_->TuningPath(), "19.scl");
  EXPECT_TRUE(model_->ChooseTuning("", "map.kbm", &error));
  // The refused tuning still reached the host, but TuningPath kept "19.scl". An empty scale drops
  // the key map as well: the last line has two empty names although "map.kbm" was passed.
  EXPECT_EQ(Take(), (std::vector<std::string>{"tuning 19.scl map.kbm", "tuning bad.scl map.kbm", "tuning  "}));
  EXPECT_EQ(model_->TuningPath(), "");
}

}  // namespace
