// The session's song without a window: the headless sound and the synth's settings.
#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <string>

#include "app/NsmRun.h"
#include "app/NsmSession.h"
#include "engine/Synth.h"
#include "markup/MXDocument.h"
#include "presets/HeadlessSound.h"
#include "presets/Playing.h"
#include "presets/PresetDocuments.h"
#include "presets/UserFiles.h"

namespace {

// The sound a program starts with when none is named: the user's default sound when
// there is one, else the program's.
std::string DefaultSound(const std::string& appDirectory) {
  const std::string user = UserFolder().empty() ? std::string() : UserFolder("sounds") + "/default.xml";
  struct stat st {};
  if (!user.empty() && stat(user.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return user;
  return appDirectory + "/sounds/default.xml";
}

class HeadlessSong : public SongHost {
 public:
  explicit HeadlessSong(Session& session) : session_(session) {
    const session_options& o = session.Options();
    startSound_ = o.soundPath.empty() ? DefaultSound(o.appDirectory) : o.soundPath;
    if (o.tuning) {
      tuningPath_ = o.tuningPath;
      keymapPath_ = o.keymapPath;
    }
  }

  std::string SoundText() override {
    MXDocument* document = ConstructDocumentTemplate(MXString("kvosound"));
    document->root = ConstructSoundElement(session_.Sound().State());
    const std::string text = document->AssembleString(MXString("  ")).String();
    delete document;
    return text;
  }

  std::string LoadSound(const std::string& path) override {
    const std::string problem = DocumentProblem(path, "sound");
    if (!problem.empty()) return problem;
    // Alerts of the load (a function that does not compile) are said on standard
    // error; the rest of the sound is applied, as the window applies it.
    session_.LoadSound(path);
    return std::string();
  }

  void LoadStartSound() override {
    const std::string problem = LoadSound(startSound_);
    if (!problem.empty()) std::fprintf(stderr, "kvo: %s\n", problem.c_str());
  }

  kvo_settings Settings() override {
    kvo_settings s = session_.Options().settings;
    s.voices = session_.synth().VoiceLimit();
    s.channel = session_.synth().Channel();
    s.tuning = tuningPath_;
    s.keymap = tuningPath_.empty() ? std::string() : keymapPath_;
    s.volume = session_.Volume();
    return s;
  }

  std::string ApplySettings(const kvo_settings& s) override {
    session_.synth().SetVoiceLimit(s.voices);
    session_.synth().SetChannel(s.channel);
    session_.SetVolume(s.volume);
    if (s.tuning.empty()) {
      session_.synth().SetTuning(nullptr);
    } else {
      tuning_table table;
      std::string error;
      if (!LoadTuningFiles(s.tuning, s.keymap, &table, &error)) return error;
      session_.SetTuning(table);
    }
    tuningPath_ = s.tuning;
    keymapPath_ = s.keymap;
    return std::string();
  }

 private:
  Session& session_;
  std::string startSound_;
  std::string tuningPath_;
  std::string keymapPath_;
};

}  // namespace

int RunHeadlessInSession(const session_options& options, const std::string& url, const std::string& executable) {
  // Before any thread: the wait for the session is ended by the same signals.
  Session::BlockStopSignals();
  std::string error;
  std::unique_ptr<NsmSession> nsm = NsmSession::Connect(url, false, &error);
  bool stopped = false;
  if (nsm && !nsm->AwaitOpen(
                 executable, 5, [&stopped]() { return stopped = stopped || Session::TakeStopSignal() >= 0; }, &error))
    nsm.reset();
  if (stopped) return 0;  // ended before any session: nothing was started
  if (!nsm) {
    std::fprintf(stderr, "kvo: NSM_URL=%s: %s; playing without a session manager\n", url.c_str(), error.c_str());
    session_options alone = options;
    if (alone.soundPath.empty()) {
      Session::PrepareUserFolder();
      alone.soundPath = DefaultSound(alone.appDirectory.empty() ? ProgramFolder() : alone.appDirectory);
    }
    return Session(alone).RunHeadless();
  }

  Session::PrepareUserFolder();
  Session session(options);
  session.SetClientName(nsm->ClientId());
  HeadlessSong song(session);
  if (options.tuning) session.SetTuning(*options.tuning);
  nsm->Open(&song);
  return session.PlayHeadless("playing the session's sound from " + nsm->Folder() + " without a window",
                              [&nsm]() { nsm->Poll(0); });
}
