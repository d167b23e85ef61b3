/*
 * Turns OSC datagrams on one UDP socket into state changes and handler calls, and the owner's
 * answers into datagrams. Connect must come first: it resolves the address and binds the socket,
 * but exchanges nothing with the server. Outgoing calls build a liblo message and pass it to Send,
 * which consumes it. Incoming ones are read by Poll and sorted by path in Handle, so the outcome
 * of Announce shows only after a later Poll.
 */
#include "app/NsmClient.h"

#include <arpa/inet.h>
#include <lo/lo.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The protocol version this client speaks.
constexpr int kApiMajor = 1;
constexpr int kApiMinor = 2;
// The largest datagram read: the protocol's messages are a few hundred bytes.
constexpr size_t kMaxPacket = 65536;

// Copies a string that liblo allocated with malloc and frees the original. Null becomes "", and
// free accepts null too.
std::string Taken(char* text) {
  std::string s = text ? text : "";
  std::free(text);
  return s;
}

// The string argument i of a message whose types are given, "" when it is none.
std::string Text(const char* types, lo_arg** argv, int argc, int i) {
  // The index is checked first, so types is not read beyond the last argument.
  if (i >= argc || types[i] != LO_STRING) return std::string();
  // The arguments point into the packet, 4-byte aligned: read as bytes, not through
  // liblo's 8-byte union.
  return reinterpret_cast<const char*>(argv[i]);
}

}  // namespace

std::unique_ptr<NsmClient> NsmClient::Connect(const std::string& url, std::string* error) {
  if (lo_url_get_protocol_id(url.c_str()) != LO_UDP) {
    *error = "\"" + url + "\" is no OSC address over UDP";
    return nullptr;
  }
  const std::string host = Taken(lo_url_get_hostname(url.c_str()));
  const std::string port = Taken(lo_url_get_port(url.c_str()));
  addrinfo hints{};
  // Without a socket type getaddrinfo would list the same address once per type.
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  const int failed = getaddrinfo(host.empty() ? "localhost" : host.c_str(), port.c_str(), &hints, &found);
  if (failed != 0 || !found) {
    *error = "\"" + url + "\": " + gai_strerror(failed);
    return nullptr;
  }
  // The constructor is private, which rules out std::make_unique. On a later failure the
  // destructor finds fd_ still -1 and closes nothing.
  std::unique_ptr<NsmClient> client(new NsmClient());
  // IPv4 first: a name such as "localhost" may resolve to ::1 as well, where a server
  // listening on IPv4 alone would never hear the announce.
  std::vector<addrinfo*> candidates;
  for (int family : {AF_INET, AF_INET6})
    for (addrinfo* a = found; a; a = a->ai_next)
      if (a->ai_family == family) candidates.push_back(a);
  for (addrinfo* a : candidates) {
    if (client->fd_ >= 0) break;
    const int fd = socket(a->ai_family, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) continue;
    // The loopback of the server's family, on a port the system picks.
    sockaddr_storage local{};
    socklen_t localSize;
    if (a->ai_family == AF_INET) {
      auto* in = reinterpret_cast<sockaddr_in*>(&local);
      in->sin_family = AF_INET;
      in->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      localSize = sizeof(sockaddr_in);
    } else {
      auto* in6 = reinterpret_cast<sockaddr_in6*>(&local);
      in6->sin6_family = AF_INET6;
      in6->sin6_addr = in6addr_loopback;
      localSize = sizeof(sockaddr_in6);
    }
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), localSize) != 0) {
      close(fd);
      continue;
    }
    client->fd_ = fd;
    // Copied because a points into the list that freeaddrinfo releases below; sockaddr_storage has
    // room for either family.
    std::memcpy(&client->server_, a->ai_addr, a->ai_addrlen);
    client->serverSize_ = a->ai_addrlen;
  }
  freeaddrinfo(found);
  if (client->fd_ < 0) {
    *error = "\"" + url + "\": no socket on the loopback could reach it";
    return nullptr;
  }
  return client;
}

NsmClient::~NsmClient() {
  if (fd_ >= 0) close(fd_);
}

int NsmClient::SocketFd() const { return fd_; }

// Owns message from here on and frees it even when serialising fails, so callers must not touch it
// afterwards. The socket is non-blocking: a full send buffer gives false instead of a wait.
bool NsmClient::Send(const char* path, void* message) {
  lo_message m = static_cast<lo_message>(message);
  size_t size = 0;
  void* data = lo_message_serialise(m, path, nullptr, &size);
  lo_message_free(m);
  if (!data) return false;
  ssize_t sent;
  // A signal can interrupt the call before anything is sent, so only EINTR is tried again.
  do {
    sent = sendto(fd_, data, size, 0, reinterpret_cast<const sockaddr*>(&server_), serverSize_);
  } while (sent < 0 && errno == EINTR);
  std::free(data);
  return sent == ssize_t(size);
}

// True means only that the datagram was handed to the socket, not that a server received it.
bool NsmClient::Announce(const std::string& name, const std::string& capabilities, const std::string& executable) {
  lo_message m = lo_message_new();
  lo_message_add_string(m, name.c_str());
  lo_message_add_string(m, capabilities.c_str());
  lo_message_add_string(m, executable.c_str());
  lo_message_add_int32(m, kApiMajor);
  lo_message_add_int32(m, kApiMinor);
  lo_message_add_int32(m, int(getpid()));
  return Send("/nsm/server/announce", m);
}

void NsmClient::Reply(const char* path, const std::string& message) {
  lo_message m = lo_message_new();
  lo_message_add_string(m, path);
  lo_message_add_string(m, message.c_str());
  Send("/reply", m);
}

void NsmClient::Error(const char* path, int code, const std::string& message) {
  lo_message m = lo_message_new();
  lo_message_add_string(m, path);
  lo_message_add_int32(m, code);
  lo_message_add_string(m, message.c_str());
  Send("/error", m);
}

void NsmClient::SetDirty(bool dirty) {
  if (dirty == dirty_) return;
  dirty_ = dirty;
  Send(dirty ? "/nsm/client/is_dirty" : "/nsm/client/is_clean", lo_message_new());
}

void NsmClient::SetGuiShown(bool shown) {
  Send(shown ? "/nsm/client/gui_is_shown" : "/nsm/client/gui_is_hidden", lo_message_new());
}

void NsmClient::Poll(int timeoutMs) {
  std::vector<char> packet(kMaxPacket);
  for (;;) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return;
    // With a timeout of 200 and three datagrams queued, the first poll may wait 200 ms, the next
    // two return at once, and the fourth finds nothing and ends the loop.
    timeoutMs = 0;  // the rest only as far as it has arrived
    const ssize_t n = recv(fd_, packet.data(), packet.size(), 0);
    if (n <= 0) return;
    Handle(packet.data(), size_t(n));
  }
}

// Paths without a branch, or whose handler is unset, are dropped without an answer. Missing
// arguments reach the handler as "".
void NsmClient::Handle(const void* data, size_t size) {
  int result = 0;
  lo_message m = lo_message_deserialise(const_cast<void*>(data), size, &result);
  if (!m) return;  // no message (a bundle, or garbage): the protocol sends none
  const std::string path = lo_get_path(const_cast<void*>(data), ssize_t(size));
  const char* types = lo_message_get_types(m);
  lo_arg** argv = lo_message_get_argv(m);
  const int argc = lo_message_get_argc(m);
  const std::string first = Text(types, argv, argc, 0);
  if (path == "/reply" && first == "/nsm/server/announce") {
    announced_ = announce_state::kAccepted;
  } else if (path == "/error" && first == "/nsm/server/announce") {
    announced_ = announce_state::kRefused;
    // An error carries the path, the code and then the text, the order Error sends as well, so the
    // reason is argument 2.
    announceError_ = Text(types, argv, argc, 2);
  } else if (path == kOpenPath && onOpen) {
    // The struct is a temporary, so a handler that needs its strings later must copy them.
    onOpen({Text(types, argv, argc, 0), Text(types, argv, argc, 1), Text(types, argv, argc, 2)});
  } else if (path == kSavePath && onSave) {
    onSave();
  } else if (path == "/nsm/client/show_optional_gui" && onShowGui) {
    onShowGui(true);
  } else if (path == "/nsm/client/hide_optional_gui" && onShowGui) {
    onShowGui(false);
  }
  // Freed only after the handlers, since argv and types belong to the message.
  lo_message_free(m);
}
