// The program's folder beside the executable, and the user's folder from the base
// directory variables.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include "sys/Folders.h"

namespace {

// Sets an environment variable for one scope, then puts the old value back.
class ScopedEnv {
 public:
  // A null value unsets the variable for the scope, which is not the same case as setting it to an
  // empty string.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old text is copied before the change because setenv and unsetenv may invalidate the
    // pointer from getenv.
    if (const char* old = getenv(name)) old_ = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name must outlive the object, as a string literal does.
  const char* name_;
  // Empty when the variable was not set before, so the destructor unsets it instead of leaving it
  // set to "".
  std::optional<std::string> old_;
};

TEST(FoldersTest, TheAppDirectoryIsTheExecutablesFolderUnlessChosen) {
  const std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
  EXPECT_EQ(ExecutablePath(), exe);
  EXPECT_EQ(AppDirectory(), std::filesystem::path(exe).parent_path().string());
  SetAppDirectory("/opt/kvo/share/kvo/");
  EXPECT_EQ(AppDirectory(), "/opt/kvo/share/kvo") << "no trailing slash, so callers can append /kind";
  SetAppDirectory("/opt/kvo/bin/../share/kvo");
  EXPECT_EQ(AppDirectory(), "/opt/kvo/share/kvo");
  // An empty string takes the choice back. The chosen folder would otherwise stay in force for
  // whatever runs later in this process.
  SetAppDirectory("");
  EXPECT_EQ(AppDirectory(), std::filesystem::path(exe).parent_path().string());
}

TEST(FoldersTest, TheUserFolderFollowsXdgDataHomeThenHome) {
  struct Case {
    const char* data;
    const char* home;
    const char* folder;
  };
  for (const Case& c : {
           Case{"/data/here", "/users/someone", "/data/here/kvo"},
           Case{"/data/here/", nullptr, "/data/here/kvo"},
           Case{"relative/is/ignored", "/users/someone", "/users/someone/.local/share/kvo"},
           Case{"", "/users/someone/", "/users/someone/.local/share/kvo"},
           Case{nullptr, "/users/someone", "/users/someone/.local/share/kvo"},
           Case{nullptr, "relative", ""},
           Case{nullptr, nullptr, ""},
       }) {
    SCOPED_TRACE(std::string(c.data ? c.data : "(unset)") + " " + (c.home ? c.home : "(unset)"));
    // Both guards end with the loop body, so each case starts from the original environment.
    ScopedEnv data("XDG_DATA_HOME", c.data), home("HOME", c.home);
    EXPECT_EQ(UserDirectory(), c.folder);
    SetUserDirectory("/chosen");
    EXPECT_EQ(UserDirectory(), "/chosen");
    SetUserDirectory("");
    // With the choice cleared, the folder comes from the variables again.
    EXPECT_EQ(UserDirectory(), c.folder);
  }
}

TEST(FoldersTest, AskingForTheUserFolderCreatesNothing) {
  // The process id keeps simultaneous runs apart, since the test needs a folder that does not
  // exist yet.
  const std::string root = testing::TempDir() + "kvo-folders-" + std::to_string(getpid());
  ScopedEnv data("XDG_DATA_HOME", root.c_str());
  EXPECT_EQ(UserDirectory(), root + "/kvo");
  EXPECT_FALSE(std::filesystem::exists(root));
}

}  // namespace
