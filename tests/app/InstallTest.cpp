// make install into a temporary DESTDIR that is then moved elsewhere, so nothing of the
// build tree or of the install's first place can be what the programs find: the
// installed kvo and kvo-render run on their shipped files beside their bin/ folder.
// Also how the application directory is chosen, and both programs' options.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sys/Folders.h"
#include "tests/support/KvoProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/WavFile.h"
#include "tests/support/TextFile.h"

namespace {

using kvotest::ReadText;

namespace fs = std::filesystem;

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// A program run to its end: exit status, standard output and standard error.
struct run_result {
  int status = -1;
  std::string out, err;
};

run_result RunCommand(const std::string& command) {
  TempDir scratch;
  run_result r;
  const int raw = std::system((command + " >" + Quote(scratch / "out") + " 2>" + Quote(scratch / "err")).c_str());
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.out = scratch.Read("out");
  r.err = scratch.Read("err");
  return r;
}

// ---- the application directory ----

TEST(AppDirectory, BuildTreeFirstThenShareBesideBinThenTheOwnFolder) {
  TempDir root;
  auto folders = [&](std::initializer_list<const char*> paths) {
    for (const char* p : paths) fs::create_directories(root / p);
  };
  folders({"build/functions", "build/sounds",  // the build tree
           "prefix/bin", "prefix/share/kvo",   // an install
           "both/bin/functions", "both/bin/sounds", "both/share/kvo",
           "half/bin/sounds",  // not a set of shipped folders
           "bare/bin"});
  const struct {
    std::string executable, expected;
  } cases[] = {
      {root / "build/kvo", root / "build"},
      {root / "prefix/bin/kvo-render", root / "prefix/share/kvo"},
      {root / "prefix/bin/../bin/kvo", root / "prefix/share/kvo"},
      {root / "both/bin/kvo", root / "both/bin"},
      {root / "half/bin/kvo", root / "half/bin"},
      {root / "bare/bin/kvo", root / "bare/bin"},
      {"", "."},
  };
  for (const auto& c : cases) EXPECT_EQ(FindAppDirectory(c.executable), c.expected) << c.executable;
}

// ---- the install ----

const std::string kBuild = KVO_BINARY_DIR;

class Install : public testing::Test {
 protected:
  // One install for every test: DESTDIR=<first>, then the whole tree moved to <moved>.
  static void SetUpTestSuite() {
    scratch_ = new TempDir;
    const std::string first = *scratch_ / "first";
    log_ = RunCommand("DESTDIR=" + Quote(first) + " " + Quote(KVO_CMAKE_COMMAND) + " --install " + Quote(kBuild) +
                      " --prefix /usr --component kvo");
    std::error_code ec;
    fs::rename(first, *scratch_ / "moved", ec);
    root_ = *scratch_ / "moved/usr";
  }
  static void TearDownTestSuite() {
    delete scratch_;
    scratch_ = nullptr;
  }
  void SetUp() override { ASSERT_EQ(log_.status, 0) << log_.out << log_.err; }

  static std::string Bin(const char* program) { return root_ + "/bin/" + program; }

  static TempDir* scratch_;
  static run_result log_;
  static std::string root_;
};
TempDir* Install::scratch_ = nullptr;
run_result Install::log_;
std::string Install::root_;

TEST_F(Install, PutsEveryFileInItsPlaceAndNoneOfTheBuildsOwn) {
  for (const char* program : {"kvo", "kvo-render"}) {
    struct stat st {};
    ASSERT_EQ(stat(Bin(program).c_str(), &st), 0) << program;
    EXPECT_TRUE(S_ISREG(st.st_mode) && (st.st_mode & S_IXOTH)) << program;
  }
  for (const char* file :
       {"share/kvo/functions/addon.c", "share/kvo/functions/saddle.xml", "share/kvo/sounds/default.xml",
        "share/kvo/sounds/glass-bell.xml", "share/kvo/samples/vowel.wav", "share/kvo/images/qd.png",
        "share/kvo/images/qdbar.png", "share/kvo/images/kvo.png", "share/kvo/tunings/19-equal.scl",
        "share/kvo/tunings/a440-on-a.kbm", "share/applications/kvo.desktop", "share/icons/hicolor/16x16/apps/kvo.png",
        "share/icons/hicolor/32x32/apps/kvo.png", "share/man/man1/kvo.1", "share/man/man1/kvo-render.1"})
    EXPECT_TRUE(fs::is_regular_file(root_ + "/" + file)) << file;
  // An icon of every size of the theme, each its own picture, and a scalable one.
  std::vector<std::string> icons;
  for (int size : {16, 24, 32, 48, 64, 128, 256}) {
    const std::string at = root_ + "/share/icons/hicolor/" + std::to_string(size) + "x" + std::to_string(size);
    EXPECT_TRUE(fs::is_regular_file(at + "/apps/kvo.png")) << size;
    icons.push_back(ReadText(at + "/apps/kvo.png"));
  }
  std::sort(icons.begin(), icons.end());
  EXPECT_EQ(std::unique(icons.begin(), icons.end()), icons.end()) << "one picture installed at two sizes";
  EXPECT_EQ(ReadText(root_ + "/share/icons/hicolor/scalable/apps/kvo.svg").find("<svg"), 39u);
  // The window's WM_CLASS, by which docks match the window to the entry's icon.
  EXPECT_NE(ReadText(root_ + "/share/applications/kvo.desktop").find("\nStartupWMClass=kvo\n"), std::string::npos);
  for (const char* file :
       {"share/kvo/sounds/.keep", "share/kvo/functions/.keep", "share/kvo/functions/recent",
        "share/kvo/functions/recent.c", "share/kvo/images/make_images.py", "share/kvo/samples/make_samples.py"})
    EXPECT_FALSE(fs::exists(root_ + "/" + file)) << file;
  const std::string desktop = ReadText(root_ + "/share/applications/kvo.desktop");
  EXPECT_NE(desktop.find("\nExec=kvo"), std::string::npos) << desktop;
  EXPECT_NE(desktop.find("\nIcon=kvo\n"), std::string::npos) << desktop;
}

// Each manual page is a page of its program, and names every option its --help lists.
TEST_F(Install, ManualPagesNameEveryOptionOfTheHelp) {
  for (const char* program : {"kvo", "kvo-render"}) {
    SCOPED_TRACE(program);
    const std::string page = ReadText(root_ + "/share/man/man1/" + std::string(program) + ".1");
    std::string title;  // "KVO\-RENDER"
    for (const char* c = program; *c; ++c) title += *c == '-' ? std::string("\\-") : std::string(1, char(toupper(*c)));
    EXPECT_EQ(page.rfind(".TH " + title + " 1 ", 0), 0u) << page.substr(0, 60);
    for (const char* section : {".SH OPTIONS", ".SH FILES", ".SH ENVIRONMENT", ".SH EXIT STATUS", ".SH EXAMPLES"})
      EXPECT_NE(page.find(section), std::string::npos) << section;
    const run_result help = RunCommand(Quote(Bin(program)) + " --help");
    ASSERT_EQ(help.status, 0);
    std::istringstream words(help.out);
    int options = 0;
    for (std::string word; words >> word;) {
      if (word.rfind("--", 0) != 0 || word.size() < 3) continue;
      word = word.substr(0, word.find_first_of("=]|,"));
      std::string roff;
      for (char c : word) roff += c == '-' ? std::string("\\-") : std::string(1, c);
      EXPECT_NE(page.find(roff), std::string::npos) << word;
      ++options;
    }
    EXPECT_GT(options, 8) << help.out;
  }
}

// Without --sound the render plays the shipped default sound, and an expression is
// compiled through the shipped template: both found beside bin/ only.
TEST_F(Install, RenderPlaysTheShippedSoundAndCompilesWithTheShippedTemplate) {
  TempDir work;
  work.Write("notes.txt", "0 on 0 60 100\n11025 off 0 60 0\n");
  const struct {
    const char* what;
    std::string options;
  } cases[] = {
      {"the default sound", ""},
      {"a shipped sound", "--sound " + Quote(root_ + "/share/kvo/sounds/glass-bell.xml")},
      {"an expression", "--expression 'sin(3*x)*cos(2*y)'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string wav = work / "out.wav";
    const run_result r = RunCommand("cd " + Quote(work.Path()) + " && " + Quote(Bin("kvo-render")) +
                                    " --events notes.txt " + c.options + " --seconds 1 -q -o " + Quote(wav));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<float> samples = ReadWav(wav);
    ASSERT_EQ(samples.size(), 44100u);
    double sum = 0;
    for (float x : samples) sum += double(x) * x;
    EXPECT_GT(std::sqrt(sum / double(samples.size())), 1e-3) << "silent";
    EXPECT_EQ(r.err.find("template"), std::string::npos) << r.err;
    fs::remove(wav);
  }
}

// --help and --version on standard output with status 0; an unknown option, an
// abbreviated one and a missing value on standard error with status 2.
TEST_F(Install, OptionsOfBothPrograms) {
  const std::string version = KVO_VERSION;
  const struct {
    const char* program;
    std::string arguments;
    int status;
    std::string out, err;  // what standard output begins with, what standard error holds
  } cases[] = {
      {"kvo", "--help", 0, "Usage: kvo ", ""},
      {"kvo", "-h", 0, "Usage: kvo ", ""},
      {"kvo", "--version", 0, "kvo " + version + "\n", ""},
      {"kvo", "--loud", 2, "", "kvo: unknown option --loud"},
      {"kvo", "--vers", 2, "", "kvo: unknown option --vers"},
      {"kvo", "--no-gui=1", 2, "", "kvo: unknown option --no-gui=1"},
      {"kvo", "--audio", 2, "", "kvo: --audio needs a value"},
      {"kvo", "--name=", 2, "", "kvo: --name needs a value"},
      {"kvo", "--audio=loud", 2, "", "kvo: unknown audio output \"loud\""},
      {"kvo", "--midi loud", 2, "", "kvo: unknown MIDI service \"loud\""},
      {"kvo", "--no-gui", 2, "", "kvo: --no-gui needs a sound document"},
      {"kvo", "a.xml b.xml", 2, "", "kvo: one sound only (a.xml and b.xml)"},
      {"kvo", "--list-audio", 0, "jack\n", ""},
      {"kvo-render", "--help", 0, "usage: kvo-render ", ""},
      {"kvo-render", "-h", 0, "usage: kvo-render ", ""},
      {"kvo-render", "--version", 0, "kvo-render " + version + "\n", ""},
      {"kvo-render", "--loud -o x.wav", 2, "", "kvo-render: unknown option '--loud'"},
      {"kvo-render", "--sec 1 -o x.wav", 2, "", "kvo-render: unknown option '--sec'"},
      {"kvo-render", "-o x.wav extra", 2, "", "kvo-render: unknown option 'extra'"},
      {"kvo-render", "-o", 2, "", "kvo-render: -o needs a value"},
      {"kvo-render", "-o x.wav --rate", 2, "", "kvo-render: --rate needs a value"},
      {"kvo-render", "--rate=fast -o x.wav", 2, "", "kvo-render: bad frame rate (1..768000) for --rate: 'fast'"},
      {"kvo-render", "--gain -1 -o x.wav", 2, "", "kvo-render: bad gain (0..1) for --gain: '-1'"},
      {"kvo-render", "--frames 10", 2, "", "kvo-render: no output file"},
  };
  TempDir work;
  for (const auto& c : cases) {
    const std::string said = std::string(c.program) + " " + c.arguments;
    const run_result r = RunCommand("cd " + Quote(work.Path()) + " && " + Quote(Bin(c.program)) + " " + c.arguments);
    EXPECT_EQ(r.status, c.status) << said << "\n" << r.err;
    EXPECT_EQ(r.out.rfind(c.out, 0), 0u) << said << "\n" << r.out;
    if (c.err.empty())
      EXPECT_EQ(r.err, "") << said;
    else
      EXPECT_NE(r.err.find(c.err), std::string::npos) << said << "\n" << r.err;
    EXPECT_FALSE(fs::exists(work / "x.wav")) << said;
  }
}

// The installed kvo on the display: the window comes up with no alert (a program that
// cannot find its files starts with "This is not a valid function." and a blank, silent
// window), draws, seeds the user's folder from the install, and closes.
TEST_F(Install, WindowComesUpWithTheDefaultSound) {
  if (!getenv("DISPLAY")) GTEST_SKIP() << "needs a display (make test runs it under xvfb-run)";
  TempDir home;
  kvotest::Child kvo({Bin("kvo"), "--audio", "null", "--midi", "none"},
                     {"XDG_DATA_HOME=" + home.Path(), "KVO_REPORT_DRAWN=1"}, home / "kvo.err");
  ASSERT_GT(kvo.Pid(), 0);
  int alerts = 0;
  const unsigned long window = kvotest::WaitForMainWindow(20, kvo, &alerts);
  ASSERT_NE(window, 0u) << kvo.Stderr();
  for (int i = 0; i < 250 && kvo.Stderr().find("kvo: drawn at") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const std::string err = kvo.Stderr();
  EXPECT_EQ(alerts, 0) << err;
  EXPECT_NE(err.find("kvo: drawn at"), std::string::npos) << err;
  EXPECT_EQ(err.find("not a valid function"), std::string::npos) << err;
  EXPECT_EQ(err.find("missing"), std::string::npos) << err;
  // The user's folder, seeded from the install; the compiler's template stays behind.
  EXPECT_EQ(ReadText(home / "kvo/sounds/default.xml"), ReadText(root_ + "/share/kvo/sounds/default.xml"));
  EXPECT_FALSE(ReadText(home / "kvo/sounds/default.xml").empty());
  EXPECT_TRUE(fs::is_regular_file(home / "kvo/functions/saddle.xml"));
  EXPECT_FALSE(fs::exists(home / "kvo/functions/addon.c"));
  ASSERT_TRUE(kvotest::CloseWindow(window));
  int status = -1;
  EXPECT_TRUE(kvo.WaitExit(5, &status)) << "still running 5 s after the close";
  EXPECT_EQ(status, 0) << kvo.Stderr();
}

}  // namespace
