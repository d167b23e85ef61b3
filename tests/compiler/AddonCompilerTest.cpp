// From an expression to the installed terrain: the generated source, every
// failure with its alerts and what stays in place, and the image bookkeeping.
#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "compiler/AddonCompiler.h"
#include "sys/ChildProcess.h"
#include "compiler/ExpressionChecker.h"
#include "tests/compiler/TestAppDirectory.h"

namespace {

// Each test drives a real compiler whose host only records what it is told and whose command
// runner logs every command line before running it. What came out is then read from those records:
// alerts, the order of host calls, the commands, and the number of add-ons mapped. The failure
// tests share one path: CompileFirst installs x+y and empties the records, the test saves that
// function and image, provokes a failure, and ExpectKept checks that nothing was replaced. The
// later tests follow the images themselves, through a second compile and through Adopt, where the
// caller chooses when the old one is unloaded.
const char kDefaultExpression[] = "(5*(x*y*y-y*x*x)-3*(x-y))/((1+x*x+y*y)*(1+x*x+y*y))";

// The default expression again, built into the test, so the add-on's results can be compared
// exactly. At (1, 0) the numerator is 5*0 - 3*1 = -3 and the denominator 2*2 = 4, which gives
// -0.75.
float DefaultTerrain(float x, float y) {
  return (5 * (x * y * y - y * x * x) - 3 * (x - y)) / ((1 + x * x + y * y) * (1 + x * x + y * y));
}

// True for a directory as well as a file, and false for whatever reason stat fails.
bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// compare stops at the end of a shorter text, so "ab" does not start with "abc" and no length
// check is needed.
bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

class AddonCompilerTest : public testing::Test {
 protected:
  AddonCompilerTest()
      : app_(ShippedTemplate()), host_(app_.Path()), compiler_(&host_, [this](const std::vector<std::string>& args) {
          // Logged before it runs, so a command that fails is in the record too.
          commands_.push_back(args);
          return run_program(args);
        }) {
    compiler_.SetCacheDirectory("");  // every compile runs gcc, to be observed
  }

  // A file of the compiler's private build folder.
  std::string Private(const std::string& leaf) const { return compiler_.PrivateDirectory() + "/" + leaf; }

  // Compiles and clears the records, so a test starts from a working terrain.
  void CompileFirst(const char* expression) {
    // A fatal assertion leaves only this helper, and the calling test goes on. The first alert is
    // printed as the reason, if there is one.
    ASSERT_EQ(compiler_.Compile(expression), B_OK) << (host_.alerts.empty() ? "" : host_.alerts[0]);
    host_.alerts.clear();
    host_.calls.clear();
    // From here on a count of one command means the build under test, not this first one.
    commands_.clear();
  }

  // The previous terrain is still the one installed everywhere.
  void ExpectKept(addon_function previous, image_id image, const std::string& text) {
    EXPECT_EQ(host_.viewFunction, previous);
    EXPECT_EQ(host_.producerFunction, previous);
    EXPECT_EQ(host_.consumerFunction, previous);
    EXPECT_EQ(compiler_.CurrentImage(), image);
    EXPECT_EQ(host_.text, text);
    EXPECT_TRUE(host_.enabled);
    // 2 + 3 = 5 holds only for x+y, so a caller that passes a function must have started from that
    // expression. The call itself is part of the check: code of an unloaded image could not run.
    if (previous != nullptr) {
      EXPECT_EQ(previous(2, 3), 5.0f);  // still mapped and callable
    }
  }

  // The order of these members matters. The host is built from the directory's path, and the
  // compiler keeps a pointer to the host and a runner that writes to the command list, so it comes
  // last and is destroyed first.
  TestAppDirectory app_;
  RecordingHost host_;
  std::vector<std::vector<std::string>> commands_;
  TestCompiler compiler_;
};

TEST_F(AddonCompilerTest, GeneratedSourceIsTheTwoMacrosAndTheTemplate) {
  std::string source = app_.Functions("recent.c");
  ASSERT_EQ(compiler_.MakeSourceFile(kDefaultExpression, source.c_str()), B_OK);
  // The expression goes in twice, bare for the arithmetic and between quotes for the text to show.
  // The template must follow the blank line byte for byte.
  std::string expected = std::string("#define EXPRESSION\t  ") + kDefaultExpression + "\n#define EXPRESSION_STR \"" +
                         kDefaultExpression + "\"\n\n" + ReadWholeFile(ShippedTemplate());
  EXPECT_EQ(ReadWholeFile(source), expected);
  EXPECT_TRUE(host_.alerts.empty());

  // Lines longer than the copy buffer come through unchanged.
  std::string longTemplate = "/* " + std::string(5000, 'a') + " */\nint z;\n" + std::string(1023, 'b');
  // The last line of this template has no newline, so a copy that ended every line with one would
  // fail here.
  WriteWholeFile(app_.Functions("addon.c"), longTemplate);
  ASSERT_EQ(compiler_.MakeSourceFile("x", source.c_str()), B_OK);
  EXPECT_EQ(ReadWholeFile(source), "#define EXPRESSION\t  x\n#define EXPRESSION_STR \"x\"\n\n" + longTemplate);
}

TEST_F(AddonCompilerTest, SourceFileFailuresShowTwoAlertsAndRunNothing) {
  CompileFirst("x+y");
  addon_function previous = host_.producerFunction;
  image_id image = compiler_.CurrentImage();
  std::string source = app_.Functions("recent.c");

  // No template.
  std::filesystem::remove(app_.Functions("addon.c"));
  // The private source is recent-2.c because CompileFirst used up number 1.
  EXPECT_NE(compiler_.Compile(kDefaultExpression), B_OK);
  EXPECT_EQ(host_.alerts,
            (std::vector<std::string>{"The template file \n" + app_.Functions("addon.c") + " \nis missing.",
                                      "Could not create source file \n" + Private("recent-2.c")}));
  EXPECT_TRUE(commands_.empty());
  ExpectKept(previous, image, "x+y");

  // A source path that cannot be opened for writing.
  host_.alerts.clear();
  std::filesystem::copy_file(ShippedTemplate(), app_.Functions("addon.c"));
  std::filesystem::remove(source);
  // A directory in the file's place cannot be opened for writing by any user, while a read-only
  // file would not stop root.
  std::filesystem::create_directory(source);
  EXPECT_EQ(compiler_.MakeSourceFile(kDefaultExpression, source.c_str()), B_FILE_ERROR);
  EXPECT_EQ(host_.alerts, std::vector<std::string>{"The temporary file " + source + " could not be opened."});
  EXPECT_TRUE(commands_.empty());
  ExpectKept(previous, image, "x+y");
}

// /dev/full opens normally and then refuses the data as if the disk were full. With buffered
// output that error may appear only at the flush or close, so those results count too. The status
// differs from the B_FILE_ERROR of a path that cannot be opened.
TEST_F(AddonCompilerTest, WriteErrorIsNotSuccess) { EXPECT_EQ(compiler_.MakeSourceFile("x", "/dev/full"), B_IO_ERROR); }

TEST_F(AddonCompilerTest, CompileFailureKeepsThePreviousTerrain) {
  CompileFirst("x+y");
  addon_function previous = host_.producerFunction;
  image_id image = compiler_.CurrentImage();

  // gcc refuses it; built in the private folder, never beside the program.
  std::string own = app_.Path() + "/not C.c";
  WriteWholeFile(own, "this is not C\n");
  EXPECT_NE(compiler_.IncludeFunction(own.c_str()), B_OK);
  EXPECT_EQ(host_.alerts,
            (std::vector<std::string>{"There was an error while trying to compile \n" + Private("recent-2.c") +
                                      " \nto \n" + Private("recent-2") + " \nwith gcc"}));
  ASSERT_EQ(commands_.size(), 1u);
  // The whole command line is pinned. With -march=native gcc may fuse a multiply and an add into
  // one rounding; -ffp-contract=off forbids it, and the exact float comparison in the success test
  // relies on that.
  EXPECT_EQ(commands_[0], (std::vector<std::string>{"gcc", "-O3", "-march=native", "-ffp-contract=off", "-shared",
                                                    "-fPIC", "-o", Private("recent-2"), Private("recent-2.c")}));
  EXPECT_EQ(ReadWholeFile(app_.Functions("recent.c")), "this is not C\n");  // for the user to read
  ExpectKept(previous, image, "x+y");
}

TEST_F(AddonCompilerTest, AddonMissingAFunctionIsLoadedRejectedAndUnloaded) {
  CompileFirst("x+y");
  addon_function previous = host_.producerFunction;
  image_id image = compiler_.CurrentImage();
  int mapped = CountMappedAddons();
  // The count must see the installed x+y, or finding it unchanged after each rejection would prove
  // nothing.
  ASSERT_GE(mapped, 1);

  struct Case {
    const char* source;
    const char* alert;
  } cases[] = {
      {"float r2rfun(float x, float y) { return x; }\n", "The function r2rfunstr could not be found in addon \n"},
      {"const char* r2rfunstr(void) { return \"x\"; }\n", "The function r2rfun could not be found in addon \n"},
      // Present, but not functions.
      {"float r2rfun = 1;\nconst char* r2rfunstr(void) { return \"x\"; }\n",
       "The function r2rfun could not be found in addon \n"},
  };
  for (const Case& c : cases) {
    host_.alerts.clear();
    commands_.clear();
    std::string own = app_.Path() + "/own source.c";
    WriteWholeFile(own, c.source);
    EXPECT_NE(compiler_.IncludeFunction(own.c_str()), B_OK);
    ASSERT_EQ(host_.alerts.size(), 1u);
    // The comparison stops before the build number, since each pass of the loop is a new build.
    EXPECT_TRUE(StartsWith(host_.alerts[0], c.alert + Private("recent-"))) << host_.alerts[0];
    ASSERT_EQ(commands_.size(), 1u);  // compiled: it did load
    EXPECT_EQ(commands_[0][0], "gcc");
    // Back to the count from before the loop: the rejected image was unloaded, and the installed
    // one was not.
    EXPECT_EQ(CountMappedAddons(), mapped);
    ExpectKept(previous, image, "x+y");
  }
}

TEST_F(AddonCompilerTest, CopyAndLoadFailures) {
  CompileFirst("x+y");
  addon_function previous = host_.producerFunction;
  image_id image = compiler_.CurrentImage();

  std::string absent = app_.Path() + "/absent.c";
  EXPECT_NE(compiler_.IncludeFunction(absent.c_str()), B_OK);
  EXPECT_EQ(host_.alerts, (std::vector<std::string>{"There was an error while trying to copy\n" + absent + " \nto \n" +
                                                    Private("recent-2") + ".c"}));
  // The copy comes before gcc, so a missing source ends the build with no command run.
  EXPECT_TRUE(commands_.empty());
  ExpectKept(previous, image, "x+y");

  // A "compiler" that leaves something other than a library behind.
  host_.alerts.clear();
  // This second compiler shares the host but has its own folder and numbering, hence recent-1 in
  // the alert below. Its runner reports success, so the failure can only come from loading the
  // output.
  TestCompiler broken(&host_, [this](const std::vector<std::string>& args) {
    // The output is whatever follows -o, wherever the flags put it.
    const auto output = std::find(args.begin(), args.end(), "-o");
    // The last condition keeps output[1] inside the list when -o is the final argument.
    if (args[0] == "gcc" && output != args.end() && output + 1 != args.end())
      WriteWholeFile(output[1], "not a library");
    return status_t(B_OK);
  });
  broken.SetCacheDirectory("");
  EXPECT_NE(broken.Compile("x*y"), B_OK);
  EXPECT_EQ(host_.alerts,
            (std::vector<std::string>{"The addon \n" + broken.PrivateDirectory() + "/recent-1 \ncould not be loaded"}));
  // The terrain checked is the first compiler's; the failed build of the other one must leave the
  // shared host as it was.
  ExpectKept(previous, image, "x+y");
}

TEST_F(AddonCompilerTest, SuccessInstallsInOrderAndShowsTheAddonsText) {
  std::string own = app_.Path() + "/own.c";
  WriteWholeFile(own,
                 "float r2rfun(float x, float y) { return x - y; }\n"
                 "const char* r2rfunstr(void) { return \"text from the add-on\"; }\n");
  ASSERT_EQ(compiler_.IncludeFunction(own.c_str()), B_OK);
  EXPECT_TRUE(host_.alerts.empty());
  EXPECT_EQ(host_.text, "text from the add-on");
  // The expression field is disabled before anything changes and enabled only after the view, the
  // producer and the consumer all have the new function.
  EXPECT_EQ(host_.calls, (std::vector<std::string>{"disable", "text", "view", "producer", "consumer", "enable"}));
  ASSERT_NE(host_.producerFunction, nullptr);
  // Subtraction shows the order of the arguments: 5 - 3 = 2, and swapped they would give -2.
  EXPECT_EQ(host_.producerFunction(5, 3), 2.0f);
  EXPECT_EQ(host_.viewFunction, host_.producerFunction);
  EXPECT_EQ(host_.consumerFunction, host_.producerFunction);
  EXPECT_GT(compiler_.CurrentImage(), 0);
  EXPECT_TRUE(Exists(app_.Functions("recent.c")));
  EXPECT_TRUE(Exists(app_.Functions("recent")));

  host_.calls.clear();
  ASSERT_EQ(compiler_.Compile(kDefaultExpression), B_OK);
  EXPECT_EQ(host_.text, kDefaultExpression);
  EXPECT_EQ(host_.calls, (std::vector<std::string>{"disable", "text", "view", "producer", "consumer", "enable"}));
  // Compiled without value-changing options: the same float arithmetic as here.
  for (float x : {-1.5f, -0.25f, 0.0f, 0.3f, 1.0f, 2.75f}) {
    for (float y : {-2.0f, -0.5f, 0.1f, 0.9f, 3.0f}) {
      // Exact equality on purpose, at 6 * 5 = 30 points; a tolerance would hide a change in
      // rounding.
      EXPECT_EQ(host_.producerFunction(x, y), DefaultTerrain(x, y)) << x << ", " << y;
    }
  }
}

TEST_F(AddonCompilerTest, TwoCompilesLeaveOneImageRunningTheNewCode) {
  int before = CountMappedAddons();
  ASSERT_EQ(compiler_.Compile("x+y"), B_OK);
  image_id first = compiler_.CurrentImage();
  // The point (2, 3) tells the two expressions apart: 5 for the sum, 6 for the product.
  EXPECT_EQ(host_.producerFunction(2, 3), 5.0f);
  EXPECT_EQ(CountMappedAddons(), before + 1);

  ASSERT_EQ(compiler_.Compile("x*y"), B_OK);
  EXPECT_NE(compiler_.CurrentImage(), first);
  EXPECT_EQ(unload_add_on(first), B_BAD_VALUE);   // already unloaded
  EXPECT_EQ(host_.producerFunction(2, 3), 6.0f);  // the rebuilt file, not the cached image
  EXPECT_EQ(CountMappedAddons(), before + 1);
}

// The owner decides when the old add-on goes: Adopt hands over its unload and
// leaves it mapped (a reader may fade from it over several buffers), and a first
// terrain, or a failed build, replaces nothing and hands over nothing.
TEST_F(AddonCompilerTest, AdoptLeavesTheReplacedAddonToTheOwnersRetire) {
  int before = CountMappedAddons();
  AddonBuild first = compiler_.BuildExpression("x+y", app_.Path());
  ASSERT_EQ(first.status, B_OK);
  addon_function old = first.function;
  std::vector<std::function<void()>> unloads;
  // Stores the unload instead of running it, as an owner does whose reader still needs the old
  // code.
  auto keep = [&](std::function<void()> unload) { unloads.push_back(std::move(unload)); };
  ASSERT_EQ(compiler_.Adopt(first, keep), B_OK);
  EXPECT_TRUE(unloads.empty());
  EXPECT_EQ(first.image, -1);  // the compiler's now, not the build's to discard
  const image_id adopted = compiler_.CurrentImage();

  AddonBuild failed = compiler_.BuildExpression("x; y", app_.Path());
  // A refused build carries its status through Adopt, which leaves the current image alone.
  EXPECT_EQ(compiler_.Adopt(failed, keep), B_BAD_VALUE);
  EXPECT_TRUE(unloads.empty());
  EXPECT_EQ(compiler_.CurrentImage(), adopted);

  AddonBuild second = compiler_.BuildExpression("x*y", app_.Path());
  ASSERT_EQ(second.status, B_OK);
  // Two more than at the start: x+y is adopted and x*y is built and loaded, but not yet adopted.
  ASSERT_EQ(CountMappedAddons(), before + 2);
  ASSERT_EQ(compiler_.Adopt(second, keep), B_OK);
  ASSERT_EQ(unloads.size(), 1u);
  // Adopt has returned, and a reader still fading from the old add-on runs its code.
  EXPECT_EQ(CountMappedAddons(), before + 2);
  EXPECT_EQ(old(2, 3), 5.0f);
  unloads[0]();
  EXPECT_EQ(CountMappedAddons(), before + 1);
  EXPECT_EQ(unload_add_on(adopted), B_BAD_VALUE);  // already unloaded

  // Without a retire nothing reads the old one: it goes at once.
  AddonBuild third = compiler_.BuildExpression("x-y", app_.Path());
  ASSERT_EQ(third.status, B_OK);
  ASSERT_EQ(compiler_.Adopt(third, nullptr), B_OK);
  // The count stays at one more than the start because x-y came in and x*y was unloaded inside
  // Adopt.
  EXPECT_EQ(CountMappedAddons(), before + 1);
}

TEST_F(AddonCompilerTest, EveryAcceptedFunctionAndConstantCompiles) {
  std::string sum = "M_PI + M_E";
  for (const MathFunction& f : MathFunctions()) {
    sum += std::string(" + ") + f.name + "(x";
    // Starts at 1 because the x is already written: a function of one argument becomes f(x), one
    // of two f(x, y).
    for (int i = 1; i < f.arguments; i++) sum += ", y";
    sum += ")";
  }
  // Asked first, so that a failure of the compile below points to gcc or the template and not to
  // the checker.
  ASSERT_TRUE(CheckExpression(sum.c_str()).accepted);
  ASSERT_EQ(compiler_.Compile(sum.c_str()), B_OK) << (host_.alerts.empty() ? "" : host_.alerts[0]);
  EXPECT_EQ(host_.text, sum);
}

TEST_F(AddonCompilerTest, RefusedExpressionsNeverReachTheCompiler) {
  CompileFirst("x+y");
  addon_function previous = host_.producerFunction;
  image_id image = compiler_.CurrentImage();
  // Removed so that its return would show that a refused expression had still been written out as
  // source.
  std::filesystem::remove(app_.Functions("recent.c"));

  // The text is pasted raw into one macro and between quotes into another, so a line break, a
  // quote or a backslash matters as much as a semicolon or a brace. getenv(x) is well formed and
  // is refused for its name; the last entry is the empty expression.
  const char* refused[] = {
      "x);system(\"id\");(",
      "x;}",
      "x; } __attribute__((constructor)) void f(void) { system(\"id\"); } float g(float x, float y) { return x",
      "__attribute__((constructor))",
      "x\n#include \"/etc/passwd\"",
      "x\" \"",
      "x\\",
      "{x}",
      "getenv(x)",
      "",
  };
  for (const char* expression : refused) {
    host_.alerts.clear();
    host_.calls.clear();
    EXPECT_EQ(compiler_.Compile(expression), B_BAD_VALUE) << expression;
    ASSERT_EQ(host_.alerts.size(), 1u) << expression;
    // The expected text comes from the checker itself, so this ties the alert to the checker's
    // reason and not to a fixed wording.
    EXPECT_EQ(host_.alerts[0], RefusalText(CheckExpression(expression)));
    // The alert falls between disable and enable, so the field is usable again after a refusal,
    // and no function or text is set.
    EXPECT_EQ(host_.calls, (std::vector<std::string>{"disable", "alert", "enable"}));
    EXPECT_TRUE(commands_.empty()) << expression;
    EXPECT_FALSE(Exists(app_.Functions("recent.c"))) << expression;
    ExpectKept(previous, image, "x+y");
  }
}

}  // namespace
