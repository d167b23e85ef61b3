// Compiles terrain expressions on a thread of its own so that the window never waits
// for gcc: the old terrain keeps playing until the owner installs the new one.
//
// One request slot: a newer request supersedes an older one. A request not yet started
// is dropped; a running one is finished (its gcc killed when the default runner runs
// it) and its result unloaded, never handed over. Results reach the owner only through
// Deliver, on the owner's thread, with no lock of ours held; the owner installs them
// itself (its functions where they play, then Compiler().Adopt).
//
// Threads: the constructor, the destructor and every member are for the owner's thread
// (the window thread in the program), except the `ready` callback, which runs on the
// compile thread. The owner holds the request lock only to move a string or a result
// and, when a build is running, for one non-blocking eventfd write that stops its gcc;
// nothing else is called under it.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "compiler/AddonCompiler.h"

class BackgroundCompiler {
 public:
  // ready: called on the compile thread each time a result is waiting; the owner wakes
  // its own thread (the window: Fl::awake) and calls Deliver there. Never called with a
  // lock of ours held.
  // appDirectory: where functions/ lies (the template and the user's copies).
  BackgroundCompiler(std::string appDirectory, std::function<void()> ready, AddonCompiler::CommandRunner runner = {});
  ~BackgroundCompiler();  // stops the thread; a gcc still running is killed; waits

  BackgroundCompiler(const BackgroundCompiler&) = delete;
  BackgroundCompiler& operator=(const BackgroundCompiler&) = delete;

  // Owner's thread: compiles expression in the background and returns at once. A newer
  // request supersedes an older one: one not yet started is dropped; one running is
  // finished (or its gcc killed) and its result dropped, never handed over.
  void Request(const std::string& expression);
  // Owner's thread: moves the newest finished result, a terrain or the alerts of its
  // failure, into *build, for the owner to install (a terrain: Compiler().Adopt once
  // its functions are in place) or to show. Superseded results are unloaded, never
  // handed over. False, with *build untouched, when no result is waiting.
  bool Deliver(AddonBuild* build);
  bool Busy() const;  // owner's thread: a request pending, running or undelivered
  // Owner's thread: waits for the background to be idle, then builds synchronously and
  // returns the result as Deliver would. It is the newest request: a build running is
  // stopped (its gcc killed), and what the background was holding is dropped, never
  // handed over.
  AddonBuild CompileNow(const std::string& expression);
  // The compiler that builds and adopts. Its setters (cache folder, limits) only while
  // not Busy(); CurrentImage() and Adopt at any time on the owner's thread.
  AddonCompiler& Compiler();

 private:
  struct State;
  std::unique_ptr<State> state_;
};
