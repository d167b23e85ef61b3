// The editor's command table, headless: the main window with its editor view, field
// messages dispatched through the window, file panels driven through their own
// controls, alerts captured.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cmath>
#include <string>

#include "AlertCapture.h"
#include "AppDirectory.h"
#include "EnvView.h"
#include "FilePanel.h"
#include "FilePanelPoseView.h"
#include "InterfaceKit.h"
#include "KvoView.h"
#include "KvoWindow.h"
#include "MXDocument.h"
#include "Node.h"
#include "NodeInfo.h"
#include "PresetDocuments.h"
#include "PresetFixture.h"
#include "R2RFVTranslatorSavePanel.h"
#include "R2RFView.h"
#include "SampleTerrain.h"
#include "UnitCircleDocument.h"
#include "UserFiles.h"
#include "engine/Synth.h"

namespace {

// An empty folder of its own, removed at the end.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "kvo user XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const std::string& Path() const { return path_; }
  std::string In(const std::string& relative) const { return path_ + "/" + relative; }

 private:
  std::string path_;
};

uint32 Code(const char* s) {
  return uint32(uint8(s[0])) << 24 | uint32(uint8(s[1])) << 16 | uint32(uint8(s[2])) << 8 | uint8(s[3]);
}

class EditorCommandTest : public ::testing::Test {
 protected:
  // The program's folder and the user's apart, the user's seeded from the program's
  // as at a first start (before the default sound is put beside the program).
  void SetUp() override {
    set_app_directory(app_.Path().c_str());
    set_user_directory(user_.Path().c_str());
    std::string error;
    ASSERT_GE(SeedUserFolder(app_.Path(), user_.Path(), &error), 0) << error;
  }
  void TearDown() override {
    // Without a running application the window stays ours: deleting it lets the
    // editor go before the synth it edits.
    if (window_) {
      window_->Lock();
      window_->Quit();
      window_->Unlock();
      delete window_;
    }
    set_app_directory(nullptr);
    set_user_directory(nullptr);
  }

  // The window as the program builds it; it loads sounds/default.xml at once.
  void Open(bool withDefaultSound = true) {
    if (withDefaultSound) fs::copy_file(SourceResources() + "/sounds/default.xml", app_.In("sounds/default.xml"));
    window_ = new KvoWindow(BRect(64, 100, 999, 610), synth_);
    view_ = window_->EditorView();
    window_->DispatchPending();
  }
  BTextControl* Field(const char* name) { return dynamic_cast<BTextControl*>(view_->FindView(name)); }
  // Types into a field and confirms it, as the user does.
  void Enter(const char* name, const char* text) {
    BTextControl* f = Field(name);
    ASSERT_NE(f, nullptr) << name;
    f->TypeText(text);
    f->CommitEdit(true);
    window_->DispatchPending();
  }
  void Press(const char* code) {
    window_->PostMessage(Code(code));
    window_->DispatchPending();
  }
  // Picks an entry of the current open panel and confirms it.
  void Choose(const std::string& name) {
    ASSERT_NE(view_->panel, nullptr);
    auto* pose = dynamic_cast<FilePanelPoseView*>(view_->panel->Window()->FindView("PoseView"));
    ASSERT_NE(pose, nullptr);
    ASSERT_GE(pose->IndexOf(name.c_str()), 0) << name;
    pose->Select(pose->IndexOf(name.c_str()));
    ASSERT_TRUE(view_->panel->Confirm());
    window_->DispatchPending();
  }
  void SaveAs(const std::string& name) {
    ASSERT_NE(view_->panel, nullptr);
    view_->panel->SetSaveText(name.c_str());
    ASSERT_TRUE(view_->panel->Confirm());
    window_->DispatchPending();
  }
  std::string RootOf(const std::string& path) {
    MXDocument d(path.c_str());
    return d.root ? d.root->Name().Std() : "";
  }

  TempAppDir app_;
  TempDir user_;
  AlertCapture alerts_;
  Synth synth_;
  KvoWindow* window_ = nullptr;
  KvoView* view_ = nullptr;
};

TEST_F(EditorCommandTest, RealAndControllerFieldsFollowTheirRules) {
  Open();
  struct row {
    const char* field;
    const char* text;
    float real;    // dcxdt.vel afterwards (starts at 7) for "Cx1"
    int32 number;  // ax.ctlnum afterwards (starts at 5) for "Ax4"
    bool alert;
  };
  const row rows[] = {
      {"Cx1", "0.25abc", 0.25f, 5, false}, {"Cx1", "abc", 0.0f, 5, false}, {"Cx1", "nan", 7.0f, 5, false},
      {"Ax4", "-1", 7.0f, 5, true},        {"Ax4", "128", 7.0f, 5, true},  {"Ax4", "0", 7.0f, 0, false},
      {"Ax4", "127", 7.0f, 127, false},    {"Ax4", "12.9", 7.0f, 12, false}, {"Ax4", "  64", 7.0f, 64, false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.field) + " '" + r.text + "'");
    view_->params.dcxdt.vel = 7.0f;
    view_->params.ax.ctlnum = 5;
    view_->soundAuthor = "Someone";
    view_->functionAuthor = "Someone";
    const size_t before = alerts_.Count();
    Enter(r.field, r.text);
    EXPECT_EQ(float(view_->params.dcxdt.vel), r.real);
    EXPECT_EQ(int32(view_->params.ax.ctlnum), r.number);
    ASSERT_EQ(alerts_.Count(), before + (r.alert ? 1 : 0));
    if (r.alert) {
      EXPECT_EQ(alerts_.Alerts().back().text, "Controller number must be between 0 and 127.");
      EXPECT_EQ(alerts_.Alerts().back().title, "Error");
    }
    EXPECT_EQ(view_->soundAuthor, "Beta User");
    EXPECT_EQ(view_->functionAuthor, "Someone");
    EXPECT_STREQ(Field(r.field)->Text(), r.text);  // the field keeps the text as typed
  }
  Enter("Fy", "2.5");
  EXPECT_EQ(float(view_->params.fy), 2.5f);
  Enter("C0y3", "0.125");
  EXPECT_EQ(float(view_->params.cy0.ctl), 0.125f);
}

TEST_F(EditorCommandTest, DisplayAndLinkFieldsReachTheFunctionViewWithoutAnEditMark) {
  Open();
  view_->soundAuthor = "S";
  view_->functionAuthor = "F";
  Enter("Sc", "30");
  EXPECT_EQ(view_->functionView->Scale(), 0.1f);
  for (const char* text : {"0", "-5", "abc"}) {
    Enter("Sc", text);
    EXPECT_EQ(view_->functionView->Scale(), 0.1f) << text;
  }
  Enter("LFx", "1.5");
  Enter("LSy", "nan");
  EXPECT_EQ(view_->functionView->LinkFunction().x, 1.5f);
  EXPECT_EQ(alerts_.Count(), 0u);
  EXPECT_EQ(view_->soundAuthor, "S");
  EXPECT_EQ(view_->functionAuthor, "F");
}

// A sample load enables SFreq and makes the next function document a sample function;
// every compile, failed or not, turns it back.
TEST_F(EditorCommandTest, SampleFrequencyCompileAndTheFunctionRoot) {
  Open();
  Press("SAML");
  ASSERT_NE(view_->panel, nullptr);
  view_->functionAuthor = "F";
  Choose("vowel.wav");
  EXPECT_EQ(view_->panel, nullptr);
  EXPECT_EQ(view_->sampleFunction, 1);
  EXPECT_TRUE(Field("SFreq")->IsEnabled());
  EXPECT_EQ(view_->functionAuthor, "Beta User");
  const float rate = view_->sampleLoader.DecodedFormat().u.raw_audio.frame_rate;

  Enter("SFreq", "220");
  EXPECT_FLOAT_EQ(float(T), rate / 220.0f);
  const float t = T, a = alphap;
  view_->functionAuthor = "F";
  Enter("SFreq", "0");
  EXPECT_EQ(float(T), t);
  EXPECT_EQ(float(alphap), a);
  EXPECT_EQ(view_->functionAuthor, "Beta User");

  Press("FUNS");
  SaveAs("sampled");
  EXPECT_EQ(RootOf(user_.In("functions/sampled")), "kvosamplefunction");

  view_->functionAuthor = "F";
  const size_t before = alerts_.Count();
  Enter("Fxy", "x+");  // refused by the compiler
  EXPECT_GT(alerts_.Count(), before);
  EXPECT_EQ(view_->sampleFunction, 0);
  EXPECT_FALSE(Field("SFreq")->IsEnabled());
  EXPECT_EQ(view_->functionAuthor, "Beta User");
  Press("FUNS");
  SaveAs("compiled");
  EXPECT_EQ(RootOf(user_.In("functions/compiled")), "kvofunction");
}

TEST_F(EditorCommandTest, SavesGoIntoTheUsersFolderWithTheirFileType) {
  Open();
  const std::string elsewhere = app_.In("elsewhere");
  fs::create_directory(elsewhere);
  view_->soundAuthor = "Ann";
  Press("SNDS");
  ASSERT_NE(view_->panel, nullptr);
  entry_ref shown;
  view_->panel->GetPanelDirectory(&shown);
  EXPECT_EQ(fs::path(shown.path), fs::path(user_.In("sounds")));
  ASSERT_EQ(view_->panel->SetPanelDirectory(elsewhere.c_str()), B_OK);
  SaveAs("bell");
  EXPECT_EQ(view_->panel, nullptr);
  EXPECT_EQ(alerts_.Count(), 0u);
  EXPECT_FALSE(fs::exists(elsewhere + "/bell"));
  const std::string bell = user_.In("sounds/bell");
  ASSERT_TRUE(fs::exists(bell));
  EXPECT_EQ(RootOf(bell), "kvosound");
  EXPECT_EQ(view_->soundAuthor, "Ann");  // saving changes no author
  BNode node(bell.c_str());
  BNodeInfo info(&node);
  char type[B_MIME_TYPE_LENGTH] = {};
  if (info.GetType(type) == B_OK) {
    EXPECT_STREQ(type, "text/qd-Kvo-sound");
  }

  Press("FUNS");
  SaveAs("curve");
  node.SetTo(user_.In("functions/curve").c_str());
  info.SetTo(&node);
  if (info.GetType(type) == B_OK) {
    EXPECT_STREQ(type, "text/qd-Kvo-function");
  }
}

TEST_F(EditorCommandTest, AFailedSaveAlertsWithThePathAndKeepsTheOldFile) {
  Open();
  // A missing folder.
  fs::remove_all(user_.In("sounds"));
  Press("SNDS");
  SaveAs("bell");
  ASSERT_EQ(alerts_.Count(), 1u);
  EXPECT_EQ(alerts_.Alerts()[0].text,
            "bell: could not be saved in " + user_.In("sounds") + " (No such file or directory)");
  EXPECT_EQ(view_->panel, nullptr);

  // A write that fails part way (the file size limit) leaves the previous file whole.
  fs::create_directory(user_.In("sounds"));
  const std::string old = user_.In("sounds/old");
  WriteText(old, "the previous sound");
  rlimit saved;
  getrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = 100;
  setrlimit(RLIMIT_FSIZE, &small);
  Press("SNDS");
  SaveAs("old");
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, SIG_DFL);
  ASSERT_EQ(alerts_.Count(), 2u);
  EXPECT_EQ(alerts_.Alerts()[1].text.rfind("old: could not be saved in " + user_.In("sounds") + " (", 0), 0u)
      << alerts_.Alerts()[1].text;
  EXPECT_EQ(ReadText(old), "the previous sound");
}

// Every shipped sound loaded through the panel leaves the view exactly as the headless
// sound (kvo-render) is left: the same field texts, points, record and saved file.
TEST_F(EditorCommandTest, LoadedSoundsMatchTheHeadlessSound) {
  Open();
  // One headless sound through the same sequence of loads as the view.
  HeadlessRig rig(app_.Path());
  ASSERT_TRUE(rig.sound.LoadSoundDocument((SourceResources() + "/sounds/default.xml").c_str()));
  for (const std::string& file : ShippedDocuments("sounds")) {
    const std::string name = fs::path(file).filename().string();
    SCOPED_TRACE(name);
    fs::copy_file(file, user_.In("sounds/" + name), fs::copy_options::overwrite_existing);
    Press("SNDL");
    Choose(name);
    EXPECT_EQ(view_->panel, nullptr);
    for (const AlertRecord& a : alerts_.Alerts()) ADD_FAILURE() << a.text;

    ASSERT_TRUE(rig.sound.LoadSoundDocument(file.c_str()));
    for (int32 f = 0; f < kPresetFieldCount; ++f) {
      BTextControl* control = nullptr;
      switch (f) {
        case kFxField: control = view_->fxField; break;
        case kFyField: control = view_->fyField; break;
        case kExpressionField: control = view_->expressionField; break;
        case kDisplayWidthField: control = view_->displayWidthField; break;
        case kLinkFunctionXField: control = view_->linkFunctionXField; break;
        case kLinkFunctionYField: control = view_->linkFunctionYField; break;
        case kLinkScreenXField: control = view_->linkScreenXField; break;
        case kLinkScreenYField: control = view_->linkScreenYField; break;
        case kSampleFrequencyField: control = view_->sampleFrequencyField; break;
        default: {
          BTextControl** groups[kGroupCount] = {view_->dcxdtFields, view_->dcydtFields, view_->axFields,
                                                view_->ayFields,    view_->cx0Fields,   view_->cy0Fields};
          control = groups[f / 5][f % 5];
        }
      }
      EXPECT_EQ(rig.sound.FieldText(preset_field(f)), control->Text()) << f;
      if (relaxed<float>* m = RealMember(view_->params, preset_field(f))) {
        EXPECT_EQ(float(*m), float(*RealMember(rig.params, preset_field(f)))) << f;
      }
      if (relaxed<int32>* m = ControllerMember(view_->params, preset_field(f))) {
        EXPECT_EQ(int32(*m), int32(*ControllerMember(rig.params, preset_field(f)))) << f;
      }
    }
    EXPECT_EQ(view_->soundAuthor, rig.sound.SoundAuthor());
    EXPECT_EQ(view_->functionAuthor, rig.sound.FunctionAuthor());
    EXPECT_EQ(view_->sampleFunction != 0, rig.sound.IsSampleFunction());

    Press("SNDS");
    SaveAs("copy.xml");
    ASSERT_EQ(rig.sound.SaveSoundDocument(app_.In("headless.xml").c_str()), 0);
    EXPECT_EQ(ReadText(user_.In("sounds/copy.xml")), ReadText(app_.In("headless.xml")));
  }
}

// Only one panel answers: a new file button closes the earlier panel, and a reply that
// is not the current panel's is read from itself and leaves the current panel alone.
TEST_F(EditorCommandTest, AnEarlierPanelsReplyLeavesTheCurrentPanel) {
  Open();
  fs::copy_file(SourceResources() + "/sounds/round-bass.xml", user_.In("sounds/round-bass.xml"));
  Press("SNDL");
  BMessage stale(*view_->panel->Message());
  const entry_ref bass(user_.In("sounds/round-bass.xml"));
  stale.AddRef("refs", &bass);
  Press("FUNL");
  BFilePanel* current = view_->panel;
  ASSERT_NE(current, nullptr);
  window_->PostMessage(&stale, view_);
  window_->DispatchPending();
  EXPECT_EQ(view_->panel, current);
  EXPECT_STREQ(view_->expressionField->Text(), "0.75*tanh(2*sin(x)*cos(y))");
  EXPECT_TRUE(current->IsShowing());

  // The current panel's own reply ends it.
  WriteText(user_.In("functions/f.xml"), ReadText(SourceResources() + "/functions/ripples.xml"));
  current->Refresh();
  view_->functionAuthor = "X";
  Choose("f.xml");
  EXPECT_EQ(view_->panel, nullptr);
  EXPECT_STREQ(view_->expressionField->Text(), "sin(x*x+y*y)");
  EXPECT_EQ(view_->functionAuthor, "Kvo Sound Team");  // an expression function keeps its author
}

TEST_F(EditorCommandTest, TheDefaultSoundPlaysAtStartUp) {
  Open();
  EXPECT_EQ(alerts_.Count(), 0u);
  EXPECT_STREQ(view_->expressionField->Text(), "0.7*sin(1.5*x)*cos(y)");
  EXPECT_STREQ(view_->axFields[0]->Text(), "0.7");
  EXPECT_EQ(float(view_->params.ax.one), 0.7f);
  EXPECT_EQ(float(view_->params.cy0.one), 0.4f);
  EXPECT_GT(view_->axEnvView->CountPoints(), 1);
  EXPECT_EQ(view_->soundAuthor, "Beta User");  // the field messages count as edits
}

TEST_F(EditorCommandTest, WithoutADefaultSoundTheBuiltInDefaultsStay) {
  Open(false);
  ASSERT_EQ(alerts_.Count(), 1u);
  EXPECT_EQ(alerts_.Alerts()[0].text, "This is not a valid function.");
  EXPECT_EQ(float(view_->params.ax.one), 1.0f);
  EXPECT_STREQ(view_->axFields[0]->Text(), "1");
  EXPECT_EQ(view_->axEnvView->CountPoints(), 1);
}

}  // namespace

namespace {

// The panels open on the user's folders, saves land there, and the program's folder
// (the shipped default, the compiler's template) is never written.
TEST_F(EditorCommandTest, PanelsAndSavesUseTheUsersFolderOnly) {
  Open();
  const struct {
    const char* button;
    const char* kind;
  } panels[] = {{"FUNS", "functions"}, {"FUNL", "functions"}, {"SNDS", "sounds"}, {"SNDL", "sounds"},
                {"SAML", "samples"}};
  for (const auto& p : panels) {
    Press(p.button);
    ASSERT_NE(view_->panel, nullptr) << p.button;
    entry_ref shown;
    view_->panel->GetPanelDirectory(&shown);
    EXPECT_EQ(fs::path(shown.path), fs::path(user_.In(p.kind))) << p.button;
  }
  const std::string shippedDefault = ReadText(app_.In("sounds/default.xml"));
  const std::string shippedTemplate = ReadText(app_.In("functions/addon.c"));
  Press("SNDS");
  SaveAs("default.xml");
  EXPECT_EQ(alerts_.Count(), 0u);
  EXPECT_EQ(RootOf(user_.In("sounds/default.xml")), "kvosound");
  EXPECT_EQ(ReadText(app_.In("sounds/default.xml")), shippedDefault);

  // A function saved under a name of the compiler's files is refused, in any folder.
  for (const char* name : {"addon.c", "recent", "recent.c"}) {
    Press("FUNS");
    SaveAs(name);
    ASSERT_FALSE(alerts_.Alerts().empty());
    EXPECT_EQ(alerts_.Alerts().back().text,
              std::string(name) + ": could not be saved (the name is one of the compiler's own files)");
    EXPECT_FALSE(fs::exists(user_.In(std::string("functions/") + name))) << name;
  }
  EXPECT_EQ(ReadText(app_.In("functions/addon.c")), shippedTemplate);

  // The export command (Ctrl+E) shows the image panel on the user's images/.
  auto* exportPanel = view_->functionView->SavePanel();
  ASSERT_NE(exportPanel, nullptr);
  EXPECT_FALSE(exportPanel->IsShowing());
  window_->PostMessage(kExportImageCode, view_);
  window_->DispatchPending();
  EXPECT_TRUE(exportPanel->IsShowing());
  entry_ref shown;
  exportPanel->GetPanelDirectory(&shown);
  EXPECT_EQ(fs::path(shown.path), fs::path(user_.In("images")));
}

// A default the user saved is the one the next start plays.
TEST_F(EditorCommandTest, TheUsersDefaultSoundWinsOverTheShippedOne) {
  kvotest::WriteUnitCircleDocument(user_.In("sounds/default.xml"));
  Open();
  EXPECT_EQ(alerts_.Count(), 0u);
  EXPECT_STREQ(view_->expressionField->Text(), "x");
  EXPECT_EQ(float(view_->params.ax.one), 1.0f);
  EXPECT_EQ(float(view_->params.cy0.one), 0.0f);
}

// Every failed load names the file and the reason, and changes nothing.
TEST_F(EditorCommandTest, LoadErrorsNameTheFileAndTheReason) {
  Open();
  WriteText(user_.In("sounds/glass.xml"), ReadText(SourceResources() + "/functions/ripples.xml"));
  WriteText(user_.In("functions/bass.xml"), ReadText(SourceResources() + "/sounds/round-bass.xml"));
  WriteText(user_.In("sounds/notes.xml"), "some words, no markup");
  WriteText(user_.In("samples/notes.wav"), "not audio either");
  const std::string expression = view_->expressionField->Text();
  const float ax = view_->params.ax.one;
  const struct {
    const char* button;
    const char* file;
    const char* alert;
  } rows[] = {
      {"SNDL", "glass.xml", "glass.xml: not a sound document (the root element is kvofunction)"},
      {"SNDL", "notes.xml", "notes.xml: not a sound document (it is not markup)"},
      {"FUNL", "bass.xml", "bass.xml: not a function document (the root element is kvosound)"},
      {"SAML", "notes.wav", "notes.wav: could not be loaded as a sample (not an audio file that can be decoded)"},
  };
  for (const auto& r : rows) {
    const size_t before = alerts_.Count();
    Press(r.button);
    Choose(r.file);
    ASSERT_EQ(alerts_.Count(), before + 1) << r.file;
    EXPECT_EQ(alerts_.Alerts().back().text, r.alert);
    EXPECT_EQ(view_->panel, nullptr);
  }
  EXPECT_EQ(view_->expressionField->Text(), expression);
  EXPECT_EQ(float(view_->params.ax.one), ax);
  EXPECT_EQ(view_->sampleFunction, 0);
}

// A leaf sample name is the user's sample when there is one, and is kept a leaf name.
TEST_F(EditorCommandTest, LeafSampleNamesFindTheUsersSamplesFirst) {
  Open();
  fs::copy_file(app_.In("samples/vowel.wav"), user_.In("samples/mine.wav"));
  const std::string head = "<?xml version=\"1.0\"?>\n<!DOCTYPE kvosamplefunction SYSTEM \"u\">\n\n";
  WriteText(user_.In("functions/mine.xml"),
            head + "<kvosamplefunction><samplefile>mine.wav</samplefile><frequency>220</frequency>"
                   "</kvosamplefunction>");
  Press("FUNL");
  Choose("mine.xml");
  EXPECT_EQ(alerts_.Count(), 0u);
  EXPECT_EQ(view_->sampleFunction, 1);
  EXPECT_EQ(view_->sampleFile, "mine.wav");
  EXPECT_GT(samplelength, 0);
  Press("FUNS");
  SaveAs("again.xml");
  MXDocument again(user_.In("functions/again.xml").c_str());
  ASSERT_NE(again.root, nullptr);
  ASSERT_NE(FindElement(again.root, "samplefile"), nullptr);
  EXPECT_EQ(FindElement(again.root, "samplefile")->GetContainedText(), "mine.wav");

  // A sample picked from the user's samples/ is written by its leaf name too.
  Press("SAML");
  Choose("mine.wav");
  EXPECT_EQ(view_->sampleFile, "mine.wav");
}

// All notes off, from the channel menu (or Escape), silences held notes at once and
// leaves the channel chosen before marked and in force.
TEST_F(EditorCommandTest, PanicSilencesHeldNotesAndKeepsTheChannel) {
  Open();
  BMenuItem* channel3 = view_->channelMenu->FindItem(Code("MC_3"));
  BMenuItem* panic = view_->channelMenu->FindItem(kPanicCode);
  ASSERT_NE(channel3, nullptr);
  ASSERT_NE(panic, nullptr);
  EXPECT_STREQ(panic->Label(), "all notes off (Esc)");
  channel3->Choose();
  window_->DispatchPending();
  synth_.SetVoiceLimit(20);
  std::vector<float> out(256);
  for (uint8 note : {60, 64, 67}) ASSERT_TRUE(synth_.NoteOn(2, note, 100));
  synth_.Render(out.data(), uint32(out.size()));
  ASSERT_EQ(synth_.CountVox(), 3);

  panic->Choose();
  window_->DispatchPending();
  synth_.Render(out.data(), uint32(out.size()));
  EXPECT_EQ(synth_.CountVox(), 0);
  EXPECT_EQ(view_->channelMenu->FindMarked(), channel3);
  // The channel filter still holds: channel 3 sounds, channel 1 does not.
  ASSERT_TRUE(synth_.NoteOn(0, 60, 100));
  ASSERT_TRUE(synth_.NoteOn(2, 62, 100));
  synth_.Render(out.data(), uint32(out.size()));
  EXPECT_EQ(synth_.CountVox(), 1);

  // The Escape key posts the same command to the editor view.
  window_->PostMessage(kPanicCode, view_);
  window_->DispatchPending();
  synth_.Render(out.data(), uint32(out.size()));
  EXPECT_EQ(synth_.CountVox(), 0);
}

}  // namespace
