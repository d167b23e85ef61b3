// The editor view's construction, teardown, formula drawing, MIDI device menu and the
// hosts it offers the compiler and the sample loader. Window thread only.
#include "KvoView.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "AppDirectory.h"
#include "Entry.h"
#include "EnvView.h"
#include "FilePanel.h"
#include "FileTypeFilter.h"
#include "R2RFView.h"
#include "UserFiles.h"
#include "Application.h"
#include "engine/SampleTerrain.h"

namespace {

constexpr rgb_color kGrey = {80, 80, 80, 0};
constexpr rgb_color kDcxColor = {128, 0, 0, 0};
constexpr rgb_color kDcyColor = {0, 0, 128, 0};
constexpr rgb_color kAxColor = {192, 64, 64, 0};
constexpr rgb_color kAyColor = {64, 64, 192, 0};
constexpr rgb_color kEnvViewColor = {180, 180, 180, 0};

const char* const kXLine = "x(t) = Cx(t) + Ax(t) * cos(2*pi*";
const char* const kYLine = "y(t) = Cy(t) + Ay(t) * sin(2*pi*";
// The texts before each start-centre field, every earlier field standing as a blank.
const char* const kStartCentreTexts[5] = {
    "x(t) = Cx(t) + Ax(t) * cos(2*pi* *f*t)  Cx(0) =",
    "x(t) = Cx(t) + Ax(t) * cos(2*pi* *f*t)  Cx(0) =  +",
    "x(t) = Cx(t) + Ax(t) * cos(2*pi* *f*t)  Cx(0) =  +  * Vel +",
    "x(t) = Cx(t) + Ax(t) * cos(2*pi* *f*t)  Cx(0) =  +  * Vel +  * Key +",
    "x(t) = Cx(t) + Ax(t) * cos(2*pi* *f*t)  Cx(0) =  +  * Vel +  * Key +  * Ctl ",
};
const char* const kLinkTexts[4] = {"link (", "link ( ,", "link ( , ) to (", "link ( , ) to ( ,"};

struct formula_font {
  BFont font;
  float a = 0;  // ascent
  float h = 0;  // ascent + descent + leading
  float W(const char* s) const { return font.StringWidth(s); }
};

formula_font MakeFormulaFont(const BView* view) {
  formula_font f;
  view->GetFont(&f.font);
  f.font.SetFace(B_ITALIC_FACE);
  f.font.SetSize(12);
  font_height height;
  f.font.GetHeight(&height);
  f.a = height.ascent;
  f.h = height.ascent + height.descent + height.leading;
  return f;
}

// A text field's frame: left, right and bottom fixed, 10 high.
BRect FieldFrame(float left, float right, float bottom) { return BRect(left, bottom - 10, right, bottom); }

// A field grows upwards to its font's height, which may reach into what stands above
// it: then it goes down, just far enough to clear `above`.
void MoveBelow(BView* view, float aboveBottom) {
  const float overlap = aboveBottom + 1 - view->Frame().top;
  if (overlap > 0) view->MoveBy(0, overlap);
}

// Widens a button (or bar) to `width` pixels about its centre when its label needs it.
void WidenAboutCentre(BView* view, float width) {
  const BRect f = view->Frame();
  const float grow = width - (f.Width() + 1);
  if (grow <= 0) return;
  view->MoveBy(-std::ceil(grow / 2), 0);
  view->ResizeBy(grow, 0);
}

// The code of a two-part name such as "Cx" + 3 -> 'Cx3_' or "C0x" + 3 -> 'C0x3'.
uint32 IndexedCode(const char* prefix, int32 index) {
  char code[5] = "____";
  const size_t n = std::strlen(prefix);
  std::memcpy(code, prefix, n);
  code[n] = char('0' + index);
  return FourCC(code);
}

// A menu item's code: the short prefix and one digit, or the long prefix and two
// ('VOX7', 'VO12'; 'MC_3', 'MC14').
uint32 NumberedCode(const char* shortPrefix, const char* longPrefix, int32 n) {
  char code[8];
  std::snprintf(code, sizeof code, "%s%d", n < 10 ? shortPrefix : longPrefix, int(n));
  return uint32(uint8(code[0])) << 24 | uint32(uint8(code[1])) << 16 | uint32(uint8(code[2])) << 8 | uint8(code[3]);
}

}  // namespace

KvoView::KvoView(BRect frame, const char* name, Synth& synth)
    : BView(frame, name, B_FOLLOW_ALL_SIDES, B_WILL_DRAW),
      synth(synth),
      controllers(synth.Controllers()),
      params(synth.Params()),
      functionFilter(nullptr),
      deviceBar(nullptr),
      channelBar(nullptr),
      deviceMenu(nullptr),
      voicesMenu(nullptr),
      channelMenu(nullptr),
      dcxEnvView(nullptr),
      dcyEnvView(nullptr),
      axEnvView(nullptr),
      ayEnvView(nullptr),
      functionView(nullptr),
      dcxdtFields{},
      dcydtFields{},
      axFields{},
      ayFields{},
      cx0Fields{},
      cy0Fields{},
      fxField(nullptr),
      fyField(nullptr),
      expressionField(nullptr),
      displayWidthField(nullptr),
      linkFunctionXField(nullptr),
      linkFunctionYField(nullptr),
      linkScreenXField(nullptr),
      linkScreenYField(nullptr),
      saveFunctionButton(nullptr),
      loadFunctionButton(nullptr),
      saveSoundButton(nullptr),
      loadSoundButton(nullptr),
      loadSampleButton(nullptr),
      sampleFrequencyField(nullptr),
      sampleFunction(0),
      inputBar(nullptr),
      panel(nullptr),
      compiler(this) {
  functionFilter = new FileTypeFilter("text/qd-Kvo-function");
  soundAuthor = "Beta User";
  functionAuthor = "Beta User";
  sampleFile = "";
  alphap = 0.1f;
  T = 100.0f;

  SetViewColor(204, 204, 204, 255);

  app_info info;
  if (be_app && be_app->GetAppInfo(&info) == B_OK) {
    BEntry entry(&info.ref, false);
    entry.GetPath(&appPath);
  }
  if (appPath.InitCheck() != B_OK) get_app_path(&appPath);

  const formula_font f = MakeFormulaFont(this);
  const float a = f.a, h = f.h;

  // Function view, top fields and buttons.
  functionView = new R2RFView(BRect(10, 10, 310, 310), "R2RFView", BPoint(0, 0), BPoint(0.5, 0.5),
                              0.05f, B_FOLLOW_NONE);
  AddChild(functionView);
  expressionField = new BTextControl(BRect(6, 317, 310, 327), "Fxy", nullptr,
                                     "(5*(x*y*y-y*x*x)-3*(x-y))/((1+x*x+y*y)*(1+x*x+y*y))",
                                     new BMessage(FourCC("Fxy_")));
  MoveBelow(expressionField, functionView->Frame().bottom);
  AddChild(expressionField);
  displayWidthField = new BTextControl(BRect(10 + f.W("displaywidth ="), 345, 230, 355), "Sc", nullptr, "15",
                                       new BMessage(FourCC("SCAL")));
  AddChild(displayWidthField);
  const float linkBottom = 351 + a + h;
  BTextControl** linkFields[4] = {&linkFunctionXField, &linkFunctionYField, &linkScreenXField,
                                  &linkScreenYField};
  const char* const linkNames[4] = {"LFx", "LFy", "LSx", "LSy"};
  const char* const linkTexts[4] = {"0", "0", "0.5", "0.5"};
  const uint32 linkCodes[4] = {FourCC("LFx_"), FourCC("LFy_"), FourCC("LSx_"), FourCC("LSy_")};
  for (int k = 0; k < 4; ++k) {
    const float left = 10 + 30 * k + f.W(kLinkTexts[k]);
    *linkFields[k] = new BTextControl(FieldFrame(left, left + 30, linkBottom), linkNames[k], nullptr,
                                      linkTexts[k], new BMessage(linkCodes[k]));
    AddChild(*linkFields[k]);
  }
  saveFunctionButton = new BButton(BRect(240, 345, 310, 370), "Save f(x,y)", "Save f(x,y)", new BMessage(FourCC("FUNS")));
  AddChild(saveFunctionButton);
  loadFunctionButton = new BButton(BRect(240, 375, 310, 400), "Load f(x,y)", "Load f(x,y)", new BMessage(FourCC("FUNL")));
  AddChild(loadFunctionButton);
  saveSoundButton = new BButton(BRect(240, 405, 310, 430), "Save Sound", "Save Sound", new BMessage(FourCC("SNDS")));
  AddChild(saveSoundButton);
  loadSoundButton = new BButton(BRect(240, 435, 310, 460), "Load Sound", "Load Sound", new BMessage(FourCC("SNDL")));
  AddChild(loadSoundButton);
  // The four buttons of the right column share one width, wide enough for every label.
  BButton* const column[4] = {saveFunctionButton, loadFunctionButton, saveSoundButton, loadSoundButton};
  float columnWidth = 0;
  for (BButton* b : column) columnWidth = std::max(columnWidth, b->LabelFitWidth());
  for (BButton* b : column) WidenAboutCentre(b, columnWidth);
  // As high as the "midi input" bar beside it, so the frequency line below has room.
  loadSampleButton = new BButton(BRect(10, 365 + a + h, 100, 384 + a + h), "Load Sample", "Load Sample",
                                 new BMessage(FourCC("SAML")));
  WidenAboutCentre(loadSampleButton, loadSampleButton->LabelFitWidth());
  AddChild(loadSampleButton);
  const float sfreqLeft = 10 + f.W("frequency:");
  sampleFrequencyField = new BTextControl(FieldFrame(sfreqLeft, sfreqLeft + 60, 402 + a + h), "SFreq", nullptr, "440",
                                          new BMessage(FourCC("SFRQ")));
  MoveBelow(sampleFrequencyField, loadSampleButton->Frame().bottom);
  AddChild(sampleFrequencyField);
  sampleFrequencyField->SetEnabled(false);

  BuildSheet(f.font);
  functionView->SetSoundParam(controllers, &params, synth.Voices());
}

void KvoView::BuildSheet(const BFont& measuringFont) {
  formula_font f;
  f.font = measuringFont;
  font_height height;
  f.font.GetHeight(&height);
  f.a = height.ascent;
  f.h = height.ascent + height.descent + height.leading;
  const float a = f.a, h = f.h;

  // Menus.
  deviceBar = new BMenuBar(BRect(10, 441, 110, 460), "Midi Device", B_FOLLOW_NONE, B_ITEMS_IN_ROW, false);
  voicesMenu = new BPopUpMenu("voices", true, true, B_ITEMS_IN_COLUMN);
  for (int32 n = 1; n <= kMaxVoices; ++n) {
    char label[32];
    if (n == 1)
      std::snprintf(label, sizeof label, "max. 1 voice");
    else
      std::snprintf(label, sizeof label, "max. %d voices", int(n));
    voicesMenu->AddItem(new BMenuItem(label, new BMessage(NumberedCode("VOX", "VO", n))));
  }
  deviceBar->AddItem(voicesMenu);
  AddChild(deviceBar);

  channelBar = new BMenuBar(BRect(120, 441, 220, 460), "Midi Channel", B_FOLLOW_NONE, B_ITEMS_IN_ROW, false);
  channelMenu = new BPopUpMenu("midi channel", true, true, B_ITEMS_IN_COLUMN);
  channelMenu->AddItem(new BMenuItem("all channels", new BMessage(FourCC("MC_A"))));
  channelMenu->AddSeparatorItem();
  for (int32 n = 1; n <= 16; ++n) {
    char label[32];
    std::snprintf(label, sizeof label, "channel %d", int(n));
    channelMenu->AddItem(new BMenuItem(label, new BMessage(NumberedCode("MC_", "MC", n))));
  }
  // A command rather than a channel: handling it gives the mark back to the channel.
  channelMenu->AddSeparatorItem();
  channelMenu->AddItem(new BMenuItem("all notes off (Esc)", new BMessage(kPanicCode)));
  channelMenu->AddItem(new BMenuItem("computer keyboard (F2)", new BMessage(kKeyboardCode)));
  channelMenu->SetTargetForItems(this);
  channelBar->AddItem(channelMenu);
  AddChild(channelBar);
  // Each bar is wide enough for its name and every item it can show marked (the two
  // commands never stay marked); the channel bar moves right as far as the voices
  // bar grew.
  auto fitWidth = [](const BMenuBar* bar, const BMenu* menu) {
    float width = bar->LabelFitWidth(menu->Name());
    for (int32 i = 0; i < menu->CountItems(); ++i) {
      const BMenuItem* item = menu->ItemAt(i);
      if (item->IsSeparator() || !item->Message()) continue;
      const uint32 what = item->Message()->what;
      if (what == kPanicCode || what == kKeyboardCode) continue;
      width = std::max(width, bar->LabelFitWidth(item->Label()));
    }
    return width;
  };
  const float voicesFit = fitWidth(deviceBar, voicesMenu);
  if (voicesFit > deviceBar->Frame().Width() + 1) deviceBar->ResizeTo(voicesFit - 1, deviceBar->Frame().Height());
  const float channelFit = fitWidth(channelBar, channelMenu);
  if (channelFit > channelBar->Frame().Width() + 1) channelBar->ResizeTo(channelFit - 1, channelBar->Frame().Height());
  constexpr float kBarGap = 4;
  if (channelBar->Frame().left < deviceBar->Frame().right + kBarGap)
    channelBar->MoveTo(deviceBar->Frame().right + kBarGap, channelBar->Frame().top);

  // The tuning, under the voices and channel menus.
  tuningBar = new BMenuBar(BRect(10, 465, 220, 484), "Tuning", B_FOLLOW_NONE, B_ITEMS_IN_ROW, false);
  tuningMenu = new BPopUpMenu("tuning", true, true, B_ITEMS_IN_COLUMN);
  tuningBar->AddItem(tuningMenu);
  AddChild(tuningBar);
  SetupTuningMenu();

  // The sources the MIDI service offers, beside the "Load Sample" button; refilled
  // whenever the service says they changed.
  inputBar = new BMenuBar(BRect(110, 365 + a + h, 230, 384 + a + h), "Midi Input", B_FOLLOW_NONE, B_ITEMS_IN_ROW,
                          false);
  deviceMenu = new BPopUpMenu("midi input", true, true, B_ITEMS_IN_COLUMN);
  inputBar->AddItem(deviceMenu);
  // Among the children (and so in the keyboard's order) it stands where it does on the
  // sheet: after the button beside it, before the frequency line below.
  AddChild(inputBar, sampleFrequencyField);
  SetupMidiMenu();

  // Envelope blocks.
  struct block {
    BRect frame;
    float vmin, vmax;
    const char* head;
    float yb;
    const char* prefix;
    rgb_color curve;
    EnvView** view;
    BTextControl** fields;
  };
  const block blocks[4] = {
      {BRect(440, 10, 925, 102), -1, 1, "dCx = ", 0, "Cx", kDcxColor, &dcxEnvView, dcxdtFields},
      {BRect(440, 112, 925, 204), -1, 1, "dCy = ", 102, "Cy", kDcyColor, &dcyEnvView, dcydtFields},
      {BRect(440, 218, 925, 310), 0, 1, "Ax = Env * (", 208, "Ax", kAxColor, &axEnvView, axFields},
      {BRect(440, 320, 925, 412), 0, 1, "Ay = Env * (", 310, "Ay", kAyColor, &ayEnvView, ayFields},
  };
  relaxed<EnvData*>* envRefs[4] = {&params.dcxdtenv, &params.dcydtenv, &params.axenv, &params.ayenv};
  for (int b = 0; b < 4; ++b) {
    const block& k = blocks[b];
    *k.view = new EnvView(k.frame, "EnvView", k.vmin, k.vmax, 10, B_FOLLOW_LEFT_RIGHT, kEnvViewColor, k.curve);
    AddChild(*k.view);
    envRefs[b]->store(*k.view);

    const float lefts[5] = {318 + f.W(k.head), 320 + f.W("+"), 320 + f.W("+"), 320 + f.W("+"),
                            350 + f.W("+  * Ctl ")};
    const float bottoms[5] = {k.yb + a + h / 2 + 7, k.yb + a + 2 * (h + 6), k.yb + a + 3 * (h + 6),
                              k.yb + a + 4 * (h + 6), k.yb + a + 4 * (h + 6)};
    for (int i = 0; i < 5; ++i) {
      char name[4] = {k.prefix[0], k.prefix[1], char('0' + i), 0};
      k.fields[i] = new BTextControl(FieldFrame(lefts[i], lefts[i] + 30, bottoms[i]), name, nullptr,
                                     i == 0 ? "1" : "0", new BMessage(IndexedCode(k.prefix, i)));
      AddChild(k.fields[i]);
      // Each default goes into the record as soon as its field exists.
      if (b < 2) {
        rate_coefficients& r = b == 0 ? params.dcxdt : params.dcydt;
        relaxed<float>* members[4] = {&r.env, &r.vel, &r.key, &r.ctl};
        if (i < 4)
          members[i]->store(i == 0 ? 1.0f : 0.0f);
        else
          r.ctlnum = 0;
      } else {
        level_coefficients& l = b == 2 ? params.ax : params.ay;
        relaxed<float>* members[4] = {&l.one, &l.vel, &l.key, &l.ctl};
        if (i < 4)
          members[i]->store(i == 0 ? 1.0f : 0.0f);
        else
          l.ctlnum = 0;
      }
    }
  }

  // Orbit lines: the y line's fields stand under the x line's.
  const float bx = 419 + a, by = 425 + a + h;
  const float ratioLeft = 320 + f.W(kXLine);
  for (int line = 0; line < 2; ++line) {
    const float bottom = line == 0 ? bx : by;
    BTextControl*& ratio = line == 0 ? fxField : fyField;
    ratio = new BTextControl(FieldFrame(ratioLeft, ratioLeft + 40, bottom), line == 0 ? "Fx" : "Fy", nullptr, "1",
                             new BMessage(FourCC(line == 0 ? "FRQx" : "FRQy")));
    AddChild(ratio);
    (line == 0 ? params.fx : params.fy) = 1.0f;
    level_coefficients& l = line == 0 ? params.cx0 : params.cy0;
    BTextControl** fields = line == 0 ? cx0Fields : cy0Fields;
    relaxed<float>* members[4] = {&l.one, &l.vel, &l.key, &l.ctl};
    for (int k = 0; k < 5; ++k) {
      const float left = 380 + 30 * k + f.W(kStartCentreTexts[k]);
      const char* prefix = line == 0 ? "C0x" : "C0y";
      char name[5] = {prefix[0], prefix[1], prefix[2], char('0' + k), 0};
      fields[k] = new BTextControl(FieldFrame(left, left + 30, bottom), name, nullptr, "0",
                                   new BMessage(IndexedCode(prefix, k)));
      AddChild(fields[k]);
      if (k < 4)
        members[k]->store(0.0f);
      else
        l.ctlnum = 0;
    }
  }
}

float KvoView::SheetWidth() const {
  constexpr float kRightMargin = 10;
  float width = Bounds().Width();
  for (int32 i = 0; i < CountChildren(); ++i) {
    const BView* child = ChildAt(i);
    // The envelope editors stretch with the view; they need only their own left part.
    if ((child->ResizingMode() & B_FOLLOW_LEFT_RIGHT) == B_FOLLOW_LEFT_RIGHT) continue;
    width = std::max(width, std::ceil(child->Frame().right) + kRightMargin);
  }
  return width;
}

KvoView::~KvoView() {
  SetMidiInput(nullptr);
  delete panel;
  panel = nullptr;
  delete functionFilter;
  functionFilter = nullptr;
  // The children (function view, envelope editors) point into the synth's records;
  // they go here, while the view is still whole, rather than in the base destructor.
  // The synth outlives the view: its envelope references go back to its own
  // envelopes before the editors go. Its audio has been stopped by now (the session
  // stops the devices before the window goes), so nothing reads the editors any more.
  relaxed<EnvData*>* envRefs[4] = {&params.dcxdtenv, &params.dcydtenv, &params.axenv, &params.ayenv};
  for (int i = 0; i < 4; ++i) envRefs[i]->store(&synth.Envelope(i));
  while (BView* child = ChildAt(0)) {
    RemoveChild(child);
    delete child;
  }
}

void KvoView::ErrorAlert(const char* text) {
  // Said on standard error as well, for whoever started kvo from a terminal.
  std::fprintf(stderr, "kvo: %s\n", text ? text : "");
  (new BAlert("Error", text, "Ok", nullptr, nullptr, B_WIDTH_AS_USUAL, B_STOP_ALERT))->Go();
}

void KvoView::Alert(const char* title, const char* text, const char* button, alert_kind kind) {
  std::string named;
  if (!loadingSample_.empty()) {
    named = SampleProblem(loadingSample_);
    text = named.c_str();
  }
  alert_type type = B_INFO_ALERT;
  switch (kind) {
    case kInfoAlert: type = B_INFO_ALERT; break;
    case kIdeaAlert: type = B_IDEA_ALERT; break;
    case kWarningAlert: type = B_WARNING_ALERT; break;
    case kStopAlert: type = B_STOP_ALERT; break;
  }
  (new BAlert(title, text, button, nullptr, nullptr, B_WIDTH_AS_USUAL, type))->Go();
}

void KvoView::Compile(const char* expression) { compiler.Compile(expression); }

status_t KvoView::MakeSourceFile(const char* expression, const char* sourcePath) {
  return compiler.MakeSourceFile(expression, sourcePath);
}

void KvoView::IncludeFunction(const char* sourcePath) { compiler.IncludeFunction(sourcePath); }

void KvoView::LoadSample(const char* path) {
  loadingSample_ = path ? path : "";
  sampleLoader.LoadSample(path, *this);
  loadingSample_.clear();
}

void KvoView::SetSampleName(const BString& name) {
  sampleFile = SampleDocumentName(name.String(), AppDirectory(), UserFolder()).c_str();
}

void KvoView::SetMidiInput(MidiInput* input) {
  if (midi_) {
    midi_->SetSourcesChanged(nullptr);
    if (!chosenSource_.empty()) midi_->Disconnect(chosenSource_);
  }
  chosenSource_.clear();
  midi_ = input;
  if (midi_) {
    // The notice comes on a thread of the MIDI service: it only posts, and the menu is
    // rebuilt on the window thread. The messenger finds the view by its token, so a
    // notice after the view is gone goes nowhere.
    const BMessenger self(this);
    midi_->SetSourcesChanged([self]() { self.SendMessage(kMidiSourcesChangedCode); });
  }
  SetupMidiMenu();
}

void KvoView::SetupMidiMenu() {
  if (!deviceMenu) return;
  while (BMenuItem* item = deviceMenu->RemoveItem(int32(0))) delete item;
  deviceMenu->AddItem(new BMenuItem("none", new BMessage(kMidiNoneCode)));
  bool chosenListed = false;
  if (midi_) {
    uint32 n = 0;
    for (const midi_source& source : midi_->Sources()) {
      BMessage* message = new BMessage(kMidiDeviceBase + ++n);
      message->AddString(kMidiSourceField, source.key.c_str());
      BMenuItem* item = new BMenuItem(source.name.c_str(), message);
      deviceMenu->AddItem(item);
      if (source.key == chosenSource_) {
        item->SetMarked(true);
        chosenListed = true;
      }
    }
  }
  // A source that went away took its connection with it.
  if (!chosenListed) chosenSource_.clear();
  deviceMenu->SetTargetForItems(this);
}

status_t KvoView::ChooseMidiSource(const std::string& key) {
  if (!midi_) return B_NO_INIT;
  if (!chosenSource_.empty()) {
    midi_->Disconnect(chosenSource_);
    chosenSource_.clear();
  }
  if (key.empty()) return B_OK;
  if (midi_->Connect(key)) {
    chosenSource_ = key;
    return B_OK;
  }
  std::string name = key;
  for (const midi_source& source : midi_->Sources())
    if (source.key == key) name = source.name;
  const std::string text = "Could not connect \"" + name + "\" to \"Kvo midi in\".";
  ErrorAlert(text.c_str());
  return B_ERROR;
}

void KvoView::Draw(BRect) {
  BFont font;
  GetFont(&font);
  font.SetFace(B_ITALIC_FACE);
  font.SetSize(12);
  font_height height;
  font.GetHeight(&height);
  SetFont(&font, B_FONT_ALL);
  const float a = height.ascent, h = height.ascent + height.descent + height.leading;
  auto W = [&](const char* s) { return font.StringWidth(s); };
  SetLowColor(ViewColor());
  SetHighColor(kGrey);

  auto env = [&](rgb_color colour) {
    SetHighColor(colour);
    DrawString("Env");
    SetHighColor(kGrey);
  };
  const char* const rowTexts[3] = {"* Vel", "* Key", "* Ctl"};

  // The drift equations.
  const char* heads[2] = {"dCx", "dCy"};
  const rgb_color driftColours[2] = {kDcxColor, kDcyColor};
  for (int b = 0; b < 2; ++b) {
    const float yo = 102 * b;
    DrawString(heads[b], BPoint(320, a + 10 + yo));
    StrokeLine(BPoint(320, a + 12 + yo), BPoint(320 + W(heads[b]), a + 12 + yo));
    DrawString("dt", BPoint(320, a + 10 + h + yo));
    DrawString(" = ", BPoint(320 + W(heads[b]), a + 10 + h / 2 + yo));
    DrawString(" * ", BPoint(350 + W(heads[b]) + W(" = "), a + 10 + h / 2 + yo));
    env(driftColours[b]);
    for (int k = 2; k <= 4; ++k) {
      const float y = a + 3 + k * (h + 6) + yo;
      DrawString("+", BPoint(320, y));
      DrawString(rowTexts[k - 2], BPoint(350 + W(" + "), y));
    }
  }

  // The radius equations.
  const char* radiusHeads[2] = {"Ax = ", "Ay = "};
  const rgb_color radiusColours[2] = {kAxColor, kAyColor};
  for (int b = 0; b < 2; ++b) {
    const float yo = 102 * b;
    DrawString(radiusHeads[b], BPoint(320, a + 218 + h / 2 + yo));
    env(radiusColours[b]);
    DrawString(" * (", BPoint(320 + W(radiusHeads[b]) + W("Env"), a + 218 + h / 2 + yo));
    for (int k = 2; k <= 4; ++k) {
      const float y = a + 211 + k * (h + 6) + yo;
      DrawString("+", BPoint(320, y));
      DrawString(rowTexts[k - 2], BPoint(350 + W(" + "), y));
    }
    DrawString(")", BPoint(380 + W(" + ") + W(" * Ctl "), a + 211 + 4 * (h + 6) + yo));
  }

  // The orbit lines; the y line's texts stand at the x line's measured positions.
  const float xs[6] = {
      360 + W("x(t) = Cx(t) + Ax(t) * cos(2*pi* "),
      380 + W("x(t) = Cx(t) + Ax(t) * cos(2*pi* *f*t)  "),
      410 + W("x(t) = Cx(t) + Ax(t) * cos(2*pi* *f*t)  Cx(0) ="),
      440 + W("x(t) = Cx(t) + Ax(t) * cos(2*pi* *f*t)  Cx(0) =  + "),
      470 + W("x(t) = Cx(t) + Ax(t) * cos(2*pi* *f*t)  Cx(0) =  +  * Vel + "),
      500 + W("x(t) = Cx(t) + Ax(t) * cos(2*pi* *f*t)  Cx(0) =  +  * Vel +  * Key + "),
  };
  const char* const xTexts[6] = {"*f*t)", "Cx(0) = ", " +", " * Vel +", " * Key +", " * Ctl"};
  const char* const yTexts[6] = {"*f*t)", "Cy(0) = ", " +", " * Vel +", " * Key +", " * Ctl"};
  for (int line = 0; line < 2; ++line) {
    const float y = line == 0 ? a + 422 : a + 428 + h;
    DrawString(line == 0 ? kXLine : kYLine, BPoint(320, y));
    for (int i = 0; i < 6; ++i) DrawString((line == 0 ? xTexts : yTexts)[i], BPoint(xs[i], y));
  }

  // The labels of the left column.
  DrawString("displaywidth =", BPoint(10, a + 345));
  const float linkY = a + 354 + h;
  DrawString("link (", BPoint(10, linkY));
  DrawString(",", BPoint(40 + W("link ( "), linkY));
  DrawString(") to (", BPoint(70 + W("link ( , "), linkY));
  DrawString(",", BPoint(100 + W("link ( , ) to ( "), linkY));
  DrawString(")", BPoint(130 + W("link ( , ) to ( , "), linkY));
  // The frequency line follows its field, which may stand lower than its rule says.
  const float frequencyY = sampleFrequencyField ? sampleFrequencyField->Frame().bottom + 3 : a + 405 + h;
  DrawString("frequency: ", BPoint(10, frequencyY));
  DrawString("Hz", BPoint(70 + W("frequency: "), frequencyY));
}

void KvoView::SetExpressionEnabled(bool enabled) {
  if (!expressionField || !LockWindow()) return;
  expressionField->SetEnabled(enabled);
  UnlockWindow();
}

void KvoView::SetExpressionText(const char* text) {
  if (!expressionField || !LockWindow()) return;
  expressionField->SetText(text);
  UnlockWindow();
}

void KvoView::SetViewFunction(terrain_function function) {
  if (functionView) functionView->SetFunction(function);
}

void KvoView::SetProducerFunction(terrain_function function) { synth.SetFunction(function); }

void KvoView::SetProducerFunctions(terrain_function function, terrain_block_function block) {
  synth.SetFunction(function, block);
}

// The synth is both the renderer and the note starter: the producer's install gave it
// the function already.
void KvoView::SetConsumerFunction(terrain_function) {}

std::string KvoView::AppDirectory() const {
  BPath directory;
  if (get_app_directory(&directory) == B_OK && directory.Path()) return directory.Path();
  BPath parent;
  if (appPath.GetParent(&parent) == B_OK && parent.Path()) return parent.Path();
  return ".";
}

bool KvoView::LockWindow() {
  // A view not yet in a window is touched by its one thread only.
  return Window() ? Window()->Lock() : true;
}

void KvoView::UnlockWindow() {
  if (Window()) Window()->Unlock();
}

void KvoView::SetSampleFrequencyEnabled(bool enabled) {
  if (sampleFrequencyField) sampleFrequencyField->SetEnabled(enabled);
}

void KvoView::InvokeSampleFrequency() {
  if (sampleFrequencyField) sampleFrequencyField->Invoke();
}
