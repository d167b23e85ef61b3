// Where the compiler writes and what it loads: a private build folder nobody
// else can reach, user copies beside the program that never redirect a write
// and are never loaded, the cache of built add-ons, and gcc's limits.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <barrier>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "compiler/AddonCompiler.h"
#include "sys/ChildProcess.h"
#include "tests/compiler/TestAppDirectory.h"

namespace fs = std::filesystem;

namespace {

// A scratch folder removed with everything in it.
class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (fs::temp_directory_path() / "kvo-path-test-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~ScratchDir() {
    std::error_code error;
    fs::remove_all(path_, error);
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

mode_t ModeOf(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

// A runner that counts gcc runs and otherwise runs the real thing.
struct CountingRunner {
  std::shared_ptr<std::atomic<int>> runs = std::make_shared<std::atomic<int>>(0);
  AddonCompiler::CommandRunner Runner() const {
    auto counter = runs;
    return [counter](const std::vector<std::string>& args) {
      if (args[0] == "gcc") counter->fetch_add(1);
      return run_program(args);
    };
  }
};

// A library that would announce itself from its start-up code, with the
// add-on's two functions so that loading it would install it.
std::string BuildForeignLibrary(const std::string& dir, const std::string& marker) {
  std::string source = dir + "/foreign.c";
  std::string library = dir + "/foreign.so";
  WriteWholeFile(source,
                 "#include <stdio.h>\n"
                 "__attribute__((constructor)) static void announce(void) {\n"
                 "  FILE* f = fopen(\"" +
                     marker +
                     "\", \"w\"); if (f) fclose(f);\n}\n"
                     "float r2rfun(float x, float y) { return 666; }\n"
                     "const char* r2rfunstr(void) { return \"foreign\"; }\n");
  EXPECT_EQ(run_program({"gcc", "-shared", "-fPIC", "-o", library, source}), B_OK);
  return library;
}

class CompilePathTest : public testing::Test {
 protected:
  CompilePathTest() : app_(ShippedTemplate()), host_(app_.Path()), compiler_(&host_, runner_.Runner()) {
    compiler_.SetCacheDirectory(scratch_.Path() + "/cache/kvo");
  }

  ScratchDir scratch_;
  TestAppDirectory app_;
  RecordingHost host_;
  CountingRunner runner_;
  TestCompiler compiler_;
};

TEST_F(CompilePathTest, BuildsInAPrivateFolderAndShowsCopiesBesideTheProgram) {
  ASSERT_EQ(compiler_.Compile("x - y"), B_OK) << (host_.alerts.empty() ? "" : host_.alerts[0]);
  std::string dir = compiler_.PrivateDirectory();
  ASSERT_FALSE(dir.empty());
  EXPECT_TRUE(S_ISDIR(ModeOf(dir)));
  EXPECT_EQ(ModeOf(dir) & 0777, 0700u);
  EXPECT_NE(dir.find("/kvo-addons-"), std::string::npos);
  EXPECT_NE(dir.rfind(app_.Path(), 0), 0u);  // not under the program's folder

  // The copies for the user: the source as compiled, and the add-on.
  std::string source = ReadWholeFile(app_.Functions("recent.c"));
  EXPECT_EQ(source.rfind("#define EXPRESSION\t  x - y\n#define EXPRESSION_STR \"x - y\"\n\n", 0), 0u);
  EXPECT_TRUE(S_ISREG(ModeOf(app_.Functions("recent"))));
  // No temporary files are left beside them.
  int files = 0;
  for (const auto& entry : fs::directory_iterator(app_.Path() + "/functions")) {
    (void)entry;
    files++;
  }
  EXPECT_EQ(files, 3);  // addon.c, recent.c, recent

  // The compiler's folder goes with it; the loaded image stays usable.
  addon_function f = host_.producerFunction;
  {
    RecordingHost other(app_.Path());
    TestCompiler temporary(&other);
    temporary.SetCacheDirectory("");
    ASSERT_EQ(temporary.Compile("x * 2"), B_OK);
    dir = temporary.PrivateDirectory();
  }
  EXPECT_FALSE(fs::exists(dir));
  EXPECT_EQ(f(5, 3), 2.0f);
}

// A link planted at either user copy is replaced, never written through, and
// nothing found there is ever loaded, however often it is put back.
TEST_F(CompilePathTest, PlantedLinksAndLibrariesAreNeverFollowedOrLoaded) {
  std::string victim = scratch_.Path() + "/victim";
  WriteWholeFile(victim, "precious");
  std::string marker = scratch_.Path() + "/foreign-code-ran";
  std::string foreign = BuildForeignLibrary(scratch_.Path(), marker);

  for (const char* leaf : {"recent.c", "recent"}) {
    fs::create_symlink(victim, app_.Functions(leaf));
  }
  ASSERT_EQ(compiler_.Compile("x + 1"), B_OK);
  EXPECT_EQ(ReadWholeFile(victim), "precious");
  for (const char* leaf : {"recent.c", "recent"}) {
    EXPECT_TRUE(S_ISREG(ModeOf(app_.Functions(leaf)))) << leaf;  // the link itself was replaced
  }
  EXPECT_EQ(host_.producerFunction(2, 0), 3.0f);

  // Someone keeps putting a foreign library (and links) at the names.
  std::atomic<bool> stop{false};
  std::thread planter([&] {
    int n = 0;
    while (!stop.load()) {
      std::string temporary = app_.Functions(".planted") + std::to_string(n++);
      std::error_code error;
      fs::copy_file(foreign, temporary, error);
      fs::rename(temporary, app_.Functions("recent"), error);
      fs::remove(temporary, error);
      fs::remove(app_.Functions("recent.c"), error);
      fs::create_symlink(victim, app_.Functions("recent.c"), error);
    }
  });
  for (int i = 0; i < 5; i++) {
    std::string expression = "x * " + std::to_string(i);
    EXPECT_EQ(compiler_.Compile(expression.c_str()), B_OK);
    EXPECT_EQ(host_.text, expression);
    EXPECT_EQ(host_.producerFunction(3, 0), 3.0f * float(i));
  }
  stop.store(true);
  planter.join();
  EXPECT_FALSE(fs::exists(marker));
  EXPECT_EQ(ReadWholeFile(victim), "precious");
}

// 20 pairs of compiles started together, as two kvo-render runs side by side
// would: each side gets its own terrain, every time.
TEST_F(CompilePathTest, TwentyConcurrentPairsEachGetTheirOwnTerrain) {
  constexpr int kPairs = 20;
  std::barrier start(2);
  std::atomic<int> wrong{0};
  std::atomic<int> failed{0};
  auto side = [&](int which) {
    RecordingHost host(app_.Path());
    TestCompiler compiler(&host);
    compiler.SetCacheDirectory(scratch_.Path() + "/race-cache");
    for (int pair = 0; pair < kPairs; pair++) {
      // Every fourth pair both sides compile the same text: the cache is raced too.
      int value = pair % 4 == 3 ? 1000 + pair : 2 * pair + which;
      std::string expression = "x*0 + " + std::to_string(value);
      start.arrive_and_wait();
      if (compiler.Compile(expression.c_str()) != B_OK) {
        failed.fetch_add(1);
        continue;
      }
      if (host.text != expression || host.producerFunction(0.5f, 0.25f) != float(value) ||
          host.consumerFunction != host.producerFunction)
        wrong.fetch_add(1);
    }
  };
  std::thread first(side, 0);
  std::thread second(side, 1);
  first.join();
  second.join();
  EXPECT_EQ(failed.load(), 0);
  EXPECT_EQ(wrong.load(), 0);
}

// An installed program's folder takes no files: compiling still works, and the
// user copies are skipped without a word.
TEST_F(CompilePathTest, ReadOnlyProgramFolderStillCompiles) {
  fs::permissions(app_.Path(), fs::perms(0755));
  fs::permissions(app_.Path() + "/functions", fs::perms(0555));
  EXPECT_EXIT(
      {
        // root writes anywhere: run as nobody for the permissions to count.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(10);
        unsetenv("XDG_RUNTIME_DIR");
        setenv("TMPDIR", "/tmp", 1);
        int code = [&] {
          RecordingHost host(app_.Path());
          TestCompiler compiler(&host);  // its folder goes when it does
          compiler.SetCacheDirectory("");
          if (compiler.Compile("x*y + 3") != B_OK) return 11;
          if (!host.alerts.empty()) return 12;
          if (host.producerFunction(2, 2) != 7.0f) return 13;
          if (fs::exists(app_.Functions("recent.c")) || fs::exists(app_.Functions("recent"))) return 14;
          return 0;
        }();
        _exit(code);
      },
      testing::ExitedWithCode(0), "");
  fs::permissions(app_.Path() + "/functions", fs::perms(0755));
}

TEST_F(CompilePathTest, SeenExpressionsInstallFromTheCacheWithoutGcc) {
  const char* expression = "sin(x) * (int)y / 2";
  ASSERT_EQ(compiler_.Compile(expression), B_OK);
  EXPECT_EQ(runner_.runs->load(), 1);
  std::string cache = compiler_.CacheDirectory();
  EXPECT_EQ(ModeOf(cache) & 0777, 0700u);
  // One add-on (beside it, possibly, the remembered identity of gcc), ours alone.
  std::vector<std::string> entries;
  for (const auto& entry : fs::directory_iterator(cache)) {
    EXPECT_EQ(ModeOf(entry.path().string()) & 0777, 0600u) << entry.path();
    if (entry.path().extension() == ".so") entries.push_back(entry.path().string());
  }
  ASSERT_EQ(entries.size(), 1u);

  ASSERT_EQ(compiler_.Compile("x + y"), B_OK);
  EXPECT_EQ(runner_.runs->load(), 2);
  // Back to the first: no gcc, the same terrain, the text from the add-on.
  ASSERT_EQ(compiler_.Compile(expression), B_OK);
  EXPECT_EQ(runner_.runs->load(), 2);
  EXPECT_EQ(host_.text, expression);
  const float expected = float(std::sin(0.5) * 5 / 2);
  EXPECT_EQ(host_.producerFunction(0.5f, 5), expected);
  // The user copies follow the cached build too.
  EXPECT_NE(ReadWholeFile(app_.Functions("recent.c")).find(expression), std::string::npos);

  // Another compiler (a second process, as each kvo-render run is) finds it as well,
  // and leaves the user copies alone: they already hold this very build.
  struct stat source, addon;
  ASSERT_EQ(stat(app_.Functions("recent.c").c_str(), &source), 0);
  ASSERT_EQ(stat(app_.Functions("recent").c_str(), &addon), 0);
  RecordingHost other(app_.Path());
  CountingRunner otherRuns;
  TestCompiler second(&other, otherRuns.Runner());
  second.SetCacheDirectory(cache);
  ASSERT_EQ(second.Compile(expression), B_OK);
  EXPECT_EQ(otherRuns.runs->load(), 0);
  EXPECT_EQ(other.producerFunction(0.5f, 5), expected);
  struct stat sourceAfter, addonAfter;
  ASSERT_EQ(stat(app_.Functions("recent.c").c_str(), &sourceAfter), 0);
  ASSERT_EQ(stat(app_.Functions("recent").c_str(), &addonAfter), 0);
  EXPECT_EQ(sourceAfter.st_ino, source.st_ino);  // a rewrite renames a new file over it
  EXPECT_EQ(addonAfter.st_ino, addon.st_ino);
}

// A cache entry is taken only when it is a regular file of ours that no one
// else can read or write; anything else is built afresh.
TEST_F(CompilePathTest, UntrustedCacheEntriesAreNotLoaded) {
  const char* expression = "x * 7";
  ASSERT_EQ(compiler_.Compile(expression), B_OK);
  ASSERT_EQ(compiler_.Compile("y"), B_OK);
  std::string cache = compiler_.CacheDirectory();
  std::string entry;
  for (const auto& e : fs::directory_iterator(cache)) {
    std::string text = ReadWholeFile(e.path().string());
    if (text.find("x * 7") != std::string::npos) entry = e.path().string();
  }
  std::string other;
  for (const auto& e : fs::directory_iterator(cache)) {
    if (e.path().string() != entry) other = e.path().string();
  }
  ASSERT_FALSE(entry.empty());
  ASSERT_FALSE(other.empty());
  std::string marker = scratch_.Path() + "/foreign-code-ran";
  std::string foreign = BuildForeignLibrary(scratch_.Path(), marker);

  struct Case {
    const char* what;
    std::function<void()> spoil;
  } cases[] = {
      {"readable by others", [&] { fs::permissions(entry, fs::perms(0644)); }},
      {"a link to a library",
       [&] {
         fs::remove(entry);
         fs::create_symlink(foreign, entry);
       }},
      {"another expression's add-on in its place",
       [&] {
         fs::remove(entry);
         fs::copy_file(other, entry);
       }},
      {"not a library",
       [&] {
         fs::remove(entry);
         WriteWholeFile(entry, "junk");
         fs::permissions(entry, fs::perms(0600));
       }},
  };
  for (const Case& c : cases) {
    c.spoil();
    int before = runner_.runs->load();
    ASSERT_EQ(compiler_.Compile(expression), B_OK) << c.what;
    EXPECT_EQ(runner_.runs->load(), before + 1) << c.what;  // built, not loaded
    EXPECT_EQ(host_.producerFunction(2, 0), 14.0f) << c.what;
    EXPECT_FALSE(fs::exists(marker)) << c.what;
    ASSERT_EQ(compiler_.Compile("y"), B_OK);  // from the cache, so the next case starts elsewhere
  }

  // A cache folder others may write is not used at all.
  std::string shared = scratch_.Path() + "/shared";
  fs::create_directory(shared);
  fs::permissions(shared, fs::perms(0777));
  compiler_.SetCacheDirectory(shared);
  ASSERT_EQ(compiler_.Compile("x * 9"), B_OK);
  EXPECT_TRUE(fs::is_empty(shared));
}

// A process killed while it wrote an entry leaves its temporary in the cache; the next
// store removes it, but never one a live writer holds (another kvo mid-write).
TEST_F(CompilePathTest, TemporariesOfKilledCacheWritersAreRemoved) {
  ASSERT_EQ(compiler_.Compile("x + 1"), B_OK);
  const std::string cache = compiler_.CacheDirectory();
  const std::string left = cache + "/." + std::string(64, 'a') + ".so.Xy12Ab";
  const std::string held = cache + "/." + std::string(64, 'b') + ".so.Cd34Ef";
  const std::string identity = cache + "/.compiler-identity.Gh56Ij";
  const std::string mine = cache + "/.notes.txt";  // not a name the cache makes
  for (const std::string& p : {left, held, identity, mine}) WriteWholeFile(p, "partial");
  const int writer = open(held.c_str(), O_RDONLY);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(flock(writer, LOCK_EX | LOCK_NB), 0);
  ASSERT_EQ(compiler_.Compile("x + 2"), B_OK);  // built and stored
  EXPECT_FALSE(fs::exists(left));
  EXPECT_FALSE(fs::exists(identity));
  EXPECT_TRUE(fs::exists(held));
  EXPECT_TRUE(fs::exists(mine));
  close(writer);
}

TEST_F(CompilePathTest, LimitsAndAMissingCompilerAreNamedInTheAlert) {
  ASSERT_EQ(compiler_.Compile("x + y"), B_OK);
  addon_function previous = host_.producerFunction;
  compiler_.SetCacheDirectory("");
  struct Case {
    status_t status;
    const char* reason;
  } cases[] = {
      {B_TIMED_OUT, ": \ngcc took longer than 10 seconds and was stopped"},
      {B_NO_MEMORY, ": \ngcc needed more than 512 MB of memory and was stopped"},
      {B_ENTRY_NOT_FOUND, ": \nthe C compiler gcc was not found"},
  };
  for (const Case& c : cases) {
    RecordingHost host(app_.Path());
    TestCompiler stopped(&host, [&](const std::vector<std::string>&) { return c.status; });
    stopped.SetCacheDirectory("");
    EXPECT_NE(stopped.Compile("x * y"), B_OK);
    ASSERT_EQ(host.alerts.size(), 1u);
    std::string expected = "There was an error while trying to compile \n" + stopped.PrivateDirectory() +
                           "/recent-1.c \nto \n" + stopped.PrivateDirectory() + "/recent-1 \nwith gcc" + c.reason;
    EXPECT_EQ(host.alerts[0], expected);
    EXPECT_EQ(host.producerFunction, nullptr);
  }

  // The real runner without gcc on PATH.
  std::string path = getenv("PATH") != nullptr ? getenv("PATH") : "";
  setenv("PATH", scratch_.Path().c_str(), 1);
  RecordingHost host(app_.Path());
  TestCompiler noGcc(&host);
  noGcc.SetCacheDirectory(scratch_.Path() + "/cache-without-gcc");
  // No memory bound here: under a sanitizer the child's runtime may need more before
  // its failed exec is reported, and this case is about finding gcc.
  noGcc.SetCompileLimits(AddonCompiler::kCompileSeconds, 0);
  status_t status = noGcc.Compile("x * y");
  setenv("PATH", path.c_str(), 1);
  EXPECT_NE(status, B_OK);
  ASSERT_EQ(host.alerts.size(), 1u);
  EXPECT_NE(host.alerts[0].find("the C compiler gcc was not found"), std::string::npos) << host.alerts[0];

  // A real limit: gcc cannot even start its passes in 40 MB.
  compiler_.SetCompileLimits(10, uint64(40) << 20);
  host_.alerts.clear();
  TestCompiler small(&host_);
  small.SetCacheDirectory("");
  small.SetCompileLimits(10, uint64(40) << 20);
  EXPECT_NE(small.Compile("x * y * 3"), B_OK);
  ASSERT_EQ(host_.alerts.size(), 1u);
  EXPECT_NE(host_.alerts[0].find("gcc needed more than 40 MB of memory and was stopped"), std::string::npos)
      << host_.alerts[0];
  EXPECT_EQ(host_.producerFunction, previous);
}

// A killed process leaves its compile folder behind; the next compiler removes it, and
// only it. A folder is a live compiler's while its lock is held, whatever PID its name
// carries: a live compiler's folder named for a process this namespace cannot see (as a
// kvo in another PID namespace sharing the folder looks) stays, and so do a live PID's
// folder (a compiler older than the lock), other names and plain files.
TEST(StaleCompileFolders, OnlyFoldersNoLiveCompilerHoldsAreRemoved) {
  ScratchDir scratch;
  const fs::path base = scratch.Path();
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  ASSERT_GT(gone, 0);
  waitpid(gone, nullptr, 0);  // reaped: that pid names no process now
  const fs::path dead = base / ("kvo-addons-" + std::to_string(gone) + "-a1b2c3");
  const fs::path held = base / ("kvo-addons-" + std::to_string(gone) + "-heldxx");
  const fs::path alive = base / ("kvo-addons-" + std::to_string(getppid()) + "-d4e5f6");
  const fs::path other = base / "kvo-other-XyZ123";
  for (const fs::path& d : {dead, held, alive, other}) fs::create_directories(d);
  std::ofstream(dead / "recent-1") << "left over";
  std::ofstream(held / "recent-1") << "in use";
  // The lock a live compiler holds, here on a descriptor of this process.
  const int lock = open(held.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(flock(lock, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(RemoveStaleCompileFolders(base.string()), 1);
  EXPECT_FALSE(fs::exists(dead));
  EXPECT_TRUE(fs::exists(held / "recent-1"));
  EXPECT_TRUE(fs::exists(alive));
  EXPECT_TRUE(fs::exists(other));
  close(lock);  // its compiler is gone now
  EXPECT_EQ(RemoveStaleCompileFolders(base.string()), 1);
  EXPECT_FALSE(fs::exists(held));
}

// A kvo-render in another PID namespace sharing the runtime folder (a container,
// unshare -pf) sweeps it while a compiler here lives: the compiler keeps its folder and
// compiles on. Needs the right to make a PID namespace (root here); skipped without it.
TEST(StaleCompileFolders, ASweepFromAnotherPidNamespaceLeavesALiveCompilersFolder) {
  ScratchDir runtime;
  const char* saved = getenv("XDG_RUNTIME_DIR");
  const std::string previous = saved ? saved : "";
  setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
  TestAppDirectory app(ShippedTemplate());
  RecordingHost host(app.Path());
  TestCompiler compiler(&host);
  compiler.SetCacheDirectory("");
  ASSERT_EQ(compiler.Compile("x - y"), B_OK);
  const std::string folder = compiler.PrivateDirectory();
  ASSERT_EQ(fs::path(folder).parent_path(), fs::path(runtime.Path()));

  int fromThere[2];
  ASSERT_EQ(pipe(fromThere), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(fromThere[0]);
    char result = 'u';  // no namespace could be made
    if (unshare(CLONE_NEWPID) == 0) {
      const pid_t inside = fork();  // the first process of the new namespace
      if (inside == 0) {
        // From here no process of the test's namespace can be seen by its PID.
        const bool blind = getpid() == 1;
        const int removed = RemoveStaleCompileFolders(runtime.Path());
        _exit(blind ? removed : 100);
      }
      int status = 0;
      result = inside > 0 && waitpid(inside, &status, 0) == inside && WIFEXITED(status)
                   ? char('0' + WEXITSTATUS(status))
                   : 'f';
    }
    (void)!write(fromThere[1], &result, 1);
    _exit(0);
  }
  close(fromThere[1]);
  char result = 'f';
  EXPECT_EQ(read(fromThere[0], &result, 1), 1);
  close(fromThere[0]);
  waitpid(child, nullptr, 0);
  if (saved) {
    setenv("XDG_RUNTIME_DIR", previous.c_str(), 1);
  } else {
    unsetenv("XDG_RUNTIME_DIR");
  }
  if (result == 'u') GTEST_SKIP() << "no PID namespace can be made here";
  EXPECT_EQ(result, '0') << "folders removed from the other namespace";
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_EQ(compiler.Compile("x * y"), B_OK) << (host.alerts.empty() ? "" : host.alerts.back());
  EXPECT_EQ(host.producerFunction(2, 3), 6.0f);
}

}  // namespace
