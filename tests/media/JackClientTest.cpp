/*
 * Exercises the one JACK client that kvo::jack shares across the process: several process
 * callbacks run on it, then its server goes away and a new one takes over. The callbacks report
 * through atomics, which the test thread polls with WaitFor. Each test ends with Close(), so that
 * the next Client() call opens afresh against whatever JACK_DEFAULT_SERVER then names.
 */
#include "JackClient.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "JackServer.h"

using namespace std::chrono_literals;

namespace {

struct Counter {
  std::atomic<int> calls{0};
  std::atomic<int> order{-1};
  // Counters that share one clock can be ranked by their latest call; with null, order stays at
  // -1.
  std::atomic<int>* clock = nullptr;
};

void Count(jack_nframes_t, void* arg) {
  auto* c = static_cast<Counter*>(arg);
  c->calls.fetch_add(1);
  if (c->clock) c->order.store(c->clock->fetch_add(1));
}

void Flag(void* arg) { static_cast<std::atomic<bool>*>(arg)->store(true); }

template <class Pred>
bool WaitFor(Pred pred, std::chrono::milliseconds limit = 3000ms) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

}  // namespace

TEST(JackClient, NoServerGivesNullAndAStatus) {
  // Names a server that is not running, so the open fails even on a machine with a default server
  // up.
  setenv("JACK_DEFAULT_SERVER", "kvo-no-such-server", 1);
  status_t st = B_OK;
  EXPECT_EQ(kvo::jack::Client(&st), nullptr);
  EXPECT_NE(st, B_OK);
  kvo::jack::Close();
}

TEST(JackClient, OneClientMultiplexedCallbacksAndServerLoss) {
  if (!JackServer::Available()) GTEST_SKIP() << "jackd is not installed";
  JackServer server;
  ASSERT_TRUE(server.Ready());

  status_t st = B_ERROR;
  jack_client_t* c = kvo::jack::Client(&st);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(st, B_OK);
  EXPECT_EQ(kvo::jack::Client(), c);  // the same client every time
  EXPECT_STREQ(jack_get_client_name(c), "Kvo");

  std::atomic<int> clock{0};
  Counter a, b;
  a.clock = b.clock = &clock;
  int ia = kvo::jack::AddProcessCallback(Count, &a);
  int ib = kvo::jack::AddProcessCallback(Count, &b);
  ASSERT_GE(ia, 0);
  ASSERT_GT(ib, ia);
  ASSERT_TRUE(WaitFor([&] { return a.calls > 5 && b.calls > 5; }));
  EXPECT_LT(a.order.load(), b.order.load());  // both in one cycle, slot order

  kvo::jack::RemoveProcessCallback(ia);
  // Read after the removal has returned, so a callback still running at that point would show up
  // as a changed count below.
  int frozen = a.calls;
  int before = b.calls;
  ASSERT_TRUE(WaitFor([&] { return b.calls > before + 5; }));
  EXPECT_EQ(a.calls.load(), frozen);  // no call after removal returned
  kvo::jack::RemoveProcessCallback(ib);

  std::atomic<bool> gone{false};
  int is = kvo::jack::AddShutdownCallback(Flag, &gone);
  ASSERT_GE(is, 0);
  server.Stop();
  // The notice comes from another thread, so it is awaited before ServerGone() is checked.
  EXPECT_TRUE(WaitFor([&] { return gone.load(); }));
  EXPECT_TRUE(kvo::jack::ServerGone());
  EXPECT_EQ(kvo::jack::Client(&st), nullptr);
  EXPECT_NE(st, B_OK);
  kvo::jack::RemoveShutdownCallback(is);

  // After Close a new server can be used by a new client.
  kvo::jack::Close();
  JackServer second;
  ASSERT_TRUE(second.Ready());
  EXPECT_TRUE(WaitFor([] { return kvo::jack::Client() != nullptr; }));
  kvo::jack::Close();
}
