#include "app/NsmSession.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "presets/PresetDocuments.h"
#include "sys/AtomicFile.h"
#include "sys/FileType.h"

namespace {

std::string Reason(int error) { return std::strerror(error); }

// What of the settings a song holds, as one text to compare.
std::string SongKey(const kvo_settings& s) {
  return std::to_string(s.voices) + "\n" + std::to_string(s.channel) + "\n" + s.tuning + "\n" + s.keymap + "\n" +
         std::to_string(s.volume) + "\n";
}

}  // namespace

std::unique_ptr<NsmSession> NsmSession::Connect(const std::string& url, bool optionalGui, std::string* error) {
  std::unique_ptr<NsmClient> client = NsmClient::Connect(url, error);
  if (!client) return nullptr;
  return std::unique_ptr<NsmSession>(new NsmSession(std::move(client), optionalGui));
}

NsmSession::NsmSession(std::unique_ptr<NsmClient> client, bool optionalGui)
    : client_(std::move(client)), optionalGui_(optionalGui) {
  client_->onOpen = [this](const nsm_open& open) {
    if (!gotOpen_) {
      // The first open waits for Open(), once the devices have the client's name.
      gotOpen_ = true;
      open_ = open;
      return;
    }
    // Another session in the same process would need another JACK client name: the
    // announce does not offer it, so the manager restarts the program instead.
    client_->Error(NsmClient::kOpenPath, NsmClient::kErrNotNow, "kvo opens one session per start");
  };
  client_->onSave = [this]() {
    const std::string problem = Save();
    if (problem.empty())
      client_->Reply(NsmClient::kSavePath, "saved");
    else
      client_->Error(NsmClient::kSavePath, opened_ ? NsmClient::kErrGeneral : NsmClient::kErrNoSessionOpen, problem);
  };
  if (optionalGui_)
    client_->onShowGui = [this](bool show) {
      if (host_) host_->ShowGui(show);
      GuiShown(show);
    };
}

bool NsmSession::AwaitOpen(const std::string& executable, double answerSeconds, const std::function<bool()>& stopped,
                           std::string* error) {
  error->clear();
  if (!client_->Announce("kvo", optionalGui_ ? ":dirty:optional-gui:" : ":dirty:", executable)) {
    *error = "the announce could not be sent to the session manager";
    return false;
  }
  const auto t0 = std::chrono::steady_clock::now();
  while (!gotOpen_) {
    if (stopped && stopped()) return false;
    client_->Poll(100);
    if (client_->Announced() == NsmClient::announce_state::kRefused) {
      *error = "the session manager refused kvo: " + client_->AnnounceError();
      return false;
    }
    // The open may come before the announce's reply; only silence ends the wait.
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (!gotOpen_ && client_->Announced() == NsmClient::announce_state::kWaiting && waited > answerSeconds) {
      *error = "the session manager did not answer";
      return false;
    }
  }
  return true;
}

std::string NsmSession::OpenFolder(int* code, bool* showGui, std::string* warning) {
  const std::string& folder = open_.path;
  if (folder.empty()) {
    *code = NsmClient::kErrBadProject;
    return "the session gave no path";
  }
  struct stat st {};
  if (stat(folder.c_str(), &st) != 0) {
    if (errno != ENOENT) {
      *code = NsmClient::kErrBadProject;
      return folder + ": " + Reason(errno);
    }
    // A fresh client: its folder is made now, so that a path that can never hold the
    // song is said at the open rather than at the first save.
    if (mkdir(folder.c_str(), 0755) != 0) {
      *code = NsmClient::kErrCreateFailed;
      return folder + ": could not be made (" + Reason(errno) + ")";
    }
    host_->LoadStartSound();
    return std::string();
  }
  if (!S_ISDIR(st.st_mode)) {
    *code = NsmClient::kErrBadProject;
    return folder + ": not a folder";
  }
  const std::string settingsPath = folder + "/" + kSettingsLeaf;
  // A line that cannot be used keeps the value in force, as in the program's own
  // settings; a file that cannot be read at all fails the open.
  kvo_settings settings = host_->Settings();
  const bool haveSettings = access(settingsPath.c_str(), F_OK) == 0;
  if (haveSettings) {
    kvo_settings read;
    std::string error;
    std::vector<std::string> warnings;
    if (!LoadSettings(settingsPath, &read, &error, &warnings)) {
      *code = NsmClient::kErrBadProject;
      return error;
    }
    for (const std::string& line : warnings) std::fprintf(stderr, "kvo: %s/%s\n", folder.c_str(), line.c_str());
    settings.voices = read.voices;
    settings.channel = read.channel;
    settings.tuning = read.tuning;
    settings.keymap = read.keymap;
    settings.volume = read.volume;
    *showGui = read.windowShown;
  }
  const std::string soundPath = folder + "/" + kSoundLeaf;
  if (access(soundPath.c_str(), F_OK) == 0) {
    const std::string problem = host_->LoadSound(soundPath);
    if (!problem.empty()) {
      *code = NsmClient::kErrBadProject;
      return problem;
    }
  } else {
    host_->LoadStartSound();
  }
  if (!haveSettings) return std::string();
  // A setting that cannot be applied (a scale that went away) is said, and the song
  // opens with what is in force, as the program's own settings do.
  const std::string problem = host_->ApplySettings(settings);
  if (!problem.empty()) {
    std::fprintf(stderr, "kvo: %s/%s: %s\n", folder.c_str(), kSettingsLeaf, problem.c_str());
    *warning = problem;
  }
  return std::string();
}

void NsmSession::Open(SongHost* host) {
  host_ = host;
  int code = NsmClient::kErrGeneral;
  bool showGui = true;
  std::string warning;
  const std::string problem = OpenFolder(&code, &showGui, &warning);
  if (!problem.empty()) {
    // The start sound plays instead, and the window shows what went wrong.
    std::fprintf(stderr, "kvo: the session could not be opened: %s\n", problem.c_str());
    client_->Error(NsmClient::kOpenPath, code, problem);
    host_->LoadStartSound();
    showGui = true;
  } else {
    opened_ = true;
    saved_ = Snapshot();
    rebase_ = !host_->Settled();
    std::fprintf(stderr, "kvo: session \"%s\" opened from %s\n", open_.displayName.c_str(), open_.path.c_str());
    client_->Reply(NsmClient::kOpenPath, warning.empty() ? "opened" : "opened; " + warning);
  }
  if (optionalGui_) {
    host_->ShowGui(showGui);
    GuiShown(showGui);
  }
}

std::string NsmSession::Snapshot() {
  // Showing the window is no change to the song.
  return host_->SoundText() + SongKey(host_->Settings());
}

std::string NsmSession::Save() {
  // A session that did not open is never written over: its files are the user's.
  if (!opened_) return "no session is open";
  const std::string& folder = open_.path;
  if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST)
    return folder + ": could not be made (" + Reason(errno) + ")";
  const std::string sound = host_->SoundText();
  const std::string soundPath = folder + "/" + kSoundLeaf;
  int error = WriteFileAtomic(soundPath, sound.data(), sound.size());
  if (error) return soundPath + ": could not be saved (" + Reason(error) + ")";
  SetFileType(soundPath, kSoundFileType);
  host_->Saved(soundPath);
  kvo_settings settings = host_->Settings();
  settings.windowShown = guiShown_;
  std::string problem;
  if (!SaveSettings(folder + "/" + kSettingsLeaf, settings, &problem)) return problem;
  saved_ = Snapshot();
  rebase_ = !host_->Settled();
  client_->SetDirty(false);
  return std::string();
}

void NsmSession::Poll(int timeoutMs) {
  client_->Poll(timeoutMs);
  if (!opened_ || !host_->Settled()) return;
  if (rebase_) {
    // What an open or a save left still changing (the function compiling) is part of
    // what was opened or saved.
    rebase_ = false;
    saved_ = Snapshot();
    return;
  }
  client_->SetDirty(Snapshot() != saved_);
}

void NsmSession::GuiShown(bool shown) {
  guiShown_ = shown;
  client_->SetGuiShown(shown);
}
