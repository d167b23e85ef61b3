// The compile off the window thread: the old terrain stays until Deliver installs the
// new one, newer requests supersede older ones without leaking their add-ons, failures
// alert through Deliver, and a gcc still running is killed when it is no longer wanted.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sys/ChildProcess.h"
#include "compiler/ExpressionChecker.h"
#include "tests/compiler/TestAppDirectory.h"
#include "compiler/BackgroundCompiler.h"

namespace {

constexpr auto kPatience = std::chrono::seconds(120);  // a loaded CI machine

// The recording host, and a failure for any call off the thread that owns it.
class OwnerThreadHost : public RecordingHost {
 public:
  using RecordingHost::RecordingHost;

  void ErrorAlert(const char* message) override { Check(), RecordingHost::ErrorAlert(message); }
  void SetExpressionEnabled(bool on) override { Check(), RecordingHost::SetExpressionEnabled(on); }
  void SetExpressionText(const char* shown) override { Check(), RecordingHost::SetExpressionText(shown); }
  void SetViewFunction(addon_function f) override { Check(), RecordingHost::SetViewFunction(f); }
  void SetProducerFunction(addon_function f) override { Check(), RecordingHost::SetProducerFunction(f); }
  void SetConsumerFunction(addon_function f) override { Check(), RecordingHost::SetConsumerFunction(f); }
  std::string AppDirectory() const override { return Check(), RecordingHost::AppDirectory(); }

 private:
  void Check() const { EXPECT_EQ(std::this_thread::get_id(), owner_) << "host called off its thread"; }
  std::thread::id owner_ = std::this_thread::get_id();
};

// A command runner that holds the first `held` calls until Release, then runs the
// command for real. Told to watch the compiler's cancel descriptor, it gives up a held
// call, and stops a running command, once the build is no longer wanted.
class Gate {
 public:
  explicit Gate(int held) : held_(held) {}

  void Hold(int calls) {
    std::lock_guard<std::mutex> guard(mutex_);
    held_ = calls;
  }

  AddonCompiler::CommandRunner Runner(std::function<int()> cancelFd = {}) {
    return [this, cancelFd](const std::vector<std::string>& args) -> status_t {
      bool hold;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        sources_.push_back(args.back());
        hold = held_ > 0;
        if (hold) --held_;
        ++entered_;
        changed_.notify_all();
        while (hold && !released_) {
          lock.unlock();
          if (cancelFd && Readable(cancelFd(), 10)) return B_INTERRUPTED;
          lock.lock();
          if (!cancelFd) changed_.wait_for(lock, std::chrono::milliseconds(10));
        }
      }
      // Watching the descriptor as the default runner does.
      ChildLimits limits;
      if (cancelFd) limits.cancelFd = cancelFd();
      return run_limited_program(args, limits);
    };
  }

  bool WaitEntered(int count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kPatience, [&] { return entered_ >= count; });
  }
  void Release() {
    std::lock_guard<std::mutex> guard(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  std::vector<std::string> Sources() {
    std::lock_guard<std::mutex> guard(mutex_);
    return sources_;
  }

 private:
  static bool Readable(int fd, int milliseconds) {
    pollfd p = {fd, POLLIN, 0};
    return fd >= 0 && poll(&p, 1, milliseconds) > 0;
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  int held_;
  int entered_ = 0;
  bool released_ = false;
  std::vector<std::string> sources_;
};

class BackgroundCompilerTest : public testing::Test {
 protected:
  BackgroundCompilerTest() : app_(ShippedTemplate()), host_(app_.Path()) {}

  void Start(AddonCompiler::CommandRunner runner) {
    compiler_ = std::make_unique<BackgroundCompiler>(
        app_.Path(), [this] { Ready(); }, std::move(runner));
    compiler_->Compiler().SetCacheDirectory("");  // every compile runs the command
  }

  // The compile thread says a result is waiting. Busy takes the compiler's lock: a
  // callback made under it would hang here.
  void Ready() {
    EXPECT_TRUE(compiler_->Busy());
    std::lock_guard<std::mutex> guard(readyMutex_);
    ++readies_;
    readyChanged_.notify_all();
  }
  bool WaitReady(int count) {
    std::unique_lock<std::mutex> lock(readyMutex_);
    return readyChanged_.wait_for(lock, kPatience, [&] { return readies_ >= count; });
  }
  int Readies() {
    std::lock_guard<std::mutex> guard(readyMutex_);
    return readies_;
  }

  // The owner's side of a delivery and of a synchronous compile: what the window does
  // with the result, recorded by the host.
  bool Deliver() {
    AddonBuild build;
    if (!compiler_->Deliver(&build)) return false;
    host_.SetExpressionEnabled(false);
    host_.Install(compiler_->Compiler(), std::move(build));
    return true;
  }
  status_t CompileNow(const std::string& expression) {
    AddonBuild build = compiler_->CompileNow(expression);
    host_.SetExpressionEnabled(false);
    return host_.Install(compiler_->Compiler(), std::move(build));
  }

  // A working terrain x+y installed synchronously, with the records cleared.
  void InstallFirst() {
    ASSERT_EQ(CompileNow("x+y"), B_OK) << (host_.alerts.empty() ? "" : host_.alerts[0]);
    ASSERT_EQ(host_.producerFunction(2, 3), 5.0f);
    host_.calls.clear();
  }

  TestAppDirectory app_;
  OwnerThreadHost host_;
  std::mutex readyMutex_;
  std::condition_variable readyChanged_;
  int readies_ = 0;
  std::unique_ptr<BackgroundCompiler> compiler_;
};

const std::vector<std::string> kInstallCalls = {"disable", "text", "view", "producer", "consumer", "enable"};

TEST_F(BackgroundCompilerTest, OldTerrainPlaysUntilDeliverInstallsTheNewOne) {
  Gate gate(0);
  int before = CountMappedAddons();
  Start(gate.Runner());
  InstallFirst();
  addon_function first = host_.producerFunction;
  image_id firstImage = compiler_->Compiler().CurrentImage();

  // Request returns while gcc is held: the window goes on with the old terrain.
  gate.Hold(1);
  compiler_->Request("x*y");
  ASSERT_TRUE(gate.WaitEntered(2));
  EXPECT_TRUE(compiler_->Busy());
  EXPECT_FALSE(Deliver());
  EXPECT_TRUE(host_.calls.empty());

  gate.Release();
  ASSERT_TRUE(WaitReady(1));
  EXPECT_TRUE(compiler_->Busy());  // finished, not yet delivered
  EXPECT_EQ(host_.producerFunction, first);
  EXPECT_EQ(host_.producerFunction(2, 3), 5.0f);
  EXPECT_TRUE(host_.calls.empty());

  EXPECT_TRUE(Deliver());
  EXPECT_EQ(host_.calls, kInstallCalls);
  EXPECT_EQ(host_.text, "x*y");
  EXPECT_EQ(host_.producerFunction(2, 3), 6.0f);
  EXPECT_EQ(host_.viewFunction, host_.producerFunction);
  EXPECT_EQ(host_.consumerFunction, host_.producerFunction);
  EXPECT_EQ(unload_add_on(firstImage), B_BAD_VALUE);  // the replaced add-on is gone
  EXPECT_EQ(CountMappedAddons(), before + 1);
  EXPECT_FALSE(compiler_->Busy());
  EXPECT_FALSE(Deliver());  // once only
}

TEST_F(BackgroundCompilerTest, OfThreeQuickRequestsOnlyTheLastIsInstalled) {
  Gate gate(1);
  Start(gate.Runner());
  compiler_->Request("x+1");
  ASSERT_TRUE(gate.WaitEntered(1));
  int mapped = CountMappedAddons();
  // x+1 is running; x+2 waits and is dropped unstarted; x+3 is the one wanted.
  compiler_->Request("x+2");
  compiler_->Request("x+3");
  gate.Release();
  ASSERT_TRUE(WaitReady(1));
  ASSERT_TRUE(Deliver());
  EXPECT_TRUE(host_.alerts.empty()) << host_.alerts[0];
  EXPECT_EQ(host_.text, "x+3");
  EXPECT_EQ(host_.producerFunction(2, 0), 5.0f);
  EXPECT_EQ(host_.calls, kInstallCalls);  // one install, nothing of x+1 or x+2
  EXPECT_EQ(Readies(), 1);
  // x+1 ran to the end and was unloaded; x+2 never reached gcc.
  ASSERT_EQ(gate.Sources().size(), 2u);
  EXPECT_NE(ReadWholeFile(app_.Functions("recent.c")).find("\"x+3\""), std::string::npos);
  EXPECT_EQ(CountMappedAddons(), mapped + 1);
  // Only the installed add-on's file is left in the private folder.
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(compiler_->Compiler().PrivateDirectory())) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 1);

  // A result finished but not yet delivered is superseded too.
  compiler_->Request("x+4");
  ASSERT_TRUE(WaitReady(2));
  compiler_->Request("x+5");
  ASSERT_TRUE(WaitReady(3));
  ASSERT_TRUE(Deliver());
  EXPECT_EQ(host_.text, "x+5");
  EXPECT_FALSE(Deliver());
  EXPECT_EQ(CountMappedAddons(), mapped + 1);
}

TEST_F(BackgroundCompilerTest, FailuresAlertThroughDeliverAndKeepTheTerrain) {
  struct Case {
    const char* expression;
    bool gccFails;
    std::string alert;  // empty: the checker's refusal
  } cases[] = {
      {"x+", false, ""},
      {"x; system(\"id\")", false, ""},
      {"x-y", true, "There was an error while trying to compile \n"},
  };
  std::atomic<bool> gccFails{false};
  Start([&](const std::vector<std::string>& args) -> status_t { return gccFails ? B_ERROR : run_program(args); });
  InstallFirst();
  addon_function first = host_.producerFunction;
  int readies = 0;
  for (const Case& c : cases) {
    host_.calls.clear();
    host_.alerts.clear();
    gccFails = c.gccFails;
    compiler_->Request(c.expression);
    ASSERT_TRUE(WaitReady(++readies)) << c.expression;
    EXPECT_TRUE(host_.alerts.empty()) << c.expression;  // nothing shown before Deliver
    ASSERT_TRUE(Deliver()) << c.expression;
    ASSERT_EQ(host_.alerts.size(), 1u) << c.expression;
    if (c.alert.empty()) {
      EXPECT_EQ(host_.alerts[0], RefusalText(CheckExpression(c.expression)));
    } else {
      EXPECT_EQ(host_.alerts[0].compare(0, c.alert.size(), c.alert), 0) << host_.alerts[0];
    }
    EXPECT_EQ(host_.calls, (std::vector<std::string>{"disable", "alert", "enable"})) << c.expression;
    EXPECT_EQ(host_.producerFunction, first);
    EXPECT_EQ(host_.text, "x+y");
    EXPECT_FALSE(compiler_->Busy());
  }
}

TEST_F(BackgroundCompilerTest, CompileNowSupersedesWhatTheBackgroundHolds) {
  Gate gate(1);
  Start(gate.Runner([this] { return compiler_->Compiler().CancelDescriptor(); }));
  compiler_->Request("x+1");
  ASSERT_TRUE(gate.WaitEntered(1));
  compiler_->Request("x+2");
  // The running build is told to stop (the gate gives up), the waiting one dropped, and
  // the synchronous compile is not stopped by what was meant for the other.
  ASSERT_EQ(CompileNow("x*y"), B_OK) << (host_.alerts.empty() ? "" : host_.alerts[0]);
  EXPECT_TRUE(host_.alerts.empty());
  EXPECT_EQ(host_.text, "x*y");
  EXPECT_EQ(host_.producerFunction(2, 3), 6.0f);
  EXPECT_FALSE(compiler_->Busy());
  EXPECT_FALSE(Deliver());
  EXPECT_EQ(Readies(), 0);
  // x+1 and x*y; on a loaded machine the compile thread may take x+2 up between the
  // cancel of x+1 and CompileNow, which then stops it as the running build (it is
  // never delivered: checked above).
  const size_t sources = gate.Sources().size();
  EXPECT_TRUE(sources == 2u || sources == 3u) << testing::PrintToString(gate.Sources());
}

TEST_F(BackgroundCompilerTest, DestructionUnloadsAnUndeliveredResult) {
  int before = CountMappedAddons();
  Start({});
  compiler_->Request("x*y");
  ASSERT_TRUE(WaitReady(1));
  EXPECT_EQ(CountMappedAddons(), before + 1);
  compiler_.reset();
  EXPECT_EQ(CountMappedAddons(), before);
  EXPECT_TRUE(host_.calls.empty());
}

// The default runner against a "gcc" on PATH that takes five minutes over x+1 and
// hands any other source to the real gcc.
class SlowGccTest : public BackgroundCompilerTest {
 protected:
  void SetUp() override {
    std::string real = find_program("gcc");
    if (real.empty()) GTEST_SKIP() << "no gcc";
    bin_ = app_.Path() + "/bin";
    std::filesystem::create_directory(bin_);
    WriteWholeFile(bin_ + "/gcc",
                   "#!/bin/sh\n"
                   "for last; do :; done\n"
                   "if grep -q 'x+1' \"$last\"; then\n"
                   "  echo $$ > '" +
                       app_.Path() + "/pid.tmp' && mv '" + app_.Path() + "/pid.tmp' '" + Pid() +
                       "'\n"
                       "  sleep 300\n"
                       "  touch '" +
                       Finished() +
                       "'\n"
                       "  exit 1\n"
                       "fi\n"
                       "exec '" +
                       real + "' \"$@\"\n");
    chmod((bin_ + "/gcc").c_str(), 0755);
    const char* path = getenv("PATH");
    oldPath_ = path != nullptr ? path : "";
    setenv("PATH", (bin_ + ":" + oldPath_).c_str(), 1);  // before any thread of ours
    Start({});
  }
  void TearDown() override {
    compiler_.reset();
    if (!bin_.empty()) setenv("PATH", oldPath_.c_str(), 1);
  }

  std::string Pid() const { return app_.Path() + "/pid"; }
  std::string Finished() const { return app_.Path() + "/finished"; }

  // The slow gcc's shell, once it has started.
  pid_t WaitForSlowGcc() {
    auto end = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < end) {
      std::string text = ReadWholeFile(Pid());
      if (!text.empty()) return pid_t(atoi(text.c_str()));
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return 0;
  }

  static bool Gone(pid_t pid) { return kill(pid, 0) != 0 && errno == ESRCH; }

  std::string bin_;
  std::string oldPath_;
};

TEST_F(SlowGccTest, ANewerRequestKillsTheRunningGcc) {
  compiler_->Request("x+1");
  pid_t slow = WaitForSlowGcc();
  ASSERT_GT(slow, 0);
  compiler_->Request("x*y");
  ASSERT_TRUE(WaitReady(1));
  ASSERT_TRUE(Deliver());
  EXPECT_TRUE(host_.alerts.empty()) << host_.alerts[0];  // the killed build shows nothing
  EXPECT_EQ(host_.text, "x*y");
  EXPECT_EQ(host_.producerFunction(2, 3), 6.0f);
  EXPECT_TRUE(Gone(slow));
  EXPECT_FALSE(std::filesystem::exists(Finished()));
  EXPECT_EQ(Readies(), 1);
}

TEST_F(SlowGccTest, DestructionKillsTheRunningGcc) {
  compiler_->Request("x+1");
  pid_t slow = WaitForSlowGcc();
  ASSERT_GT(slow, 0);
  compiler_.reset();  // waits for the thread, which waits for gcc: it must be killed
  EXPECT_TRUE(Gone(slow));
  EXPECT_FALSE(std::filesystem::exists(Finished()));
  EXPECT_TRUE(host_.calls.empty());
  EXPECT_EQ(Readies(), 0);
}

}  // namespace
