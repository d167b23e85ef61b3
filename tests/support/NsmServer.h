// A session manager of the tests: a few lines of OSC over liblo on the loopback. It
// records every message a client sends it, answers the announce as a real server does
// ("/reply" and then, when asked, "/nsm/client/open"), and sends what a test scripts.
// One thread: the test's, which pumps the socket while it waits.
#pragma once

#include <lo/lo.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace kvotest {

struct osc_message {
  std::string path;
  std::string types;
  std::vector<std::string> texts;  // the string arguments, in order
  std::vector<int> numbers;        // the integer arguments, in order
};

class NsmServer {
 public:
  NsmServer() {
    server_ = lo_server_new_with_proto(nullptr, LO_UDP, nullptr);
    if (server_) lo_server_add_method(server_, nullptr, nullptr, &Received, this);
  }
  ~NsmServer() {
    if (client_) lo_address_free(client_);
    if (server_) lo_server_free(server_);
  }
  NsmServer(const NsmServer&) = delete;
  NsmServer& operator=(const NsmServer&) = delete;

  bool Ok() const { return server_ != nullptr; }
  // What NSM_URL says, naming this machine by host (the server listens on IPv4).
  std::string Url(const std::string& host = "127.0.0.1") const {
    return "osc.udp://" + host + ":" + std::to_string(lo_server_get_port(server_)) + "/";
  }

  // The announce is answered with "/reply" and then, when clientId is set,
  // "/nsm/client/open" of these; with refuse set, with "/error".
  std::string openPath, displayName = "test session", clientId;
  bool refuse = false;

  // The first message with this path not taken before, waiting up to seconds for it;
  // false when none came.
  bool Take(const std::string& path, double seconds, osc_message* found = nullptr) {
    const auto t0 = std::chrono::steady_clock::now();
    for (;;) {
      for (size_t i = 0; i < messages_.size(); ++i)
        if (!taken_[i] && messages_[i].path == path) {
          if (found) *found = messages_[i];
          taken_[i] = true;
          return true;
        }
      if (std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() > seconds) return false;
      lo_server_recv_noblock(server_, 20);
    }
  }
  // How many messages with this path came, taken or not.
  int Count(const std::string& path) const {
    int n = 0;
    for (const osc_message& m : messages_) n += m.path == path;
    return n;
  }
  // Reads what arrives for seconds (so that a test can say nothing else came).
  void Pump(double seconds) {
    const auto t0 = std::chrono::steady_clock::now();
    while (std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() < seconds)
      lo_server_recv_noblock(server_, 20);
  }
  // Sends a message without arguments, or with strings, to the client that announced.
  bool Send(const std::string& path, const std::vector<std::string>& texts = {}) {
    if (!client_) return false;
    lo_message m = lo_message_new();
    for (const std::string& t : texts) lo_message_add_string(m, t.c_str());
    const int sent = lo_send_message_from(client_, server_, path.c_str(), m);
    lo_message_free(m);
    return sent >= 0;
  }

 private:
  static int Received(const char* path, const char* types, lo_arg** argv, int argc, lo_message m, void* data) {
    auto* self = static_cast<NsmServer*>(data);
    osc_message message{path, types ? types : "", {}, {}};
    // liblo's arguments point into the packet, 4-byte aligned: read them as bytes, not
    // through its 8-byte union.
    for (int i = 0; i < argc; ++i) {
      if (types[i] == LO_STRING) message.texts.push_back(reinterpret_cast<const char*>(argv[i]));
      if (types[i] == LO_INT32) {
        int32_t n = 0;
        std::memcpy(&n, argv[i], sizeof n);
        message.numbers.push_back(n);
      }
    }
    self->messages_.push_back(message);
    self->taken_.push_back(false);
    if (message.path == "/nsm/server/announce") {
      if (self->client_) lo_address_free(self->client_);
      lo_address source = lo_message_get_source(m);
      self->client_ = lo_address_new(lo_address_get_hostname(source), lo_address_get_port(source));
      if (self->refuse) {
        lo_send_from(self->client_, self->server_, LO_TT_IMMEDIATE, "/error", "sis", "/nsm/server/announce", -2,
                     "incompatible");
      } else {
        lo_send_from(self->client_, self->server_, LO_TT_IMMEDIATE, "/reply", "ssss", "/nsm/server/announce", "welcome",
                     "test server", ":server-control:");
        if (!self->clientId.empty())
          lo_send_from(self->client_, self->server_, LO_TT_IMMEDIATE, "/nsm/client/open", "sss", self->openPath.c_str(),
                       self->displayName.c_str(), self->clientId.c_str());
      }
    }
    return 0;
  }

  lo_server server_ = nullptr;
  lo_address client_ = nullptr;
  std::vector<osc_message> messages_;
  std::vector<bool> taken_;
};

}  // namespace kvotest
