// kvo in a session manager's session: what the manager's open, save and GUI messages
// do to the program's sound, over a SongHost (the window's sheet or the headless sound),
// and when the song is reported dirty.
//
// A client's files live in one folder, the prefix the manager gives: "sound.xml", the
// sound document as Save Sound writes it, and "settings", in the settings store's form
// (app/Settings.h), with what belongs to the song and no sound document holds: the voice
// limit, the MIDI channel, the tuning and its keyboard mapping, the volume and whether
// the window is shown.
// A fresh prefix starts the default sound (or the sound named on the command line) and
// is made on the first save. A session whose files cannot be read is answered with
// "/error" and is never saved over, so a broken file stays for the user to mend.
//
// One thread only (the program's main thread), as NsmClient.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/NsmClient.h"
#include "app/Settings.h"

// What the session asks of the program's sound. Main thread only.
class SongHost {
 public:
  virtual ~SongHost() = default;
  // The sound as a sound document's text (what a save writes; compared for dirty).
  virtual std::string SoundText() = 0;
  // Applies the sound document at path: "" when it was read, else the reason (the
  // file refused, naming it).
  virtual std::string LoadSound(const std::string& path) = 0;
  // The sound a fresh session starts with.
  virtual void LoadStartSound() = 0;
  // The settings as they are now; of these the session keeps and applies the song's
  // (voices, channel, tuning, keymap, volume), and the window's state is its own.
  virtual kvo_settings Settings() = 0;
  // "" when applied, else the reason.
  virtual std::string ApplySettings(const kvo_settings& settings) = 0;
  // False while the sound is still changing on its own (a compile that has not yet
  // delivered): the song is compared with the one saved only once it has settled.
  virtual bool Settled() { return true; }
  // The sound as SoundText gave it was saved at path.
  virtual void Saved(const std::string& path) { (void)path; }
  // Shows or hides the window; only for a host that has one.
  virtual void ShowGui(bool show) { (void)show; }
};

class NsmSession {
 public:
  static constexpr const char* kSoundLeaf = "sound.xml";
  static constexpr const char* kSettingsLeaf = "settings";

  // The session manager at url, which the program announces itself to: optionalGui
  // when it has a window to show and hide. Null, with the reason, when url cannot be
  // reached.
  static std::unique_ptr<NsmSession> Connect(const std::string& url, bool optionalGui, std::string* error);

  // Announces and waits for the server's answer (up to answerSeconds) and then for
  // its open, for as long as it takes, calling stopped() every tenth of a second: true
  // ends the wait. True once the open arrived (ClientId() is then the JACK client name
  // to take); false when the server refused, did not answer or the wait was stopped,
  // with the reason in *error (empty when stopped).
  bool AwaitOpen(const std::string& executable, double answerSeconds, const std::function<bool()>& stopped,
                 std::string* error);
  const std::string& ClientId() const { return open_.clientId; }
  // The folder of the session's files.
  const std::string& Folder() const { return open_.path; }

  // Opens the session that arrived with host (its sound and settings, or the start
  // sound for a fresh folder) and answers. From here on the manager's messages are
  // handled in Poll, and the song's state compared with the one saved.
  void Open(SongHost* host);
  // Handles the manager's messages that arrived (waiting up to timeoutMs for the
  // first) and reports whether the song differs from the one opened or saved.
  void Poll(int timeoutMs);
  int SocketFd() const { return client_->SocketFd(); }
  // Whether the session opened; a save is refused otherwise.
  bool Opened() const { return opened_; }
  // Tells the manager whether the window is shown now (the user may close it).
  void GuiShown(bool shown);
  bool GuiIsShown() const { return guiShown_; }

 private:
  explicit NsmSession(std::unique_ptr<NsmClient> client, bool optionalGui);
  // "" or the reason (and the protocol's code), for the open of the folder with host;
  // *showGui: whether the song had its window shown; *warning: a setting that could not
  // be applied.
  std::string OpenFolder(int* code, bool* showGui, std::string* warning);
  std::string Save();
  // The state as it would be saved.
  std::string Snapshot();

  std::unique_ptr<NsmClient> client_;
  bool optionalGui_;
  bool gotOpen_ = false;
  bool opened_ = false;
  nsm_open open_;
  SongHost* host_ = nullptr;
  std::string saved_;    // Snapshot() as opened or last saved
  bool rebase_ = false;  // saved_ to be taken again once the host has settled
  bool guiShown_ = true;
};
