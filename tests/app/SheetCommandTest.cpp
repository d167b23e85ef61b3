// The sheet's commands on a window: how each kind of field converts its text, the
// sample frequency and the compile deciding the function's root, saves into the user's
// folder and their failures, load errors, the sound at start-up, leaf sample names,
// and panic.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstdint>
#include <cstring>

#include "tests/support/UnitCircleDocument.h"
#include "compiler/AddonCompiler.h"
#include "engine/Reclaimer.h"
#include "io/SampleLoader.h"
#include "engine/SampleTerrain.h"
#include "presets/FieldText.h"
#include "presets/HeadlessSound.h"
#include "presets/PresetDocuments.h"
#include "sys/FileType.h"
#include "tests/ui/SheetFixture.h"

#include <FL/Fl_File_Chooser.H>
#include "ui/EnvView.h"
#include "ui/ExportPanel.h"
#include "ui/R2RFView.h"

namespace {

using namespace sheettest;

// The frame rate in a WAV file's "fmt " chunk; 0 when there is none.
uint32_t WavRate(const std::string& path) {
  const std::string data = ReadText(path);
  for (size_t at = 12; at + 8 <= data.size();) {
    uint32_t size = 0;
    std::memcpy(&size, data.data() + at + 4, 4);
    if (data.compare(at, 4, "fmt ") == 0 && at + 16 <= data.size()) {
      uint32_t rate = 0;
      std::memcpy(&rate, data.data() + at + 12, 4);
      return rate;
    }
    at += 8 + size + (size & 1);
  }
  return 0;
}

// The sheet decodes samples and the headless sound compiles and decodes them as the
// session has them do.
class SheetCommandTest : public SheetFixture {
 protected:
  SheetCommandTest() {
    decoder_ = [](const std::string& path) { return DecodeSample(path); };
  }
};

// Notes the folder the export's chooser shows, then closes it as a cancel does.
struct ExportProbe {
  KvoView* view;
  std::string shown = "(not shown)";
  static void Look(void* data) {
    auto* probe = static_cast<ExportProbe*>(data);
    ExportPanel* panel = probe->view->Exporter();
    Fl_File_Chooser* chooser = panel ? panel->Chooser() : nullptr;
    if (!chooser || !chooser->shown()) {
      Fl::repeat_timeout(0.05, Look, data);
      return;
    }
    probe->shown = chooser->directory() ? chooser->directory() : "";
    chooser->newButton->window()->do_callback();  // as closing the panel does
  }
};

TEST_F(SheetCommandTest, RealAndControllerFieldsFollowTheirRules) {
  Open();
  sound_param& p = synth_.Params();
  const preset_field cx1 = GroupField(kDcxdtGroup, 1), ax4 = GroupField(kAxGroup, 4);
  struct row {
    preset_field field;
    const char* text;
    float real;    // dcxdt.vel afterwards (starts at 7)
    int32 number;  // ax.ctlnum afterwards (starts at 5)
    bool alert;
  };
  const row rows[] = {
      {cx1, "0.25abc", 0.25f, 5, false}, {cx1, "abc", 0.0f, 5, false},   {cx1, "nan", 7.0f, 5, false},
      {ax4, "-1", 7.0f, 5, true},        {ax4, "128", 7.0f, 5, true},    {ax4, "0", 7.0f, 0, false},
      {ax4, "127", 7.0f, 127, false},    {ax4, "12.9", 7.0f, 12, false}, {ax4, "  64", 7.0f, 64, false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.field == cx1 ? "dCx vel" : "Ax ctl number") + " '" + r.text + "'");
    p.dcxdt.vel = 7.0f;
    p.ax.ctlnum = 5;
    view_->soundAuthor = "Someone";
    view_->functionAuthor = "Someone";
    const size_t before = alerts_.size();
    Enter(r.field, r.text);
    EXPECT_EQ(float(p.dcxdt.vel), r.real);
    EXPECT_EQ(int32(p.ax.ctlnum), r.number);
    ASSERT_EQ(alerts_.size(), before + (r.alert ? 1 : 0));
    if (r.alert) {
      EXPECT_EQ(alerts_.back().text, "Controller number must be between 0 and 127.");
      EXPECT_EQ(alerts_.back().title, "Error");
    }
    EXPECT_EQ(view_->soundAuthor, kDefaultAuthor);  // an edit of the sound
    EXPECT_EQ(view_->functionAuthor, "Someone");
    EXPECT_STREQ(F(r.field)->value(), r.text);  // the field keeps the text as typed
  }
  Enter(kFyField, "2.5");
  EXPECT_EQ(float(p.fy), 2.5f);
  Enter(GroupField(kCy0Group, 3), "0.125");
  EXPECT_EQ(float(p.cy0.ctl), 0.125f);
}

TEST_F(SheetCommandTest, DisplayAndLinkFieldsReachTheFunctionViewWithoutAnEditMark) {
  Open();
  view_->soundAuthor = "S";
  view_->functionAuthor = "F";
  Enter(kDisplayWidthField, "30");
  EXPECT_FLOAT_EQ(view_->FunctionView()->Scale(), 0.1f);
  for (const char* text : {"0", "-5", "abc"}) {
    Enter(kDisplayWidthField, text);
    EXPECT_FLOAT_EQ(view_->FunctionView()->Scale(), 0.1f) << text;
  }
  Enter(kLinkFunctionXField, "1.5");
  const float linkY = view_->FunctionView()->LinkScreenY();
  Enter(kLinkScreenYField, "nan");
  EXPECT_EQ(view_->FunctionView()->LinkFunctionX(), 1.5f);
  EXPECT_EQ(view_->FunctionView()->LinkScreenY(), linkY);
  EXPECT_TRUE(alerts_.empty()) << LastAlert();
  EXPECT_EQ(view_->soundAuthor, "S");
  EXPECT_EQ(view_->functionAuthor, "F");
}

// A sample load enables the frequency field and makes the next function document a
// sample function; every compile, failed or not, turns it back.
TEST_F(SheetCommandTest, SampleFrequencyCompileAndTheFunctionRoot) {
  Open();
  view_->functionAuthor = "F";
  Run(Command::LoadSample, user_ / "samples/vowel.wav");
  ASSERT_TRUE(alerts_.empty()) << LastAlert();
  EXPECT_TRUE(view_->sampleFunction);
  EXPECT_TRUE(F(kSampleFrequencyField)->active());
  EXPECT_EQ(view_->functionAuthor, kDefaultAuthor);
  const uint32_t rate = WavRate(user_ / "samples/vowel.wav");
  ASSERT_GT(rate, 0u);

  Enter(kSampleFrequencyField, "220");
  const SampleTerrain& sample = synth_.Sample();
  EXPECT_FLOAT_EQ(sample.T(), float(rate) / 220.0f);
  const float t = sample.T(), a = sample.Alphap();
  view_->functionAuthor = "F";
  Enter(kSampleFrequencyField, "0");  // no frequency: the sample keeps its own
  EXPECT_EQ(sample.T(), t);
  EXPECT_EQ(sample.Alphap(), a);
  EXPECT_EQ(view_->functionAuthor, kDefaultAuthor);
  Run(Command::SaveFunction, "sampled");
  EXPECT_EQ(RootOf(user_ / "functions/sampled"), "kvosamplefunction");

  view_->functionAuthor = "F";
  Enter(kExpressionField, "x+");  // refused by the compiler
  WaitForCompile();
  EXPECT_FALSE(alerts_.empty());
  EXPECT_FALSE(view_->sampleFunction);
  EXPECT_FALSE(F(kSampleFrequencyField)->active());
  EXPECT_EQ(view_->functionAuthor, kDefaultAuthor);
  Run(Command::SaveFunction, "compiled");
  EXPECT_EQ(RootOf(user_ / "functions/compiled"), "kvofunction");
}

// Every panel opens on the user's folder of its kind; the saves land there with their
// file types, change no author, and never touch the program's folder.
TEST_F(SheetCommandTest, PanelsAndSavesUseTheUsersFolderWithTheirFileTypes) {
  Open();
  const struct {
    Command code;
    const char* kind;
  } panels[] = {{Command::SaveFunction, "functions"},
                {Command::LoadFunction, "functions"},
                {Command::SaveSound, "sounds"},
                {Command::LoadSound, "sounds"},
                {Command::LoadSample, "samples"}};
  for (const auto& p : panels) {
    asked_.clear();
    Run(p.code, "");
    ASSERT_EQ(asked_.size(), 1u) << p.kind;
    EXPECT_EQ(fs::path(asked_[0].folder), fs::path(user_ / p.kind)) << p.kind;
  }
  EXPECT_TRUE(alerts_.empty()) << LastAlert();

  const std::string shippedDefault = ReadText(app_ / "sounds/default.xml");
  view_->soundAuthor = "Ann";
  view_->functionAuthor = "Bob";
  Run(Command::SaveSound, app_ / "sounds/default.xml");
  Run(Command::SaveFunction, "curve");
  EXPECT_TRUE(alerts_.empty()) << LastAlert();
  EXPECT_EQ(RootOf(user_ / "sounds/default.xml"), "kvosound");
  EXPECT_EQ(ReadText(app_ / "sounds/default.xml"), shippedDefault);
  EXPECT_EQ(view_->soundAuthor, "Ann");
  EXPECT_EQ(view_->functionAuthor, "Bob");
  // A file system that keeps no types still holds the documents.
  const std::string soundType = FileType(user_ / "sounds/default.xml");
  if (!soundType.empty()) {
    EXPECT_EQ(soundType, kSoundFileType);
    EXPECT_EQ(FileType(user_ / "functions/curve"), kFunctionFileType);
  }

  // A function saved under a name of the compiler's files is refused, in any folder.
  const std::string shippedTemplate = ReadText(app_ / "functions/addon.c");
  for (const char* name : {"addon.c", "recent", "recent.c"}) {
    Run(Command::SaveFunction, app_ / (std::string("functions/") + name));
    EXPECT_EQ(LastAlert(), std::string(name) + ": could not be saved (the name is one of the compiler's own files)");
    EXPECT_FALSE(fs::exists(user_ / (std::string("functions/") + name))) << name;
  }
  EXPECT_EQ(ReadText(app_ / "functions/addon.c"), shippedTemplate);

  // The export command shows the image panel on the user's images/.
  ExportProbe probe{view_};
  Fl::add_timeout(0.05, ExportProbe::Look, &probe);
  Dispatch(*view_, {Command::Export});
  Fl::remove_timeout(ExportProbe::Look, &probe);  // in case the panel never showed
  EXPECT_EQ(fs::path(probe.shown).lexically_normal(), fs::path(user_ / "images").lexically_normal());
}

TEST_F(SheetCommandTest, AFailedSaveAlertsWithThePathAndKeepsTheOldFile) {
  Open();
  fs::remove_all(user_ / "sounds");
  Run(Command::SaveSound, "bell");
  ASSERT_EQ(alerts_.size(), 1u);
  EXPECT_EQ(alerts_[0].text, "bell: could not be saved in " + user_ / "sounds" + " (No such file or directory)");

  // A write that fails part way (the file size limit) leaves the previous file whole.
  fs::create_directory(user_ / "sounds");
  const std::string old = user_ / "sounds/old";
  WriteText(old, "the previous sound");
  rlimit saved;
  getrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = 100;
  setrlimit(RLIMIT_FSIZE, &small);
  Run(Command::SaveSound, "old");
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, SIG_DFL);
  ASSERT_EQ(alerts_.size(), 2u);
  EXPECT_EQ(alerts_[1].text.rfind("old: could not be saved in " + user_ / "sounds" + " (", 0), 0u) << alerts_[1].text;
  EXPECT_EQ(ReadText(old), "the previous sound");
}

// What the sheet starts with: the shipped default sound, the user's own default over
// it, or, with none at all, the built-in defaults after an alert.
TEST_F(SheetCommandTest, TheSoundAtStartUp) {
  const struct {
    const char* start;
    bool shipped, users;
    const char* expression;
    const char* ax0;
    float axOne, cy0One;
    bool severalAxPoints;
    const char* alert;
  } rows[] = {
      {"the shipped default", true, false, "0.7*sin(1.5*x)*cos(y)", "0.7", 0.7f, 0.4f, true, nullptr},
      {"the user's default", true, true, "x", "1", 1.0f, 0.0f, false, nullptr},
      {"no default", false, false, "(5*(x*y*y-y*x*x)-3*(x-y))/((1+x*x+y*y)*(1+x*x+y*y))", "1", 1.0f, 0.0f, false,
       "This is not a valid function."},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.start);
    fs::remove(app_ / "sounds/default.xml");
    fs::remove(user_ / "sounds/default.xml");
    if (r.users) WriteText(user_ / "sounds/default.xml", kvotest::UnitCircleDocument());
    alerts_.clear();
    Open(r.shipped);
    if (r.alert) {
      ASSERT_EQ(alerts_.size(), 1u);
      EXPECT_EQ(alerts_[0].text, r.alert);
    } else {
      EXPECT_TRUE(alerts_.empty()) << LastAlert();
    }
    EXPECT_STREQ(F(kExpressionField)->value(), r.expression);
    EXPECT_STREQ(F(GroupField(kAxGroup, 0))->value(), r.ax0);
    EXPECT_EQ(float(synth_.Params().ax.one), r.axOne);
    EXPECT_EQ(float(synth_.Params().cy0.one), r.cy0One);
    EXPECT_EQ(synth_.Envelope(2).CountPoints() > 1, r.severalAxPoints);
    EXPECT_EQ(view_->soundAuthor, kDefaultAuthor);  // the document's fields count as edits
    EXPECT_EQ(view_->UndoSteps(), 0u);              // undo stops at the sound the sheet starts with
    Close();
  }
}

// Every failed load names the file and the reason, and changes nothing.
TEST_F(SheetCommandTest, LoadErrorsNameTheFileAndTheReason) {
  Open();
  WriteText(user_ / "sounds/glass.xml", ReadText(Resources() + "/functions/ripples.xml"));
  WriteText(user_ / "functions/bass.xml", ReadText(Resources() + "/sounds/round-bass.xml"));
  WriteText(user_ / "sounds/notes.xml", "some words, no markup");
  WriteText(user_ / "samples/notes.wav", "not audio either");
  fs::create_directories(user_ / "sounds/folder.xml");
  const std::vector<std::string> texts = FieldTexts();
  const float ax = synth_.Params().ax.one;
  const size_t steps = view_->UndoSteps();
  const struct {
    Command code;
    const char* file;
    const char* alert;
  } rows[] = {
      {Command::LoadSound, "sounds/glass.xml", "glass.xml: not a sound document (the root element is kvofunction)"},
      {Command::LoadSound, "sounds/notes.xml", "notes.xml: not a sound document (it is not markup)"},
      {Command::LoadSound, "sounds/folder.xml", "folder.xml: could not be read (it is a folder)"},
      {Command::LoadFunction, "functions/bass.xml", "bass.xml: not a function document (the root element is kvosound)"},
      {Command::LoadSample, "samples/notes.wav",
       "Could not load sample: notes.wav (not an audio file that can be decoded)"},
      {Command::LoadSample, "samples/gone.wav", "Could not load sample: gone.wav (No such file or directory)"},
  };
  for (const auto& r : rows) {
    const size_t before = alerts_.size();
    Run(r.code, user_ / r.file);
    ASSERT_EQ(alerts_.size(), before + 1) << r.file;
    EXPECT_EQ(alerts_.back().text, r.alert);
  }
  EXPECT_EQ(FieldTexts(), texts);
  EXPECT_EQ(float(synth_.Params().ax.one), ax);
  EXPECT_FALSE(view_->sampleFunction);
  EXPECT_EQ(view_->UndoSteps(), steps);

  // A function document that is one loads, and an expression function keeps its author.
  view_->functionAuthor = "X";
  Run(Command::LoadFunction, Resources() + "/functions/ripples.xml");
  EXPECT_STREQ(F(kExpressionField)->value(), "sin(x*x+y*y)");
  EXPECT_EQ(view_->functionAuthor, "Kvo Sound Team");
  EXPECT_EQ(alerts_.size(), std::size(rows));
}

// A leaf sample name is the user's sample when there is one, and stays a leaf name.
TEST_F(SheetCommandTest, LeafSampleNamesFindTheUsersSamplesFirst) {
  Open();
  fs::copy_file(app_ / "samples/vowel.wav", user_ / "samples/mine.wav");
  WriteText(user_ / "functions/mine.xml",
            "<?xml version=\"1.0\"?>\n<!DOCTYPE kvosamplefunction SYSTEM \"u\">\n\n"
            "<kvosamplefunction><samplefile>mine.wav</samplefile><frequency>220</frequency></kvosamplefunction>");
  Run(Command::LoadFunction, user_ / "functions/mine.xml");
  EXPECT_TRUE(alerts_.empty()) << LastAlert();
  EXPECT_TRUE(view_->sampleFunction);
  EXPECT_EQ(view_->sampleFile, "mine.wav");
  EXPECT_GT(synth_.Sample().Length(), 0);
  Run(Command::SaveFunction, "again.xml");
  MXDocument again((user_ / "functions/again.xml").c_str());
  ASSERT_NE(again.root, nullptr);
  ASSERT_NE(FindElement(again.root, "samplefile"), nullptr);
  EXPECT_EQ(std::string(FindElement(again.root, "samplefile")->GetContainedText().String()), "mine.wav");

  // Picked from the user's samples/ it is written by its leaf name too; from elsewhere
  // by its path.
  Run(Command::LoadSample, user_ / "samples/mine.wav");
  EXPECT_EQ(view_->sampleFile, "mine.wav");
  fs::copy_file(app_ / "samples/vowel.wav", app_ / "elsewhere.wav");
  Run(Command::LoadSample, app_ / "elsewhere.wav");
  EXPECT_EQ(view_->sampleFile, app_ / "elsewhere.wav");
  EXPECT_TRUE(alerts_.empty()) << LastAlert();
}

// A sample function whose sample does not load leaves the expression playing. Its
// frequency is put into the field and the field's message is still handled like an
// edit, in the sheet as in the headless sound: the function counts as edited, so the
// document's author gives way, and with no sample loaded the spiral stays as it was.
TEST_F(SheetCommandTest, AFrequencyIsSentEvenWhenItsSampleDoesNotLoad) {
  Open();
  ASSERT_FALSE(view_->sampleFunction);
  const std::string path = user_ / "functions/lost.xml";
  WriteText(path,
            "<?xml version=\"1.0\"?>\n<kvosamplefunction><info><author>Sam</author></info>"
            "<samplefile>lost.wav</samplefile><frequency>330</frequency></kvosamplefunction>");
  Synth headlessSynth;
  HeadlessSound headless(&headlessSynth, app_.Path());
  headless.SetSampleDecoder(decoder_);
  const float t = synth_.Sample().T(), headlessT = headlessSynth.Sample().T();
  Run(Command::LoadFunction, path);
  EXPECT_EQ(alerts_.size(), 1u);  // the sample that did not load
  EXPECT_FALSE(view_->sampleFunction);
  EXPECT_STREQ(F(kSampleFrequencyField)->value(), "330");
  EXPECT_EQ(view_->functionAuthor, kDefaultAuthor);
  EXPECT_TRUE(headless.LoadFunctionDocument(path.c_str()));
  EXPECT_EQ(headless.Alerts().size(), 1u);
  EXPECT_EQ(headless.State().fields[kSampleFrequencyField], "330");
  EXPECT_EQ(headless.State().functionAuthor, kDefaultAuthor);
  EXPECT_EQ(synth_.Sample().T(), t);
  EXPECT_EQ(headlessSynth.Sample().T(), headlessT);
}

// All notes off silences held notes at once; the channel chosen before stays marked
// and its filter in force.
TEST_F(SheetCommandTest, PanicSilencesHeldNotesAndKeepsTheChannel) {
  Open();
  view_->ChannelMenu()->picked(&view_->ChannelMenu()->menu()[3]);  // channel 3, as a click picks it
  ASSERT_EQ(synth_.Channel(), 2);
  synth_.SetVoiceLimit(20);
  float out[256];
  for (uint8_t note : {60, 64, 67}) ASSERT_TRUE(synth_.NoteOn(2, note, 100));
  synth_.Render(out, 256);
  ASSERT_EQ(synth_.CountVox(), 3);
  Dispatch(*view_, {Command::Panic});
  synth_.Render(out, 256);
  EXPECT_EQ(synth_.CountVox(), 0);
  EXPECT_EQ(KvoView::MenuText(view_->ChannelMenu()), "channel 3");
  ASSERT_TRUE(synth_.NoteOn(0, 60, 100));
  ASSERT_TRUE(synth_.NoteOn(2, 62, 100));
  synth_.Render(out, 256);
  EXPECT_EQ(synth_.CountVox(), 1);
}

}  // namespace
