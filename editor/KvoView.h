// The instrument's one content view: a sheet of formulas whose unlabelled fields set
// every sound parameter of the synth it is given, and the "midi input" menu over the
// MIDI service it is given. It owns no engine and no device: the session that made the
// window owns the synth and the devices and outlives the view.
//
// Window thread only, unless a member says otherwise: the view, its controls and every
// command run on the thread of the main window's loop. The synth's audio thread reads
// the records the fields write without locks.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AddonCompiler.h"
#include "InterfaceKit.h"
#include "MXDocument.h"
#include "MXFragment.h"
#include "MXString.h"
#include "Path.h"
#include "SampleLoader.h"
#include "String.h"
#include "SupportDefs.h"
#include "engine/Synth.h"
#include "io/midi/MidiInput.h"

class BFilePanel;
class EnvView;
class FileTypeFilter;
class R2RFView;

// Message codes of the MIDI device menu: "none", and one code for every source item
// (the source's key travels in the message, so a list rebuilt in between never
// connects another source than the one clicked).
constexpr uint32 kMidiNoneCode = FourCC("MidO");
constexpr uint32 kMidiDeviceBase = FourCC("MD00");
// The code the MIDI service's change notice is turned into, and the field naming the
// source in a menu item's message.
constexpr uint32 kMidiSourcesChangedCode = FourCC("MIDI");
constexpr const char* kMidiSourceField = "kvo:source";
// All notes off: the "all notes off" item of the channel menu and the Escape key.
constexpr uint32 kPanicCode = FourCC("PANC");
// The function view's image export panel (Ctrl+E; a secondary click on the view also
// opens it).
constexpr uint32 kExportImageCode = FourCC("EXPT");
// Shows or hides the computer keyboard's window (its item in the channel menu, F2).
constexpr uint32 kKeyboardCode = FourCC("KEYB");
// The "tuning" menu: twelve equal steps (no tuning), and one code for every scale of
// the program's tunings/ (its path travels in the message).
constexpr uint32 kTuningDefaultCode = FourCC("TUN_");
constexpr uint32 kTuningBase = FourCC("TU00");
constexpr const char* kTuningPathField = "kvo:tuning";
// The "tuning" menu's first item.
constexpr const char* kDefaultTuningLabel = "12 equal (default)";

class KvoView : public BView, public AddonCompilerHost, public SampleHost {
 public:
  // synth outlives the view; its envelope references are pointed at the view's
  // envelope editors here, so the view must be built before the synth's audio starts.
  KvoView(BRect frame, const char* name, Synth& synth);
  ~KvoView() override;

  void MessageReceived(BMessage* message) override;
  void Draw(BRect updateRect) override;

  // The width the view needs so that every control of the sheet lies inside it: its
  // own width, or more where the rightmost control that keeps its place (plus the
  // margin the envelope editors keep on the right) reaches beyond. The sheet's fields
  // follow the measured font, so this does too.
  float SheetWidth() const;

  // A modal "Error" alert with one "Ok" button; returns once it is closed.
  void ErrorAlert(const char* text) override;

  // The expression compiler (see AddonCompiler).
  void Compile(const char* expression);
  status_t MakeSourceFile(const char* expression, const char* sourcePath);
  void IncludeFunction(const char* sourcePath);

  // Loads an audio file as the sample terrain (see SampleLoader). A file that cannot
  // be loaded gives an alert naming it and the reason.
  void LoadSample(const char* path);

  // The MIDI service whose sources the "midi input" menu lists (null: "none" alone).
  // A service set before is let go first: its connection is taken away and its change
  // notice stopped. The input must outlive the view or be replaced by null before it
  // goes.
  void SetMidiInput(MidiInput* input);
  MidiInput* Midi() const { return midi_; }

  // Rebuilds the "midi input" menu: "none", then the service's sources.
  void SetupMidiMenu();

  // Function and sound documents.
  MXDocument* ConstructDocumentTemplate(MXString rootName);
  MXFragment* ConstructFunctionElement();
  long InterpretFunction(MXFragment* function);
  MXFragment* ConstructSoundElement();
  MXFragment* ConstructEnvdataElement(EnvView* envelope);
  void InterpretSound(MXFragment* sound);
  long InterpretEnvdataElement(EnvView* envelope, MXFragment* envdata);
  // The user's sounds/default.xml when there is one, else the program's.
  void LoadDefaultSound();
  // Reads the sound document at path and applies it; a file that is not a sound
  // document leaves the editor as it is after an alert naming the file and the reason.
  // False then.
  bool LoadSoundFile(const char* path);
  // The same for a function document.
  bool LoadFunctionFile(const char* path);

  // Program change: loads the n-th sound of the program's sounds/ (sorted by name,
  // from 0) as "Load Sound" does. A program with no sound changes nothing and says so
  // on standard error; false then.
  bool LoadProgram(int32 program);

  // The "tuning" menu: "12 equal (default)", then the scales of the program's
  // tunings/, then the scale given at start-up when it is none of those. Rebuilt by
  // SetupTuningMenu.
  void SetupTuningMenu();
  // Reads the scale at path (empty: no tuning) with the keyboard mapping set by
  // SetKeymap and gives its table to the synth. A file that cannot be read or is
  // malformed gives an alert naming it and the line, and the tuning in force stays
  // (its item stays marked). False then.
  bool ChooseTuning(const std::string& path);
  // The scale in force ("" for none).
  const std::string& TuningPath() const { return tuningPath_; }
  // The keyboard mapping the menu's scales are laid out with ("" for the default).
  void SetKeymap(const std::string& path) { keymapPath_ = path; }
  const std::string& KeymapPath() const { return keymapPath_; }
  // Marks path (a scale already given to the synth, e.g. at start-up) as the tuning in
  // force without reading it again.
  void SetTuningShown(const std::string& path);

  // What the keyboard code does: set by the main window, which owns the keyboard's
  // window (nothing when unset).
  std::function<void()> toggleKeyboard;

  // Connects the source with this key to "Kvo midi in", after disconnecting the one
  // chosen before; an empty key only disconnects. A refused connection shows an alert.
  // B_OK on success.
  status_t ChooseMidiSource(const std::string& key);
  // The key of the source chosen last, empty for none.
  const std::string& ChosenMidiSource() const { return chosenSource_; }

  // AddonCompilerHost.
  void SetExpressionEnabled(bool enabled) override;
  void SetExpressionText(const char* text) override;
  void SetViewFunction(terrain_function function) override;
  void SetProducerFunction(terrain_function function) override;
  // The compiled add-on's block form too, so the renderer calls it once per chunk.
  void SetProducerFunctions(terrain_function function, terrain_block_function block) override;
  void SetConsumerFunction(terrain_function function) override;
  std::string AppDirectory() const override;

  // SampleHost.
  void Alert(const char* title, const char* text, const char* button, alert_kind kind) override;
  void SetFunctionViewFunction(terrain_function f) override { SetViewFunction(f); }
  void SetRendererFunction(terrain_function f) override { SetProducerFunction(f); }
  void SetMidiFunction(terrain_function f) override { SetConsumerFunction(f); }
  void SetSampleFunction(bool isSample) override { sampleFunction = isSample ? 1 : 0; }
  // A sample in the user's or the program's samples/ is named by its leaf name.
  void SetSampleName(const BString& name) override;
  bool LockWindow() override;
  void UnlockWindow() override;
  void SetSampleFrequencyEnabled(bool enabled) override;
  void InvokeSampleFrequency() override;
  std::string ApplicationDirectory() const override { return AppDirectory(); }

  // Members in the order the editor's documents and commands know them. The three
  // records are the synth's.
  Synth& synth;
  relaxed<float>* controllers;  // kControllerCount values, written by the audio thread
  sound_param& params;          // written here, read by the audio thread
  BPath appPath;
  FileTypeFilter* functionFilter;
  BMenuBar* deviceBar;
  BMenuBar* channelBar;
  BPopUpMenu* deviceMenu;
  BPopUpMenu* voicesMenu;
  BPopUpMenu* channelMenu;
  EnvView* dcxEnvView;
  EnvView* dcyEnvView;
  EnvView* axEnvView;
  EnvView* ayEnvView;
  R2RFView* functionView;
  BTextControl* dcxdtFields[5];
  BTextControl* dcydtFields[5];
  BTextControl* axFields[5];
  BTextControl* ayFields[5];
  BTextControl* cx0Fields[5];
  BTextControl* cy0Fields[5];
  BTextControl* fxField;
  BTextControl* fyField;
  BTextControl* expressionField;
  BTextControl* displayWidthField;
  BTextControl* linkFunctionXField;
  BTextControl* linkFunctionYField;
  BTextControl* linkScreenXField;
  BTextControl* linkScreenYField;
  BButton* saveFunctionButton;
  BButton* loadFunctionButton;
  BButton* saveSoundButton;
  BButton* loadSoundButton;
  BButton* loadSampleButton;
  BTextControl* sampleFrequencyField;
  BString soundAuthor;
  BString functionAuthor;
  BString sampleFile;
  int32 sampleFunction;
  // The menu bar that shows deviceMenu ("Midi Input").
  BMenuBar* inputBar;
  // The "tuning" menu and its bar, below the voices and channel menus.
  BMenuBar* tuningBar = nullptr;
  BPopUpMenu* tuningMenu = nullptr;
  // The one file panel of the editor's file commands; null while none is open.
  BFilePanel* panel;
  AddonCompiler compiler;
  SampleLoader sampleLoader;

 private:
  void BuildSheet(const BFont& font);

  MidiInput* midi_ = nullptr;
  std::string chosenSource_;
  // The path of the sample being loaded, while LoadSample runs: the loader's alert is
  // replaced by one that names the file.
  std::string loadingSample_;
  // The channel menu's item chosen last (the panic and keyboard items are no choice
  // of channel).
  BMenuItem* channelChoice_ = nullptr;
  void RestoreChannelMark();
  void MarkTuning();
  std::string tuningPath_;  // the scale in force, "" for none
  std::string keymapPath_;  // the mapping the scales are laid out with
};
