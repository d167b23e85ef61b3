// The instrument's formula sheet: unlabelled fields inside drawn formulas set every
// sound parameter of the sound it edits; buttons save and load function and sound
// documents and samples; menus choose the voice limit, the MIDI channel, the tuning and
// the MIDI source. The sound is a SoundModel (presets/SoundModel.h), which the sheet
// shows and which plays through the sheet's host (presets/SynthHost.h): a synth of this
// process for the window, messages to a plugin for a plugin's UI. The host outlives
// the view.
//
// Window thread only, unless a member says otherwise.
#pragma once

#include <FL/Fl_Group.H>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "presets/SoundModel.h"
#include "presets/SoundState.h"
#include "presets/SynthHost.h"
#include "ui/Commands.h"
#include "ui/MidiSources.h"

class Fl_Button;
class Fl_Input;
class Fl_Menu_Button;
class EnvView;
class ExportPanel;
class EnvData;
class R2RFView;

// The sheet's scales for large screens: 1 is the sheet as designed, 2 twice as large
// (fonts and layout together). kSheetScales are the ones the window offers.
constexpr float kMinSheetScale = 1.0f, kMaxSheetScale = 3.0f;
constexpr float kSheetScales[] = {1.0f, 1.25f, 1.5f, 1.75f, 2.0f, 2.5f, 3.0f};
bool IsSheetScale(float scale);  // finite and within kMinSheetScale..kMaxSheetScale

class KvoView : public Fl_Group, private SoundFront {
  // Made first: the model's wake-up holds the token, and the public references to the
  // document state below are into the model.
  struct WakeToken;
  std::shared_ptr<WakeToken> token_;
  std::unique_ptr<SoundModel> model_;

 public:
  // The sheet at (x, y) in its window, w by h pixels. Needs the display open: the
  // fields are placed from the measured fonts. The host outlives the view. At scale s
  // (one that IsSheetScale takes, else 1) its fonts are s times their size and every
  // control's frame s times its frame at 1: the window's w and h should be too.
  KvoView(int x, int y, int w, int h, SynthHost& host, float scale = 1.0f);
  float Scale() const { return scale_; }
  ~KvoView() override;
  KvoView(const KvoView&) = delete;
  KvoView& operator=(const KvoView&) = delete;

  void draw() override;
  int handle(int event) override;
  // The envelope editors stretch with the sheet; every other control keeps its place.
  void resize(int x, int y, int w, int h) override;

  // The width in pixels the sheet needs so that every control lies inside it with a
  // margin of 10 on the right: its own width, or more where a control that keeps its
  // place reaches beyond.
  int SheetWidth() const;

  // Documents. A file that is not a document of the kind leaves the sheet as it is
  // after an alert naming the file and the reason; false then.
  bool LoadSoundFile(const std::string& path);
  bool LoadFunctionFile(const std::string& path);
  // The user's sounds/default.xml when there is one, else the program's.
  void LoadDefaultSound();
  // Program change: the n-th sound of the program's sounds/ (sorted by name, from 0),
  // as Load Sound does. A program with no sound changes nothing and says so on
  // standard error; false then.
  bool LoadProgram(int program);
  // Writes the sheet as a sound or function document to path, atomically, with its
  // file type. An alert names the file and the reason when it fails; false then. The
  // buttons' saves come here with a path in the user's folder of the kind.
  bool SaveSoundFile(const std::string& path);
  bool SaveFunctionFile(const std::string& path);
  // The sheet as a sound document's text (what Save Sound writes).
  std::string SoundText();
  // Applies a sound document's text as Load Sound does, without recording an undo
  // step. False when it is no sound document.
  bool ApplySoundText(const std::string& text);

  // Loads an audio file as the sample terrain; an alert names the file and the reason
  // when it cannot be loaded. False then.
  bool LoadSample(const std::string& path);

  // The MIDI service whose sources the "midi input" menu lists (null: "none" alone).
  // A service set before is let go first (its connection taken away, its change notice
  // stopped). The service must outlive the view or be replaced by null before it goes.
  void SetMidiInput(MidiSourceList* input);
  MidiSourceList* Midi() const { return midi_; }
  // Connects the source with this key to "Kvo midi in" after disconnecting the one
  // chosen before; an empty key only disconnects. A refused connection shows an alert;
  // false then.
  bool ChooseMidiSource(const std::string& key);
  const std::string& ChosenMidiSource() const { return chosenSource_; }
  // Rebuilds the "midi input" menu: "none", then the service's sources.
  void SetupMidiMenu();

  // The "tuning" menu: "12 equal (default)", the scales of the program's tunings/, and
  // the scale in force when it is none of those.
  void SetupTuningMenu();
  // Reads the scale at path ("" for none) with the keyboard mapping of SetKeymap and
  // gives it to the host. A file that cannot be used gives an alert naming it and the
  // line, and the tuning in force stays; false then.
  bool ChooseTuning(const std::string& path);
  const std::string& TuningPath() const { return model_->TuningPath(); }
  void SetKeymap(const std::string& path) { keymapPath_ = path; }
  const std::string& KeymapPath() const { return keymapPath_; }
  // Marks path (a scale the host plays already) as the tuning in force.
  void SetTuningShown(const std::string& path);

  // The "quality" menu: the sound's oversampling factor (1, 2, 4 or 8; another is
  // ignored), given to the host and recorded as an edit of the sound.
  void ChooseQuality(int factor);
  // Marks the host's factor in the quality menu (a host that hears it change).
  void MarkQuality();

  // The keyboard command's action, set by the window that owns the keyboard's window.
  std::function<void()> toggleKeyboard;

  // The player's choices the "voices" and "midi channel" menus mark: the voice limit
  // (1..20) and the channel (-1 all, 0..15). ShowPlayerChoices marks what the host
  // plays already (the start's choices) and sends it nothing; so does ShowMidiSource
  // for a source the owner connected itself.
  void ShowPlayerChoices(int voices, int channel);
  void ShowMidiSource(const std::string& key);
  int VoiceLimit() const { return voiceLimit_; }
  int Channel() const { return channel_; }
  // Called after the player chose a voice limit, channel, tuning or MIDI source, so the
  // owner can keep the choice for the next start.
  std::function<void()> playerChanged;

  // Called every 0.1 s by the window: the function view's orbit overlay, and a learning
  // controller field's message (PollLearn).
  void Pulse();

  // MIDI learn. Arming a controller-number field (a right click on it, or Ctrl+L while
  // it has the keyboard) marks it; the next controller message on the channel listened
  // to sets it to that controller's number as typing the number would (an undo step,
  // the field's command). Arming another field moves the mark; Escape cancels. Only the
  // six controller-number fields can learn: false for any other.
  bool ArmLearn(preset_field field);
  void CancelLearn();
  preset_field Learning() const { return learning_; }
  // Takes the controller message that came since the field was armed, if any; true
  // when it set the field.
  bool PollLearn();
  static bool IsControllerField(preset_field field);

  // Undo and redo of field edits, envelope edits, compiled expressions and loaded
  // sounds, at least kUndoDepth steps back (the model's history). False when there is
  // nothing to undo/redo.
  static constexpr size_t kUndoDepth = SoundModel::kUndoDepth;
  bool Undo();
  bool Redo();
  size_t UndoSteps() const { return model_->UndoSteps(); }
  size_t RedoSteps() const { return model_->RedoSteps(); }
  // Takes the sheet's state as a new undo step when it differs from the last one
  // (a new change after an undo drops the steps that could be redone).
  void RecordStep();
  // Makes the sheet's state the first undo step, where undo stops: the sound the
  // program started with.
  void StartHistory();

  // The sound document the sheet shows: the file last loaded or saved ("" for none),
  // and whether the sheet changed since (an undo back to that state is no change).
  const std::string& SoundPath() const { return soundPath_; }
  bool Unsaved() const { return model_->SoundText() != savedText_; }
  // The sound as it is now was saved at path by the sheet's owner (a session manager's
  // save): the title calls it saved.
  void MarkSaved(const std::string& path);

  // Whether a compile is waiting or running, and installing its result now (what the
  // compile thread's wake-up does).
  bool CompileBusy() const;
  bool DeliverCompile();

  // The controls, for the window and for tests.
  SynthHost& host() const { return host_; }
  SoundModel& Model() const { return *model_; }
  R2RFView* FunctionView() const { return functionView_; }
  EnvView* EnvelopeView(int index) const;  // 0..3: dCx/dt, dCy/dt, Ax, Ay; null otherwise
  Fl_Input* Field(preset_field field) const;
  Fl_Button* Button(Command code) const;  // SaveFunction .. LoadSample; null otherwise
  Fl_Menu_Button* VoicesMenu() const { return voicesMenu_; }
  Fl_Menu_Button* ChannelMenu() const { return channelMenu_; }
  Fl_Menu_Button* TuningMenu() const { return tuningMenu_; }
  Fl_Menu_Button* QualityMenu() const { return qualityMenu_; }
  Fl_Menu_Button* MidiMenu() const { return midiMenu_; }
  // The image export's panel, made by the first export command (null before).
  ExportPanel* Exporter() const { return exportPanel_.get(); }
  // The label a menu shows: its name until an item is chosen, then that item's.
  static std::string MenuText(const Fl_Menu_Button* menu);
  // The quality menu's item of a factor: "no oversampling", "2x oversampling", ...
  static std::string QualityLabel(int factor);

  // The document state the model keeps: authors, the sample named by a sample
  // function.
  BString& soundAuthor;
  BString& functionAuthor;
  BString& sampleFile;
  bool& sampleFunction;

  // A field's text (empty for a field the sheet does not have).
  BString FieldText(preset_field field) const;

 private:
  friend void Dispatch(KvoView& view, const command& c);
  friend class SheetField;
  friend class SheetMenu;

  void Build();
  void ScaleFonts();  // every control's text at the sheet's scale, once it is built
  void BuildMenus(float a, float h);
  void FieldCommitted(preset_field field);
  void RunFieldCommand(preset_field field);
  void RunFileCommand(Command code);
  void MarkTuning();
  void MarkMidiSource();  // the chosen source's item, or "none"
  // The texts typed into the fields, committed or not, into the model: what a save or
  // an undo step takes.
  void SyncTexts();
  // The sheet as its documents are written: the fields, the host's envelopes and bend
  // range, the authors and the sample.
  sound_state State();
  void SetFieldText(preset_field field, const char* text);  // sends nothing
  // An envelope the sheet keeps itself reaches the host after each edit.
  void EnvelopeEdited(int index);
  // A sample a document names: a leaf name in the user's samples/ first.
  std::string DocumentSample(const std::string& path) const;
  static void Woken(void* data);

  // What the model shows on the sheet.
  void ShowFieldText(preset_field field, const char* text) override;
  void EnableField(preset_field field, bool enabled) override;
  void ShowEnvelope(int32_t index) override;
  void ShowFunction(plane_function function) override;
  void ShowSampleSpiral() override;
  void ShowOversample(int32_t factor) override;
  void ApplyViewField(preset_field field, const char* text) override;
  void Alert(const std::string& text) override;

  SynthHost& host_;
  std::string appDirectory_;
  float scale_ = 1.0f;
  // The envelopes the editors edit when the host keeps none in this process.
  std::unique_ptr<EnvData> ownEnvelopes_[4];
  R2RFView* functionView_ = nullptr;
  EnvView* envViews_[4] = {};
  Fl_Input* fields_[kPresetFieldCount] = {};
  Fl_Button* buttons_[5] = {};
  Fl_Menu_Button* voicesMenu_ = nullptr;
  Fl_Menu_Button* channelMenu_ = nullptr;
  Fl_Menu_Button* tuningMenu_ = nullptr;
  Fl_Menu_Button* qualityMenu_ = nullptr;
  Fl_Menu_Button* midiMenu_ = nullptr;

  MidiSourceList* midi_ = nullptr;
  std::string chosenSource_;
  std::vector<std::string> midiKeys_;     // the keys of the menu's sources, in order
  std::vector<std::string> tuningPaths_;  // the paths of the menu's scales, in order
  std::string keymapPath_;
  std::string expressionShown_;  // the expression the field showed when it was last sent or set
  bool compileLanding_ = false;  // between the model's two EnableField calls of a compile result
  int voiceLimit_ = 1;
  int channel_ = -1;
  std::string soundPath_;
  std::string savedText_;  // the sound's text at the last load or save

  std::unique_ptr<ExportPanel> exportPanel_;  // kept, so its format and size stay

  preset_field learning_ = kNoField;  // the armed field
  uint64_t controlSeen_ = 0;          // the host's controller messages seen
  Fl_Color learnColour_ = 0;          // the armed field's own colour, given back after
};
