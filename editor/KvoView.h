// The instrument's one content view: a sheet of formulas whose unlabelled fields set
// every sound parameter, and the owner of the engine (shared records, audio node, MIDI
// consumer) for the life of the program.
//
// Window thread only, unless a member says otherwise: the view, its controls and every
// command run on the thread of the main window's loop. The engine objects it owns run
// their own threads and read the shared records without locks.
#pragma once

#include <memory>

#include "AddonCompiler.h"
#include "InterfaceKit.h"
#include "MXDocument.h"
#include "MXFragment.h"
#include "MXString.h"
#include "MediaDefs.h"
#include "Path.h"
#include "SampleLoader.h"
#include "String.h"
#include "ToneProducerSetup.h"
#include "SupportDefs.h"
#include "VoiceTable.h"
#include "relaxed.h"
#include "sound_param.h"

class BFilePanel;
class EnvView;
class FileTypeFilter;
class KvoMidiConsumer;
class KvoToneProducer;
class R2RFView;
class BMidiProducer;
class BMidiRoster;

// Message codes of the MIDI device menu.
constexpr uint32 kMidiNoneCode = FourCC("MidO");
constexpr uint32 kMidiDeviceBase = FourCC("MD00");

// What the constructor managed to build. A construction that ends early (no MIDI
// roster, an engine failure) keeps the program running: later commands skip what is
// missing.
enum kvo_build_stage {
  kBuiltControls,  // function view, top fields, buttons and "SFreq" only
  kBuiltSheet,     // plus menus, envelope editors and every parameter field
  kBuiltEngine,    // plus the audio node and MIDI consumer, registered and connected
};

class KvoView : public BView, public AddonCompilerHost, public SampleHost {
 public:
  KvoView(BRect frame, const char* name);
  ~KvoView() override;

  void MessageReceived(BMessage* message) override;
  void Draw(BRect updateRect) override;

  // A modal "Error" alert with one "Ok" button; returns once it is closed.
  void ErrorAlert(const char* text) override;

  // The expression compiler (see AddonCompiler).
  void Compile(const char* expression);
  status_t MakeSourceFile(const char* expression, const char* sourcePath);
  void IncludeFunction(const char* sourcePath);

  // Loads an audio file as the sample terrain (see SampleLoader).
  void LoadSample(const char* path);

  // Rebuilds the MIDI device menu from the roster's producers.
  void SetupMidiMenu();

  // Function and sound documents.
  MXDocument* ConstructDocumentTemplate(MXString rootName);
  MXFragment* ConstructFunctionElement();
  long InterpretFunction(MXFragment* function);
  MXFragment* ConstructSoundElement();
  MXFragment* ConstructEnvdataElement(EnvView* envelope);
  void InterpretSound(MXFragment* sound);
  long InterpretEnvdataElement(EnvView* envelope, MXFragment* envdata);
  void LoadDefaultSound();

  // Tests: where the constructor and the device menu find the MIDI roster (null
  // restores BMidiRoster::MidiRoster). Window thread, while no editor view exists.
  static void SetMidiRosterLookup(BMidiRoster* (*lookup)());

  // How far construction got.
  kvo_build_stage BuildStage() const { return buildStage_; }
  // True once the audio node was started (and must be stopped on teardown).
  bool AudioStarted() const { return audioStarted_; }

  // Connects the MIDI producer with this roster id to "Kvo midi in", after
  // disconnecting the one chosen before; 0 only disconnects. B_OK on success.
  status_t ChooseMidiProducer(int32 producerId);
  // The roster id of the producer chosen last, 0 for none.
  int32 ChosenMidiProducer() const { return chosenProducer_; }

  // AddonCompilerHost.
  void SetExpressionEnabled(bool enabled) override;
  void SetExpressionText(const char* text) override;
  void SetViewFunction(terrain_function function) override;
  void SetProducerFunction(terrain_function function) override;
  void SetConsumerFunction(terrain_function function) override;
  std::string AppDirectory() const override;

  // SampleHost.
  void Alert(const char* title, const char* text, const char* button, alert_kind kind) override;
  void SetFunctionViewFunction(terrain_function f) override { SetViewFunction(f); }
  void SetRendererFunction(terrain_function f) override { SetProducerFunction(f); }
  void SetMidiFunction(terrain_function f) override { SetConsumerFunction(f); }
  void SetSampleFunction(bool isSample) override { sampleFunction = isSample ? 1 : 0; }
  void SetSampleName(const BString& name) override { sampleFile = name; }
  bool LockWindow() override;
  void UnlockWindow() override;
  void SetSampleFrequencyEnabled(bool enabled) override;
  void InvokeSampleFrequency() override;
  std::string ApplicationDirectory() const override { return AppDirectory(); }

  // Members in the order the editor's documents and commands know them. Pointers to
  // controls are null when construction ended before they were made.
  relaxed<float>* controllers;  // kControllerCount values, shared with the engine
  sound_param params;           // read by the audio and MIDI threads
  VoiceTable* voices;           // shared with the engine
  BPath appPath;
  FileTypeFilter* functionFilter;
  KvoMidiConsumer* midiConsumer;
  BMenuBar* deviceBar;
  BMenuBar* channelBar;
  BPopUpMenu* deviceMenu;
  BPopUpMenu* voicesMenu;
  BPopUpMenu* channelMenu;
  KvoToneProducer* toneProducer;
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
  // The audio connection kept between set-up and teardown.
  media_node producerNode;
  media_node mixerNode;
  media_source producerSource;
  media_destination mixerDestination;
  media_format connectionFormat;
  media_node timeSourceNode;
  // The menu bar that shows deviceMenu ("Midi Input").
  BMenuBar* inputBar;
  // The one file panel of the editor's file commands; null while none is open.
  BFilePanel* panel;
  AddonCompiler compiler;
  SampleLoader sampleLoader;

 private:
  void BuildSheet(const BFont& font);
  bool BuildEngine();
  void TearDownEngine();

  tone_producer_link audioLink_;
  kvo_build_stage buildStage_ = kBuiltControls;
  bool audioStarted_ = false;
  bool audioConnected_ = false;
  bool audioRegistered_ = false;
  bool consumerRegistered_ = false;
  int32 chosenProducer_ = 0;
};
