// Compiles terrain expressions on a thread of its own so that the window never waits
// for gcc: the old terrain keeps playing until the owner installs the new one.
//
// One request slot: a newer request supersedes an older one. A request not yet started
// is dropped; a running one is finished (its gcc killed when the default runner runs
// it) and its result unloaded, never installed. Results are installed through the host
// only in Deliver, on the owner's thread, with no lock of ours held.
//
// Request leaves the expression field alone, so the user may go on typing; Deliver
// makes the host calls of a synchronous compile in the same order (field disabled, the
// alerts or the text and the three holders, field enabled), then waits for the audio
// readers and unloads the add-on it replaced.
//
// Threads: the constructor, the destructor and every member are for the owner's thread
// (the window thread in the program), except the `ready` callback, which runs on the
// compile thread. The owner holds the request lock only to move a string or a result
// and, when a build is running, for one non-blocking eventfd write that stops its gcc;
// it never calls the host, nor FLTK, under it.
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
  BackgroundCompiler(AddonCompilerHost* host, std::function<void()> ready,
                     AddonCompiler::CommandRunner runner = {});
  ~BackgroundCompiler();  // stops the thread; a gcc still running is killed; waits

  BackgroundCompiler(const BackgroundCompiler&) = delete;
  BackgroundCompiler& operator=(const BackgroundCompiler&) = delete;

  // Owner's thread: compiles expression in the background and returns at once. A newer
  // request supersedes an older one: one not yet started is dropped; one running is
  // finished (or its gcc killed) and its result dropped, never installed.
  void Request(const std::string& expression);
  // Owner's thread: installs the newest finished result through the host (or shows its
  // failure through host->ErrorAlert); superseded results are unloaded, never installed.
  // True when something was installed or alerted.
  bool Deliver();
  bool Busy() const;  // owner's thread: a request pending, running or undelivered
  // Owner's thread: waits for the background to be idle, then compiles synchronously.
  // It is the newest request: a build running is stopped (its gcc killed), and what
  // the background was holding is dropped, never installed.
  status_t CompileNow(const std::string& expression);
  // The compiler that builds and installs. Its setters (cache folder, limits) only
  // while not Busy(); CurrentImage() at any time on the owner's thread.
  AddonCompiler& Compiler();

 private:
  struct State;
  std::unique_ptr<State> state_;
};
