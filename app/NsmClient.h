// The program's side of a session manager's protocol (NSM, over OSC): it announces
// itself to the server that NSM_URL names, takes the server's open, save and GUI
// messages and answers them, and tells the server when the song has unsaved changes and
// whether its window is shown. It knows nothing of sounds or windows: what an open or a
// save does is its owner's, through the handlers below.
//
// Its UDP socket is bound to the loopback address only, so nothing from the network
// reaches it; liblo reads and writes the messages. No thread of its own: messages are
// read and handlers run only inside Poll, on the caller's thread. One thread only (the
// program's main thread).
#pragma once

#include <sys/socket.h>

#include <functional>
#include <memory>
#include <string>

struct nsm_open {
  std::string path;         // the prefix of the client's files in the session
  std::string displayName;  // the session's name as the server shows it
  std::string clientId;     // unique in the session: the JACK client name to take
};

class NsmClient {
 public:
  // The protocol's error codes, sent with "/error".
  static constexpr int kErrGeneral = -1;
  static constexpr int kErrNoSessionOpen = -6;
  static constexpr int kErrNotNow = -8;
  static constexpr int kErrBadProject = -9;
  static constexpr int kErrCreateFailed = -10;

  // A client that will speak to the server at url (an OSC URL such as
  // "osc.udp://localhost:12345/"). Null, with the reason in *error, when url is no such
  // address or no socket can be had.
  static std::unique_ptr<NsmClient> Connect(const std::string& url, std::string* error);
  ~NsmClient();
  NsmClient(const NsmClient&) = delete;
  NsmClient& operator=(const NsmClient&) = delete;

  // Sends "/nsm/server/announce": the application's name, its capabilities
  // (":dirty:optional-gui:"), the executable's name, the protocol version 1.2 and the
  // process id. False when it could not be sent.
  bool Announce(const std::string& name, const std::string& capabilities, const std::string& executable);
  enum class announce_state { kWaiting, kAccepted, kRefused };
  announce_state Announced() const { return announced_; }
  // The server's reason when it refused the announce.
  const std::string& AnnounceError() const { return announceError_; }

  // Reads and handles every message that has arrived, waiting up to timeoutMs for the
  // first one (0: none waited for).
  void Poll(int timeoutMs);
  // The socket, for a loop that waits on it (readable: call Poll(0)).
  int SocketFd() const;

  // Called from Poll. Each must answer with Reply or Error for its message's path.
  std::function<void(const nsm_open&)> onOpen;  // "/nsm/client/open"
  std::function<void()> onSave;                 // "/nsm/client/save"
  // "/nsm/client/show_optional_gui" (true) and "hide_optional_gui" (false); unset: the
  // messages are ignored, as a client without the capability may.
  std::function<void(bool show)> onShowGui;

  static constexpr const char* kOpenPath = "/nsm/client/open";
  static constexpr const char* kSavePath = "/nsm/client/save";
  // "/reply" to the message at path, with a message for the user.
  void Reply(const char* path, const std::string& message);
  // "/error" to the message at path, with one of the codes above and the reason.
  void Error(const char* path, int code, const std::string& message);
  // "/nsm/client/is_dirty" or "is_clean", sent only when the state differs from the
  // one last sent (none is sent before the first change).
  void SetDirty(bool dirty);
  bool Dirty() const { return dirty_; }
  // "/nsm/client/gui_is_shown" or "gui_is_hidden".
  void SetGuiShown(bool shown);

 private:
  NsmClient() = default;
  void Handle(const void* data, size_t size);
  // Sends the liblo message to the server and frees it. False when it could not be sent.
  bool Send(const char* path, void* message);

  int fd_ = -1;
  sockaddr_storage server_{};  // the session manager's address
  socklen_t serverSize_ = 0;
  announce_state announced_ = announce_state::kWaiting;
  std::string announceError_;
  bool dirty_ = false;
};
