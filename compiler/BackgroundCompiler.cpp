#include "compiler/BackgroundCompiler.h"

#include <errno.h>
#include <pthread.h>
#include <stdint.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

struct BackgroundCompiler::State {
  State(std::string directory, std::function<void()> r, AddonCompiler::CommandRunner runner)
      : appDirectory(std::move(directory)), ready(std::move(r)), compiler(std::move(runner)) {}

  // Owner's thread, with mutex held: a build that is running has its gcc
  // killed. The eventfd is non-blocking, so this never waits; it is written
  // under the lock so that the kill cannot reach the next build, which drains
  // the descriptor under the same lock before it starts.
  void CancelRunningLocked() {
    if (!running || cancelFd < 0) return;
    const uint64_t one = 1;
    ssize_t written;
    do {
      written = write(cancelFd, &one, sizeof one);
    } while (written < 0 && errno == EINTR);
  }

  // With mutex held, before a build starts (the compile thread's, or the owner's
  // own in CompileNow).
  void DrainCancelLocked() {
    if (cancelFd < 0) return;
    uint64_t count;
    while (read(cancelFd, &count, sizeof count) < 0 && errno == EINTR) {
    }
  }

  void Run();

  const std::string appDirectory;     // read by both threads, never written
  const std::function<void()> ready;  // called on the compile thread, no lock held
  AddonCompiler compiler;             // builds on the compile thread, adopts on the owner's
  int cancelFd = -1;                  // eventfd: readable while the running build is to stop

  mutable std::mutex mutex;
  std::condition_variable wake;  // the compile thread: a request, or stop
  std::condition_variable idle;  // CompileNow: the running build is over
  // Under mutex:
  uint64_t requested = 0;  // generation of the newest request
  bool pending = false;    // a request not yet started
  std::string pendingExpression;
  bool running = false;     // a build between its start and its hand-over
  bool haveResult = false;  // result holds the build of generation `requested`
  AddonBuild result;
  bool stop = false;

  std::thread thread;  // started last, joined first
};

void BackgroundCompiler::State::Run() {
  pthread_setname_np(pthread_self(), "kvo-compile");
  std::unique_lock<std::mutex> lock(mutex);
  for (;;) {
    wake.wait(lock, [this] { return stop || pending; });
    if (stop) break;
    std::string expression = std::move(pendingExpression);
    const uint64_t generation = requested;
    pending = false;
    running = true;
    DrainCancelLocked();
    lock.unlock();

    AddonBuild build = compiler.BuildExpression(expression, this->appDirectory);

    lock.lock();
    const bool keep = generation == requested && !stop;
    AddonBuild stale;
    if (keep) {
      stale = std::move(result);  // none in practice: a newer request drops it
      result = std::move(build);
      haveResult = true;
    } else {
      stale = std::move(build);
    }
    lock.unlock();
    AddonCompiler::DiscardBuild(stale);
    lock.lock();
    running = false;
    idle.notify_all();
    if (keep) {
      lock.unlock();
      if (ready) ready();
      lock.lock();
    }
  }
}

BackgroundCompiler::BackgroundCompiler(std::string appDirectory, std::function<void()> ready,
                                       AddonCompiler::CommandRunner runner)
    : state_(std::make_unique<State>(std::move(appDirectory), std::move(ready), std::move(runner))) {
  // Without an eventfd a superseded gcc is waited for instead of killed.
  state_->cancelFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  state_->compiler.SetCancelDescriptor(state_->cancelFd);
  state_->thread = std::thread([state = state_.get()] { state->Run(); });
}

BackgroundCompiler::~BackgroundCompiler() {
  {
    std::lock_guard<std::mutex> guard(state_->mutex);
    state_->stop = true;
    state_->pending = false;
    state_->CancelRunningLocked();
  }
  state_->wake.notify_all();
  state_->thread.join();
  AddonCompiler::DiscardBuild(state_->result);
  if (state_->cancelFd >= 0) close(state_->cancelFd);
}

void BackgroundCompiler::Request(const std::string& expression) {
  std::string copy = expression;
  AddonBuild stale;
  {
    std::lock_guard<std::mutex> guard(state_->mutex);
    ++state_->requested;
    state_->pendingExpression = std::move(copy);
    state_->pending = true;
    if (state_->haveResult) {
      stale = std::move(state_->result);
      state_->haveResult = false;
    }
    state_->CancelRunningLocked();
  }
  state_->wake.notify_one();
  AddonCompiler::DiscardBuild(stale);
}

bool BackgroundCompiler::Deliver(AddonBuild* build) {
  AddonBuild result;
  {
    std::lock_guard<std::mutex> guard(state_->mutex);
    if (!state_->haveResult) return false;
    result = std::move(state_->result);
    state_->haveResult = false;
  }
  // What *build held before is the owner's to have adopted or discarded; a result
  // never lands on one still loaded.
  AddonCompiler::DiscardBuild(*build);
  *build = std::move(result);
  return true;
}

bool BackgroundCompiler::Busy() const {
  std::lock_guard<std::mutex> guard(state_->mutex);
  return state_->pending || state_->running || state_->haveResult;
}

AddonBuild BackgroundCompiler::CompileNow(const std::string& expression) {
  AddonBuild stale;
  {
    // This compile is the newest request: whatever the background holds is
    // superseded by it.
    std::unique_lock<std::mutex> lock(state_->mutex);
    ++state_->requested;
    state_->pending = false;
    if (state_->haveResult) {
      stale = std::move(state_->result);
      state_->haveResult = false;
    }
    state_->CancelRunningLocked();
    state_->idle.wait(lock, [this] { return !state_->running; });
    // The kill was for the build that ran, not for this one.
    state_->DrainCancelLocked();
  }
  AddonCompiler::DiscardBuild(stale);
  return state_->compiler.BuildExpression(expression, state_->appDirectory);
}

AddonCompiler& BackgroundCompiler::Compiler() { return state_->compiler; }
