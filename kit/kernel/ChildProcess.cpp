/*
 * Spawns a program directly with posix_spawnp, blocks in waitpid until it ends, and folds the two
 * possible failures, not starting and not succeeding, into one status_t.
 */
#include "ChildProcess.h"

#include <errno.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace {

status_t StatusOfErrno(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return B_ENTRY_NOT_FOUND;
    case EACCES:
    case EPERM:
      return B_PERMISSION_DENIED;
    case ENOMEM:
      return B_NO_MEMORY;
    default:
      return B_ERROR;
  }
}

}  // namespace

status_t run_program(const std::vector<std::string>& args, int* exitStatus) {
  // Set before any check, so a caller sees -1 on each return that has no exit code to give.
  if (exitStatus != nullptr) *exitStatus = -1;
  if (args.empty() || args[0].empty()) return B_BAD_VALUE;

  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  pid_t pid = -1;
  // glibc's posix_spawnp reports a failed exec (no such program) as its result.
  int error = posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
  if (error != 0) return StatusOfErrno(error);

  int status = 0;
  pid_t waited;
  do {
    // A signal handled by this process can interrupt the wait, which must then resume or the child
    // stays unreaped.
    waited = waitpid(pid, &status, 0);
  } while (waited < 0 && errno == EINTR);
  if (waited != pid) return B_ERROR;

  // Exit status 3 gives code 3; death by signal 9 gives 137.
  int code = WIFEXITED(status) ? WEXITSTATUS(status)
             : WIFSIGNALED(status) ? 128 + WTERMSIG(status)
                                   : -1;
  if (exitStatus != nullptr) *exitStatus = code;
  return code == 0 ? B_OK : B_ERROR;
}
