// Reading documents into a plain sound state: what a partial document changes, and the
// steps the reading hands its owner, in order. No compile and no sample load happen
// here; the owners that do them are tested in tests/render, tests/app and tests/plugin.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "markup/MXDocument.h"
#include "presets/PresetDocuments.h"

namespace {

const char kAppDirectory[] = "app";

// Every member of the state as text, one line each, for comparisons that name the
// member that differs.
std::string Describe(const sound_state& s) {
  std::string out;
  for (int32 f = 0; f < kPresetFieldCount; ++f) out += "field " + std::to_string(f) + ": " + s.fields[f].Std() + "\n";
  for (int32 e = 0; e < kEnvelopeCount; ++e) {
    out += "envelope " + std::to_string(e) + ":";
    for (const EnvPoint& p : s.envelopes[e])
      out += " " + std::to_string(p.t) + "/" + std::to_string(p.val) + (p.fku ? "u" : "");
    out += "\n";
  }
  return out + "authors: " + s.soundAuthor.Std() + " / " + s.functionAuthor.Std() + "\nsample: " + s.sampleFile.Std() +
         (s.isSample ? " (playing)" : "") + "\nbend range: " + std::to_string(s.bendRange) +
         "\noversample: " + std::to_string(s.oversample) + "\n";
}

// A state unlike the fresh one in every member a document can carry.
sound_state Edited() {
  sound_state s;
  for (int32 f = 0; f < kPresetFieldCount; ++f) s.fields[f] = ("edited " + std::to_string(f)).c_str();
  for (int32 e = 0; e < kEnvelopeCount; ++e) s.envelopes[e] = {{0.0f, false, 0.25f * float(e)}, {1.0f, true, 0.0f}};
  s.soundAuthor = "Ann";
  s.functionAuthor = "Bob";
  s.sampleFile = "old.wav";
  s.isSample = true;
  s.bendRange = 7.0f;
  s.oversample = 4;
  return s;
}

document_reading Read(sound_state& state, const std::string& text, bool sound) {
  MXString markup(text.c_str());
  MXDocument document(markup);
  return sound ? ReadSound(state, document.root, kAppDirectory) : ReadFunction(state, document.root, kAppDirectory);
}

TEST(ReadingTest, APartialDocumentChangesOnlyWhatItNames) {
  struct row {
    const char* what;
    const char* text;
    bool sound;
    void (*expect)(sound_state&);  // what the document changes in Edited()
  };
  const row rows[] = {
      {"a function with only a display width", "<kvofunction><display><width>30</width></display></kvofunction>", false,
       [](sound_state& s) { s.fields[kDisplayWidthField] = "30"; }},
      {"an expression function",
       "<kvofunction><info><author>Fay</author></info><expression>x</expression></kvofunction>", false,
       [](sound_state& s) {
         s.fields[kExpressionField] = "x";
         s.isSample = false;  // the sample name stays, for a later save of the sample
         s.functionAuthor = "Fay";
       }},
      {"a sample function: its sample is the load's to set",
       "<kvosamplefunction><samplefile>new.wav</samplefile><frequency>220</frequency></kvosamplefunction>", false,
       [](sound_state& s) { s.fields[kSampleFrequencyField] = "220"; }},
      {"a sound with one coefficient and one envelope",
       "<kvosound><kvofunction></kvofunction><ay><vel>0.5</vel><envdata><envpoint t=\"2\" val=\"1\" "
       "fku=\"false\"/></envdata></ay>"
       "</kvosound>",
       true,
       [](sound_state& s) {
         s.fields[GroupField(kAyGroup, 1)] = "0.5";
         s.envelopes[kAyGroup] = {{2.0f, false, 1.0f}};
         s.bendRange = kDefaultBendRange;    // a sound without a range has the default
         s.oversample = kDefaultOversample;  // nor a factor
       }},
      {"a sound whose envdata has no points, with a range, a factor and an author",
       "<kvosound><info><author>Cy</author></info><kvofunction></kvofunction><ax><envdata/></ax><bendrange>12</"
       "bendrange><oversample>2</oversample>"
       "</kvosound>",
       true,
       [](sound_state& s) {
         s.soundAuthor = "Cy";
         s.bendRange = 12.0f;
         s.oversample = 2;
       }},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    sound_state state = Edited(), expected = Edited();
    r.expect(expected);
    EXPECT_TRUE(Read(state, r.text, r.sound).valid);
    EXPECT_EQ(Describe(state), Describe(expected));
  }
}

TEST(ReadingTest, ADocumentWithoutAFunctionChangesNothing) {
  for (const char* text :
       {"", "<kvosound><ax><vel>3</vel></ax></kvosound>", "<kvofunc><expression>x</expression></kvofunc>"}) {
    SCOPED_TRACE(text);
    for (bool sound : {true, false}) {
      sound_state state = Edited();
      const document_reading r = Read(state, text, sound);
      EXPECT_FALSE(r.valid);
      EXPECT_EQ(r.install, document_reading::kInstallNothing);
      EXPECT_TRUE(r.fields.empty());
      EXPECT_EQ(r.alerts, std::vector<std::string>{kNotAFunctionAlert});
      EXPECT_EQ(Describe(state), Describe(Edited()));
    }
  }
}

// The steps come in document order: the function first (its frequency before the
// load that reads it), then the display, the groups with their envelopes, fx and fy;
// the alerts in the order their pieces were read.
TEST(ReadingTest, TheReadingListsTheStepsInOrder) {
  std::string points;
  for (int32 i = 0; i <= kMaxEnvelopePoints; ++i) points += "<envpoint t=\"0\" val=\"0\" fku=\"false\"/>";
  sound_state state;
  const document_reading r = Read(state,
                                  "<kvosound><fx>2</fx><kvosamplefunction><samplefile>vowel.wav</samplefile>"
                                  "<display><linkscreenrel><y>1</y></linkscreenrel><width>9</width></display>"
                                  "<frequency>110</frequency></kvosamplefunction>"
                                  "<ay><ctlnum>7</ctlnum><env>1</env><envdata>" +
                                      points +
                                      "</envdata></ay><dcxdt><key>3</key></dcxdt>"
                                      "<bendrange>25</bendrange></kvosound>",
                                  true);
  ASSERT_TRUE(r.valid);
  EXPECT_EQ(r.install, document_reading::kLoadSample);
  EXPECT_EQ(r.function, std::string(kAppDirectory) + "/samples/vowel.wav");
  const std::vector<preset_field> fields = {
      kSampleFrequencyField,   kDisplayWidthField,      kLinkScreenYField, GroupField(kDcxdtGroup, 2),
      GroupField(kAyGroup, 0), GroupField(kAyGroup, 4), kFxField};
  EXPECT_EQ(r.fields, fields);
  EXPECT_FALSE(r.envelopes[kDcxdtGroup]);
  EXPECT_TRUE(r.envelopes[kAyGroup]);
  EXPECT_EQ(state.envelopes[kAyGroup].size(), size_t(kMaxEnvelopePoints));
  const std::vector<std::string> alerts = {EnvelopeCutAlert("ay", kMaxEnvelopePoints + 1),
                                           "Bend range must be between 0 and 24 semitones."};
  EXPECT_EQ(r.alerts, alerts);
  EXPECT_EQ(state.bendRange, kDefaultBendRange);

  // A sample named by its path is loaded from there; an expression is compiled as
  // the document has it, trimmed.
  sound_state other;
  EXPECT_EQ(Read(other, "<kvosamplefunction><samplefile>/s/a.wav</samplefile></kvosamplefunction>", false).function,
            "/s/a.wav");
  const document_reading compile = Read(other, "<kvofunction><expression> sin(x) </expression></kvofunction>", false);
  EXPECT_EQ(compile.install, document_reading::kCompile);
  EXPECT_EQ(compile.function, "sin(x)");
  EXPECT_TRUE(compile.fields.empty());
}

}  // namespace
