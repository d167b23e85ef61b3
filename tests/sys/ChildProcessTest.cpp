// Child processes without a shell, and add-on images with typed symbol lookup.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <thread>

#include "sys/ChildProcess.h"
#include "sys/Addon.h"

namespace {

// Runs real programs through run_program and run_limited_program, then builds a small C library
// and loads it as an add-on. Each run is judged by two values: the status_t result, and the exit
// status, which is 128 plus the signal number for a killed child. The tests of killing use a
// marker file that a grandchild would create later, so its absence shows that the whole process
// group ended. The folder that holds these files is itself removed through run_program, so
// cleaning up needs no shell either.
class TempDir {
 public:
  TempDir() {
    std::string pattern = testing::TempDir() + "kvo-kernel-XXXXXX";
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() { run_program({"rm", "-rf", path_}); }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
// before a program started next reads it.
void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

TEST(RunProgram, ReportsExitStatusAndStartFailures) {
  struct Case {
    std::vector<std::string> args;
    status_t status;
    int exitStatus;
  } cases[] = {
      {{"true"}, B_OK, 0},
      {{"false"}, B_ERROR, 1},
      {{"sh", "-c", "exit 7"}, B_ERROR, 7},
      {{"sh", "-c", "kill -9 $$"}, B_ERROR, 128 + 9},
      {{"kvo-no-such-program-on-path"}, B_ENTRY_NOT_FOUND, -1},
      {{}, B_BAD_VALUE, -1},
  };
  for (const Case& c : cases) {
    // The preset value is none of the expected ones, so a call that left exitStatus unset would
    // fail the check. A program that never started must store -1.
    int exitStatus = 12345;
    EXPECT_EQ(run_program(c.args, &exitStatus), c.status) << (c.args.empty() ? "" : c.args.back());
    EXPECT_EQ(exitStatus, c.exitStatus) << (c.args.empty() ? "" : c.args.back());
  }
}

TEST(RunProgram, PassesArgumentsLiterallyWithoutAShell) {
  TempDir dir;
  std::string source = dir.Path() + "/plain";
  // A shell would split this name at the space and the semicolon, run the touch and trip over the
  // quotes. Passed as one argument, it is just an odd file name.
  std::string target = dir.Path() + "/a b;$(touch pwned)'\"*.c";
  WriteFile(source, "text");
  ASSERT_EQ(run_program({"cp", source, target}), B_OK);
  EXPECT_TRUE(Exists(target));
  // A touch run by a shell would write into the current folder, so that is checked as well as the
  // temporary one.
  EXPECT_FALSE(Exists("pwned"));
  EXPECT_FALSE(Exists(dir.Path() + "/pwned"));
}

// The monotonic clock is not moved when the system time is set, so the difference of two readings
// is a true duration.
double Seconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

TEST(RunLimitedProgram, TimeLimitKillsTheWholeGroup) {
  TempDir dir;
  std::string marker = dir.Path() + "/survived";
  ChildLimits limits;
  limits.seconds = 0.3;
  double start = Seconds();
  ChildReport report;
  // The grandchild would outlive a kill of the shell alone and write its marker.
  EXPECT_EQ(run_limited_program({"sh", "-c", "(sleep 2; touch '" + marker + "') & sleep 30"}, limits, &report),
            B_TIMED_OUT);
  EXPECT_EQ(report.exitStatus, 128 + SIGKILL);
  EXPECT_LT(Seconds() - start, 10.0);  // nowhere near the 30 s it asked for
  // The grandchild's touch is due 2 s after the start. Waiting 3 s more goes past that point, so a
  // missing marker means it was killed, not that it is still asleep.
  sleep(3);
  EXPECT_FALSE(Exists(marker));

  // Within the limit, nothing changes.
  EXPECT_EQ(run_limited_program({"sh", "-c", "exit 0"}, limits), B_OK);
  EXPECT_EQ(run_limited_program({"sh", "-c", "exit 3"}, limits, &report), B_ERROR);
  EXPECT_EQ(report.exitStatus, 3);
}

TEST(RunLimitedProgram, CancelDescriptorKillsTheWholeGroup) {
  TempDir dir;
  std::string marker = dir.Path() + "/survived";
  // An eventfd with a count of 0 is not readable, which is the state that means no cancel. Writing
  // a nonzero 8-byte number to it makes it readable.
  int cancel = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  ASSERT_GE(cancel, 0);
  ChildLimits limits;
  limits.cancelFd = cancel;
  // Not readable: the child runs to its end.
  EXPECT_EQ(run_limited_program({"sh", "-c", "exit 0"}, limits), B_OK);

  std::thread canceller([cancel] {
    usleep(200 * 1000);
    const uint64_t one = 1;
    EXPECT_EQ(write(cancel, &one, sizeof one), ssize_t(sizeof one));
  });
  ChildReport report;
  // The cancel comes after about 0.2 s, before the grandchild's touch at 1 s. The later sleep of 2
  // s carries the check past that moment.
  EXPECT_EQ(run_limited_program({"sh", "-c", "(sleep 1; touch '" + marker + "') & sleep 300"}, limits, &report),
            B_INTERRUPTED);
  // The thread writes to the descriptor, so it has to finish before the descriptor is closed
  // below.
  canceller.join();
  EXPECT_EQ(report.exitStatus, 128 + SIGKILL);
  sleep(2);
  EXPECT_FALSE(Exists(marker));
  close(cancel);
}

TEST(RunLimitedProgram, MemoryLimitIsReportedAsSuch) {
  TempDir dir;
  std::string source = dir.Path() + "/lib.c";
  WriteFile(source, "int answer(void) { return 42; }\n");
  ChildLimits limits;
  limits.addressSpace = uint64(40) << 20;  // gcc's passes cannot even map their libraries
  EXPECT_EQ(run_limited_program({"gcc", "-O3", "-shared", "-fPIC", "-o", dir.Path() + "/lib.so", source}, limits),
            B_NO_MEMORY);
  // Other failures under the same limit are plain failures.
  EXPECT_EQ(run_limited_program({"sh", "-c", "echo no such thing >&2; exit 1"}, limits), B_ERROR);
  // The same command succeeds with 512 MiB, which shows that the failure at 40 MiB came from the
  // limit and not from the source or the compiler.
  limits.addressSpace = uint64(512) << 20;
  EXPECT_EQ(run_limited_program({"gcc", "-O3", "-shared", "-fPIC", "-o", dir.Path() + "/lib.so", source}, limits),
            B_OK);
}

TEST(RunLimitedProgram, CapturesStandardOutputAndFindsPrograms) {
  ChildReport report;
  // The last argument asks for the output to be captured. The text sent to standard error must not
  // appear in it.
  EXPECT_EQ(run_limited_program({"sh", "-c", "printf 'a b\\n'; echo to-stderr >&2"}, ChildLimits{}, &report, true),
            B_OK);
  EXPECT_EQ(report.output, "a b\n");
  EXPECT_EQ(run_limited_program({"kvo-no-such-program-on-path"}, ChildLimits{}), B_ENTRY_NOT_FOUND);
  // A bare name is looked up and comes back as an absolute path, or as an empty string when
  // nothing is found. A name that is already a path comes back unchanged.
  std::string sh = find_program("sh");
  EXPECT_FALSE(sh.empty());
  EXPECT_EQ(sh[0], '/');
  EXPECT_EQ(find_program("kvo-no-such-program-on-path"), "");
  EXPECT_EQ(find_program("/bin/sh"), "/bin/sh");
}

// Builds a fresh library for each test, with a function, a variable and a function that uses sqrt
// from libm, so that lookups can be tried by kind and by owner. If gcc fails, the ASSERT in SetUp
// keeps the test body from running.
class ImageTest : public testing::Test {
 protected:
  void SetUp() override {
    source_ = dir_.Path() + "/lib.c";
    library_ = dir_.Path() + "/lib.so";
    WriteFile(source_,
              "#include <math.h>\n"
              "int answer(void) { return 42; }\n"
              "int counter = 7;\n"
              "double root(double v) { return sqrt(v); }\n");
    ASSERT_EQ(run_program({"gcc", "-shared", "-fPIC", "-o", library_, source_, "-lm"}), B_OK);
  }

  TempDir dir_;
  std::string source_;
  std::string library_;
};

TEST_F(ImageTest, SymbolLookupMatchesKindAndOwnImageOnly) {
  image_id image = load_add_on(library_.c_str());
  ASSERT_GT(image, 0);

  void* address = nullptr;
  ASSERT_EQ(get_image_symbol(image, "answer", B_SYMBOL_TYPE_TEXT, &address), B_OK);
  EXPECT_EQ(reinterpret_cast<int (*)()>(address)(), 42);
  ASSERT_EQ(get_image_symbol(image, "counter", B_SYMBOL_TYPE_DATA, &address), B_OK);
  EXPECT_EQ(*static_cast<int*>(address), 7);

  // Asking for any kind finds both symbols, while asking for the wrong kind counts as not found.
  // sqrt is there because a lookup that also searched the libraries this one depends on would find
  // it.
  struct Case {
    const char* name;
    int32 type;
    status_t status;
  } cases[] = {
      {"answer", B_SYMBOL_TYPE_ANY, B_OK},
      {"counter", B_SYMBOL_TYPE_ANY, B_OK},
      {"counter", B_SYMBOL_TYPE_TEXT, B_NAME_NOT_FOUND},
      {"answer", B_SYMBOL_TYPE_DATA, B_NAME_NOT_FOUND},
      {"sqrt", B_SYMBOL_TYPE_TEXT, B_NAME_NOT_FOUND},  // libm's, not the image's
      {"missing", B_SYMBOL_TYPE_ANY, B_NAME_NOT_FOUND},
  };
  for (const Case& c : cases) {
    void* found = nullptr;
    EXPECT_EQ(get_image_symbol(image, c.name, c.type, &found), c.status) << c.name;
  }

  EXPECT_EQ(unload_add_on(image), B_OK);
  // An id is used up by its unload: a second unload and a lookup through it are both refused as
  // bad values.
  EXPECT_EQ(unload_add_on(image), B_BAD_VALUE);
  EXPECT_EQ(get_image_symbol(image, "answer", B_SYMBOL_TYPE_TEXT, &address), B_BAD_VALUE);
}

// Three failures are told apart: no file at that path, a file that is not a library, and an empty
// path. 0 is no valid id, in line with the checks elsewhere that a loaded image's id is greater
// than 0.
TEST_F(ImageTest, LoadFailures) {
  std::string text = dir_.Path() + "/not-a-library";
  WriteFile(text, "plain text");
  EXPECT_EQ(load_add_on((dir_.Path() + "/absent.so").c_str()), B_ENTRY_NOT_FOUND);
  EXPECT_EQ(load_add_on(text.c_str()), B_ERROR);
  EXPECT_EQ(load_add_on(""), B_BAD_VALUE);
  EXPECT_EQ(unload_add_on(0), B_BAD_VALUE);
}

// Each load gets its own id, and the image stays until its last unload.
TEST_F(ImageTest, SamePathLoadedTwiceHasTwoIds) {
  image_id first = load_add_on(library_.c_str());
  image_id second = load_add_on(library_.c_str());
  ASSERT_GT(first, 0);
  ASSERT_GT(second, 0);
  EXPECT_NE(first, second);
  EXPECT_EQ(unload_add_on(first), B_OK);
  void* address = nullptr;
  // The lookup and the call go through the second id after the first was unloaded, so the code
  // must still be mapped.
  ASSERT_EQ(get_image_symbol(second, "answer", B_SYMBOL_TYPE_TEXT, &address), B_OK);
  EXPECT_EQ(reinterpret_cast<int (*)()>(address)(), 42);
  EXPECT_EQ(unload_add_on(second), B_OK);
}

}  // namespace
