// Function and sound documents applied to and saved from the headless sound: every
// shipped document round trip, the start-up state, envelope points, the lookup rules,
// missing pieces and the author names after each kind of load. The sound compiles and
// decodes samples as the session's does.
#include <gtest/gtest.h>

#include <sys/xattr.h>

#include <cmath>
#include <string>

#include "presets/FieldText.h"
#include "markup/MXDocument.h"
#include "presets/PresetDocuments.h"
#include "compiler/AddonCompiler.h"
#include "engine/Reclaimer.h"
#include "io/SampleLoader.h"
#include "presets/SampleInstall.h"
#include "tests/presets/PresetFixture.h"
#include "engine/SampleTerrain.h"

namespace {

void GiveSources(HeadlessSound& sound) {
  sound.SetCompiler(SynchronousCompile([](std::function<void()> unload) {
    kvo::Retire(std::move(unload));
    kvo::CollectRetired();
  }));
  sound.SetSampleDecoder([](const std::string& path) { return DecodeSample(path); });
}

class DocumentTest : public ::testing::Test {
 protected:
  // Applies a document text to the rig, as a load does (field messages handled).
  void LoadText(HeadlessRig& rig, const std::string& text, bool sound = true) {
    const std::string path = app_.In("sounds/loaded.xml");
    WriteText(path, text);
    if (sound)
      rig.sound.LoadSoundDocument(path.c_str());
    else
      rig.sound.LoadFunctionDocument(path.c_str());
  }

  TempAppDir app_;
};

// A sound document with the given function element and groups.
std::string SoundText(const std::string& function, const std::string& rest) {
  return "<?xml version=\"1.0\"?>\n<kvosound><info><author>Ann</author></info>" + function + rest + "</kvosound>\n";
}
const char kExpression[] =
    "<kvofunction><info><author>Fay</author></info><expression>sin(x)*cos(y)</expression></kvofunction>";

// What a successful load of the reading's sample puts into the state: the sample
// function, by its name.
void InstallSampleOf(const document_reading& reading, sound_state& state, const std::string& appDirectory) {
  if (reading.install != document_reading::kLoadSample) return;
  state.isSample = true;
  state.sampleFile = SampleName(reading.function, appDirectory).c_str();
}

// Every shipped document is in the exact form the save code writes: read into a fresh
// state and written from it, byte for byte the same file.
TEST_F(DocumentTest, EveryShippedDocumentReadAndWrittenIsTheSameFile) {
  for (const char* folder : {"sounds", "functions"}) {
    for (const std::string& file : ShippedDocuments(folder)) {
      SCOPED_TRACE(file);
      MXDocument original(file.c_str());
      ASSERT_NE(original.root, nullptr);
      const bool sound = std::string(folder) == "sounds";
      sound_state state;
      const document_reading reading =
          sound ? ReadSound(state, original.root, app_.Path()) : ReadFunction(state, original.root, app_.Path());
      ASSERT_TRUE(reading.valid);
      EXPECT_TRUE(reading.alerts.empty());
      EXPECT_NE(reading.install, document_reading::kInstallNothing);
      EXPECT_EQ(state.functionAuthor, "Kvo Sound Team");
      if (sound) {
        EXPECT_EQ(state.soundAuthor, "Kvo Sound Team");
      }
      InstallSampleOf(reading, state, app_.Path());
      const std::string copy = app_.In("sounds/copy.xml");
      ASSERT_EQ(sound ? WriteSoundDocument(state, copy.c_str()) : WriteFunctionDocument(state, copy.c_str()), 0);
      EXPECT_EQ(ReadText(copy), ReadText(file));
    }
  }
}

// Reading a shipped sound into the headless sound reproduces every field, every point
// and the function, with no alert on the way; a copy saved and loaded is the same.
TEST_F(DocumentTest, EveryShippedSoundRoundTrips) {
  const std::vector<std::string> sounds = ShippedDocuments("sounds");
  ASSERT_GE(sounds.size(), 13u);
  for (const std::string& file : sounds) {
    SCOPED_TRACE(file);
    HeadlessRig first(app_.Path(), GiveSources);
    ASSERT_TRUE(first.sound.LoadSoundDocument(file.c_str()));
    EXPECT_TRUE(first.sound.Alerts().empty()) << first.sound.Alerts().front();

    const std::string copy = app_.In("sounds/copy.xml");
    ASSERT_EQ(first.sound.SaveSoundDocument(copy.c_str()), 0);
    HeadlessRig second(app_.Path(), GiveSources);
    ASSERT_TRUE(second.sound.LoadSoundDocument(copy.c_str()));
    EXPECT_EQ(StateOf(second), StateOf(first)) << Describe(StateOf(second)) << "\n" << Describe(StateOf(first));

    // The record follows the texts, through the same conversions.
    for (int32 f = 0; f < kExpressionField; ++f) {
      const BString text = second.sound.State().fields[preset_field(f)];
      if (relaxed<float>* m = RealMember(second.params, preset_field(f))) {
        EXPECT_EQ(float(*m), ParseRealFieldText(text.String())) << f;
      }
      if (relaxed<int32>* m = ControllerMember(second.params, preset_field(f))) {
        EXPECT_EQ(int32(*m), int32(ParseLongText(text.String()))) << f;
      }
    }
    // An audible sound: the radius envelopes open somewhere.
    float axPeak = 0;
    for (int32 i = 0; i < second.synth.Envelope(2).CountPoints(); ++i)
      axPeak = std::max(axPeak, second.synth.Envelope(2).PointAt(i)->val);
    EXPECT_GT(axPeak, 0.0f);
  }
}

TEST_F(DocumentTest, EveryShippedFunctionCompilesOrLoadsAndRoundTrips) {
  const std::vector<std::string> functions = ShippedDocuments("functions");
  ASSERT_GE(functions.size(), 8u);
  bool sawSample = false, sawEscape = false;
  for (const std::string& file : functions) {
    SCOPED_TRACE(file);
    HeadlessRig rig(app_.Path(), GiveSources);
    MXDocument original(file.c_str());
    ASSERT_TRUE(rig.sound.ApplyFunction(original.root));
    EXPECT_TRUE(rig.sound.Alerts().empty()) << rig.sound.Alerts().front();
    sawSample |= rig.sound.IsSampleFunction();
    sawEscape |= rig.sound.State().fields[kExpressionField].FindFirst("<") >= 0;
    // Saved and loaded into another sound: the same state.
    const std::string copy = app_.In("functions/copy.xml");
    ASSERT_EQ(rig.sound.SaveFunctionDocument(copy.c_str()), 0);
    HeadlessRig again(app_.Path(), GiveSources);
    ASSERT_TRUE(again.sound.LoadFunctionDocument(copy.c_str()));
    EXPECT_EQ(StateOf(again), StateOf(rig)) << Describe(StateOf(again));
  }
  EXPECT_TRUE(sawSample);
  EXPECT_TRUE(sawEscape);  // an expression with '<' is stored escaped and restored
}

// The fresh editor's state survives save and load, over a rig that held another sound.
TEST_F(DocumentTest, StartUpStateRoundTrips) {
  HeadlessRig fresh(app_.Path(), GiveSources);
  const std::string path = app_.In("sounds/fresh.xml");
  ASSERT_EQ(fresh.sound.SaveSoundDocument(path.c_str()), 0);

  HeadlessRig other(app_.Path(), GiveSources);
  ASSERT_TRUE(other.sound.LoadSoundDocument((SourceResources() + "/sounds/glass-pad.xml").c_str()));
  ASSERT_NE(StateOf(other), StateOf(fresh));
  ASSERT_TRUE(other.sound.LoadSoundDocument(path.c_str()));
  EXPECT_EQ(StateOf(other), StateOf(fresh)) << Describe(StateOf(other));
  EXPECT_EQ(float(other.params.ax.one), 1.0f);
  EXPECT_EQ(float(other.params.cx0.one), 0.0f);
}

TEST_F(DocumentTest, EnvelopePointsAreWrittenWithSixDecimalsAndReadInFileOrder) {
  const std::vector<EnvPoint> single = {{0.123456f, false, 0.5f}};
  MXFragment* one = ConstructEnvdataElement(single);
  EXPECT_EQ(one->AssembleString(MXString(""), MXString("  ")),
            "<envdata><envpoint t=\"0.123456\" val=\"0.500000\" fku=\"false\"/></envdata>\n");

  std::vector<EnvPoint> points;
  EXPECT_TRUE(ReadEnvdataElement(points, one));
  ASSERT_EQ(points.size(), 1u);
  EXPECT_EQ(points[0].t, 0.123456f);
  delete one;

  // Not sorted, not clipped to the range; an end-tag envpoint is no empty element;
  // fku must be exactly "true"; a missing attribute reads as 0.
  MXString text(
      "<envdata><envpoint t=\"3\" val=\"2\" fku=\"false\"/><envpoint t=\"1\" val=\"0.5\" fku=\"false\"></envpoint>"
      "<envpoint t=\"0.5\" fku=\"TRUE\"/><envpoint t=\"0.25\" val=\"-1\" fku=\"true\"/></envdata>");
  MXFragment envdata(text);
  EXPECT_TRUE(ReadEnvdataElement(points, &envdata));
  ASSERT_EQ(points.size(), 3u);
  EXPECT_EQ(points[0].t, 3.0f);
  EXPECT_EQ(points[0].val, 2.0f);
  EXPECT_FALSE(points[1].fku);
  EXPECT_EQ(points[1].val, 0.0f);
  EXPECT_TRUE(points[2].fku);
  // Put into an envelope, the snapshot is rebuilt: after note-off the ramp reaches the
  // key-up point.
  EnvData target(0, 1, 10);
  SetEnvelopePoints(target, points);
  ASSERT_EQ(target.CountPoints(), 3);
  EXPECT_EQ(target.Value(0.25f, true, 0.0f), -1.0f);
  EXPECT_EQ(EnvelopePoints(target).size(), 3u);

  // An envdata without points (or none) leaves the points as they were.
  MXString empty("<envdata></envdata>");
  MXFragment none(empty);
  EXPECT_FALSE(ReadEnvdataElement(points, &none));
  EXPECT_FALSE(ReadEnvdataElement(points, nullptr));
  EXPECT_EQ(points.size(), 3u);
}

TEST_F(DocumentTest, AnExpressionFunctionAnywhereWinsOverASampleFunction) {
  HeadlessRig rig(app_.Path(), GiveSources);
  LoadText(rig, SoundText("<kvosamplefunction><samplefile>vowel.wav</samplefile><frequency>110</frequency>"
                          "</kvosamplefunction>",
                          std::string("<dcxdt><env>0.5</env></dcxdt>") + kExpression));
  EXPECT_TRUE(rig.sound.Alerts().empty());
  EXPECT_EQ(rig.sound.State().fields[kExpressionField], "sin(x)*cos(y)");
  EXPECT_FALSE(rig.sound.IsSampleFunction());
  EXPECT_EQ(rig.sound.State().sampleFile, "");
  EXPECT_EQ(float(rig.params.dcxdt.env), 0.5f);
}

TEST_F(DocumentTest, ADocumentWithoutAFunctionChangesNothing) {
  const std::string cases[] = {
      "",                                               // empty file
      "just text, no markup",                           // not markup
      SoundText("", "<dcxdt><env>0.5</env></dcxdt>"),   // no function element
      "<kvofunc><expression>x</expression></kvofunc>",  // another root
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    HeadlessRig rig(app_.Path(), GiveSources);
    const preset_state before = StateOf(rig);
    LoadText(rig, text);
    ASSERT_EQ(rig.sound.Alerts().size(), 1u);
    EXPECT_EQ(rig.sound.Alerts()[0], "This is not a valid function.");
    EXPECT_EQ(StateOf(rig), before);
    EXPECT_EQ(float(rig.params.dcxdt.env), 1.0f);
  }
  // A missing file, and a sound handed to the function reader.
  HeadlessRig rig(app_.Path(), GiveSources);
  EXPECT_FALSE(rig.sound.LoadSoundDocument(app_.In("sounds/none.xml").c_str()));
  MXString sound(SoundText(kExpression, ""));
  MXDocument document(sound);
  EXPECT_FALSE(rig.sound.ApplyFunction(document.root));
  EXPECT_EQ(rig.sound.Alerts().size(), 2u);
}

// Missing pieces keep what the editor had; the ax group's first coefficient is "env".
TEST_F(DocumentTest, MissingPiecesKeepTheCurrentValues) {
  HeadlessRig rig(app_.Path(), GiveSources);
  ASSERT_TRUE(rig.sound.LoadSoundDocument((SourceResources() + "/sounds/tide-drone.xml").c_str()));
  const preset_state before = StateOf(rig);
  LoadText(rig, SoundText(kExpression,
                          "<ax><one>9</one><vel>0.5</vel><envdata></envdata></ax>"
                          "<cy0><one>0.3</one></cy0><fy>3</fy>"));
  EXPECT_TRUE(rig.sound.Alerts().empty());
  const preset_state after = StateOf(rig);
  EXPECT_EQ(after.fields[GroupField(kAxGroup, 0)], before.fields[GroupField(kAxGroup, 0)]);  // "one" is not read
  EXPECT_EQ(after.fields[GroupField(kAxGroup, 1)], "0.5");
  EXPECT_EQ(after.fields[GroupField(kCy0Group, 0)], "0.3");
  EXPECT_EQ(after.fields[GroupField(kCy0Group, 1)], before.fields[GroupField(kCy0Group, 1)]);
  EXPECT_EQ(after.fields[kFxField], before.fields[kFxField]);
  EXPECT_EQ(after.fields[kFyField], "3");
  for (int32 e = 0; e < kEnvelopeCount; ++e) EXPECT_EQ(after.points[e], before.points[e]) << e;
  // The display settings were not in the document either.
  EXPECT_EQ(after.fields[kDisplayWidthField], before.fields[kDisplayWidthField]);
  EXPECT_EQ(float(rig.params.fy), 3.0f);
}

TEST_F(DocumentTest, FirstElementOfANameCountsAndTextsAreTrimmed) {
  HeadlessRig rig(app_.Path(), GiveSources);
  LoadText(rig,
           "<kvofunction><!-- a comment --><other><x>9</x></other><expression>  sin(x) </expression>"
           "<display><width> 30 </width><linkfunction><x>1</x><x>2</x><y>3</y></linkfunction></display>"
           "</kvofunction>",
           false);
  EXPECT_TRUE(rig.sound.Alerts().empty());
  EXPECT_EQ(rig.sound.State().fields[kExpressionField], "sin(x)");
  EXPECT_EQ(rig.sound.State().fields[kDisplayWidthField], "30");
  EXPECT_EQ(rig.sound.State().fields[kLinkFunctionXField], "1");
  EXPECT_EQ(rig.sound.State().fields[kLinkFunctionYField], "3");
  EXPECT_EQ(rig.sound.State().fields[kLinkScreenXField], "0.5");  // no linkscreenrel: unchanged
}

// A bare sample name is looked up in samples/ beside the application; a path beginning
// with "/" is used as it is.
TEST_F(DocumentTest, SampleFilesByNameOrAbsolutePath) {
  const std::string absolute = app_.In("samples/bell.wav");
  for (const std::string& name : {std::string("pluck.wav"), absolute}) {
    SCOPED_TRACE(name);
    HeadlessRig rig(app_.Path(), GiveSources);
    LoadText(rig,
             "<kvosamplefunction><info><author>Sam</author></info><samplefile>" + name +
                 "</samplefile><frequency>220</frequency></kvosamplefunction>",
             false);
    EXPECT_TRUE(rig.sound.Alerts().empty());
    EXPECT_TRUE(rig.sound.IsSampleFunction());
    EXPECT_EQ(rig.sound.State().sampleFile, name == absolute ? "bell.wav" : "pluck.wav");
    EXPECT_EQ(rig.sound.State().fields[kSampleFrequencyField], "220");
    // The frequency message ran after the load: one turn is a period of 220 Hz.
    EXPECT_FLOAT_EQ(rig.synth.Sample().T(), float(rig.sound.Sampler().FrameRate() / 220.0));
  }
  HeadlessRig rig(app_.Path(), GiveSources);
  LoadText(rig, "<kvosamplefunction><samplefile>missing.wav</samplefile></kvosamplefunction>", false);
  ASSERT_EQ(rig.sound.Alerts().size(), 1u);
  EXPECT_EQ(rig.sound.Alerts()[0], "Could not load sample: missing.wav (No such file or directory)");
}

// Loading sets the authors from the document, then the field messages mark edits: the
// sound's coefficients reset the sound author, a sample's frequency the function's.
TEST_F(DocumentTest, AuthorNamesAfterEachKindOfLoad) {
  struct row {
    const char* what;
    std::string text;
    bool sound;
    const char* soundAuthor;
    const char* functionAuthor;
  };
  const row rows[] = {
      {"sound with an expression", SoundText(kExpression, "<fx>2</fx>"), true, "Beta User", "Fay"},
      {"sound without any field", SoundText(kExpression, ""), true, "Ann", "Fay"},
      {"function with an expression", kExpression, false, "Beta User", "Fay"},
      {"function with a sample",
       "<kvosamplefunction><info><author>Sam</author></info><samplefile>vowel.wav</samplefile>"
       "<frequency>110</frequency></kvosamplefunction>",
       false, "Beta User", "Beta User"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    HeadlessRig rig(app_.Path(), GiveSources);
    LoadText(rig, r.text, r.sound);
    EXPECT_TRUE(rig.sound.Alerts().empty());
    EXPECT_EQ(rig.sound.State().soundAuthor, r.soundAuthor);
    EXPECT_EQ(rig.sound.State().functionAuthor, r.functionAuthor);
  }
}

TEST_F(DocumentTest, SavedDocumentsCarryTheDoctypeAndFileType) {
  HeadlessRig rig(app_.Path(), GiveSources);
  const std::string path = app_.In("sounds/typed");
  ASSERT_EQ(rig.sound.SaveSoundDocument(path.c_str()), 0);
  const std::string text = ReadText(path);
  EXPECT_EQ(text.rfind("<?xml version=\"1.0\"?>\n<!DOCTYPE kvosound SYSTEM \"" + std::string(kPresetDoctypeURL) +
                           "\">\n\n<kvosound>\n  <info>\n    <kvoversion>0.2.0 beta</kvoversion>\n",
                       0),
            0u)
      << text;
  char type[256] = {};
  if (getxattr(path.c_str(), "user.mime_type", type, sizeof type - 1) >= 0) {
    EXPECT_STREQ(type, "text/qd-Kvo-sound");
  }
  // A folder that does not exist: nothing written, failure reported.
  EXPECT_EQ(rig.sound.SaveFunctionDocument(app_.In("nowhere/f").c_str()), -1);
}

// An envelope takes at most 4096 points from a document (a voice must keep up with
// real time), and the reader says that it cut the rest.
TEST_F(DocumentTest, EnvelopesAreCutTo4096PointsWithAnAlert) {
  struct Case {
    int points;
    bool cut;
  } cases[] = {{kMaxEnvelopePoints, false}, {kMaxEnvelopePoints + 1, true}, {100000, true}};
  for (const Case& c : cases) {
    std::string points;
    for (int i = 0; i < c.points; ++i)
      points += "<envpoint t=\"" + std::to_string(i * 0.001) + "\" val=\"0.5\" fku=\"false\"/>";
    HeadlessRig rig(app_.Path(), GiveSources);
    LoadText(rig, SoundText(kExpression, "<ax><env>1</env><envdata>" + points + "</envdata></ax>"));
    EXPECT_EQ(rig.synth.Envelope(2).CountPoints(), std::min(c.points, kMaxEnvelopePoints)) << c.points;
    const std::string alert = EnvelopeCutAlert("ax", c.points);
    bool alerted = false;
    for (const std::string& a : rig.sound.Alerts()) alerted = alerted || a == alert;
    EXPECT_EQ(alerted, c.cut) << c.points;
  }
  EXPECT_EQ(EnvelopeCutAlert("ax", 100000), "The envelope of ax had 100000 points: only the first 4096 were read.");
}

}  // namespace

namespace {

// The optional bend range: read into the synth, written back only when it is not the
// default, a document without it loads as 2, and an impossible one alerts.
TEST_F(DocumentTest, BendRangeIsOptionalAndRoundTrips) {
  struct {
    const char* element;  // appended after fy, or empty
    float range;
    bool alert;
  } const cases[] = {{"", 2.0f, false},
                     {"<bendrange>12</bendrange>", 12.0f, false},
                     {"<bendrange>0</bendrange>", 0.0f, false},
                     {"<bendrange>0.5</bendrange>", 0.5f, false},
                     {"<bendrange>30</bendrange>", 2.0f, true},
                     {"<bendrange>wide</bendrange>", 2.0f, true}};
  for (const auto& c : cases) {
    HeadlessRig rig(app_.Path(), GiveSources);
    rig.synth.SetBendRange(7.0f);  // a range from an earlier sound does not stay
    LoadText(rig, SoundText(kExpression, std::string("<fx>1</fx><fy>1</fy>") + c.element));
    EXPECT_EQ(rig.synth.BendRange(), c.range) << c.element;
    EXPECT_EQ(!rig.sound.Alerts().empty(), c.alert) << c.element;
    const std::string copy = app_.In("sounds/copy.xml");
    ASSERT_EQ(rig.sound.SaveSoundDocument(copy.c_str()), 0);
    const std::string saved = ReadText(copy);
    EXPECT_EQ(saved.find("<bendrange>") != std::string::npos, c.range != 2.0f) << saved;
    HeadlessRig again(app_.Path(), GiveSources);
    again.sound.LoadSoundDocument(copy.c_str());
    EXPECT_EQ(again.synth.BendRange(), c.range) << c.element;
  }
}

// The oversampling factor likewise: only 1, 2, 4 and 8, written only when it is not 1
// (so a sound that never had one saves as it always did), and a factor from an
// earlier sound does not stay.
TEST_F(DocumentTest, OversampleIsOptionalAndRoundTrips) {
  struct {
    const char* element;  // appended after fy, or empty
    int32 factor;
    bool alert;
  } const cases[] = {{"", 1, false},
                     {"<oversample>1</oversample>", 1, false},
                     {"<oversample>2</oversample>", 2, false},
                     {"<oversample>4</oversample>", 4, false},
                     {"<oversample>8</oversample>", 8, false},
                     {"<oversample>3</oversample>", 1, true},
                     {"<oversample>16</oversample>", 1, true},
                     {"<oversample>0</oversample>", 1, true},
                     {"<oversample>2x</oversample>", 1, true},
                     {"<oversample>4294967298</oversample>", 1, true}};
  for (const auto& c : cases) {
    HeadlessRig rig(app_.Path(), GiveSources);
    rig.sound.SetOversample(8);
    LoadText(rig, SoundText(kExpression, std::string("<fx>1</fx><fy>1</fy>") + c.element));
    EXPECT_EQ(rig.sound.Oversample(), c.factor) << c.element;
    const std::vector<std::string> alerts =
        c.alert ? std::vector<std::string>{kOversampleAlert} : std::vector<std::string>{};
    EXPECT_EQ(rig.sound.Alerts(), alerts) << c.element;
    const std::string copy = app_.In("sounds/copy.xml");
    ASSERT_EQ(rig.sound.SaveSoundDocument(copy.c_str()), 0);
    const std::string saved = ReadText(copy);
    EXPECT_EQ(saved.find("<oversample>") != std::string::npos, c.factor != 1) << saved;
    HeadlessRig again(app_.Path(), GiveSources);
    again.sound.LoadSoundDocument(copy.c_str());
    EXPECT_EQ(again.sound.Oversample(), c.factor) << c.element;
  }
}

}  // namespace
