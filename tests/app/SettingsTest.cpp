// The settings file: what is kept comes back, what cannot be used keeps its default,
// and a save that fails leaves the previous file.
#include "app/Settings.h"

#include <gtest/gtest.h>
#include <locale.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

namespace {

TEST(SettingsTest, EverySettingComesBackAsSaved) {
  TempDir dir;
  kvo_settings saved;
  saved.voices = 7;
  saved.channel = 15;
  saved.midiSource = "alsa:20:0";
  saved.audio = "pulse";
  saved.tuning = "/music/19 edo.scl";
  saved.keymap = "/music/a=432.kbm";
  saved.volume = -6.5;
  saved.windowWidth = 1280;
  saved.windowHeight = 900;
  saved.scale = 1.25;
  saved.windowShown = false;
  // A new folder is made for the file.
  const std::string path = dir / "config/kvo/settings";
  std::string error;
  ASSERT_TRUE(SaveSettings(path, saved, &error)) << error;

  // A desktop with a decimal comma reads the same file.
  locale_t comma = newlocale(LC_NUMERIC_MASK, "de_DE.UTF-8", locale_t(0));
  const locale_t previous = comma ? uselocale(comma) : locale_t(0);
  kvo_settings read;
  std::vector<std::string> warnings;
  EXPECT_TRUE(LoadSettings(path, &read, &error, &warnings)) << error;
  if (comma) {
    uselocale(previous);
    freelocale(comma);
  }
  EXPECT_TRUE(warnings.empty()) << warnings.front();
  EXPECT_EQ(read.voices, 7);
  EXPECT_EQ(read.channel, 15);
  EXPECT_EQ(read.midiSource, "alsa:20:0");
  EXPECT_EQ(read.audio, "pulse");
  EXPECT_EQ(read.tuning, "/music/19 edo.scl");
  EXPECT_EQ(read.keymap, "/music/a=432.kbm");
  EXPECT_EQ(read.volume, -6.5);
  EXPECT_EQ(read.windowWidth, 1280);
  EXPECT_EQ(read.windowHeight, 900);
  EXPECT_EQ(read.scale, 1.25);

  // No scale chosen stays none chosen, so the desktop's may count next time.
  saved.scale = 0;
  ASSERT_TRUE(SaveSettings(path, saved, &error)) << error;
  read.scale = 2;
  EXPECT_TRUE(LoadSettings(path, &read, &error)) << error;
  EXPECT_EQ(read.scale, 0.0);
  EXPECT_FALSE(read.windowShown);
}

// No file: the program's start values, which a clean account must see.
TEST(SettingsTest, AMissingFileGivesTheStartValues) {
  TempDir dir;
  kvo_settings read;
  read.voices = 9;
  std::string error;
  ASSERT_TRUE(LoadSettings(dir / "none", &read, &error)) << error;
  EXPECT_EQ(read.voices, 1);
  EXPECT_EQ(read.channel, -1);
  EXPECT_EQ(read.audio, "");
  EXPECT_EQ(read.volume, 0.0);
}

// A line that cannot be used is named and skipped; the lines around it still count.
TEST(SettingsTest, AnUnusableLineKeepsItsDefault) {
  struct line_case {
    const char* line;
    bool warned;
  } cases[] = {
      {"voices = 21", true},          {"voices = 0", true},    {"voices = 3x", true},
      {"channel = 17", true},         {"channel = 0", true},   {"volume = -6,5", true},
      {"volume = 13", true},          {"volume = nan", true},  {"window-height = x", true},
      {"window-width = -1", true},    {"scale = 0.5", true},   {"scale = 3.5", true},
      {"scale = 1,5", true},          {"scale = inf", true},   {"just words", true},
      {"a-later-key = 1", false},     {"# voices = 5", false}, {"", false},
      {"window-shown = maybe", true},
  };
  for (const line_case& c : cases) {
    TempDir dir;
    dir.Write("settings", std::string("channel = 3\n") + c.line + "\nvoices = 4\n");
    kvo_settings read;
    std::string error;
    std::vector<std::string> warnings;
    ASSERT_TRUE(LoadSettings(dir / "settings", &read, &error, &warnings)) << c.line;
    EXPECT_EQ(warnings.size(), c.warned ? 1u : 0u) << c.line;
    if (c.warned && !warnings.empty()) {
      EXPECT_EQ(warnings[0].rfind("settings: line 2: ", 0), 0u) << warnings[0];
    }
    EXPECT_EQ(read.channel, 2) << c.line;
    EXPECT_EQ(read.voices, 4) << c.line;
    EXPECT_EQ(read.volume, 0.0) << c.line;
    EXPECT_EQ(read.windowWidth, 0) << c.line;
    EXPECT_EQ(read.scale, 0.0) << c.line;
    EXPECT_TRUE(read.windowShown) << c.line;
  }
}

// The window's scale: the option wins, then the window's own choice of the last run,
// then the desktop's FLTK_SCALING_FACTOR, then 1.
TEST(SettingsTest, TheStartScaleTakesTheOptionThenTheChoiceThenTheDesktop) {
  const struct {
    const char* option;
    double stored;
    const char* environment;
    bool ok;
    double scale;
    bool warned;
  } cases[] = {
      {nullptr, 0, nullptr, true, 1.0, false}, {nullptr, 0, "", true, 1.0, false},
      {nullptr, 0, "2", true, 2.0, false},     {nullptr, 1.5, "2", true, 1.5, false},
      {"1.25", 1.5, "2", true, 1.25, false},   {"3", 0, nullptr, true, 3.0, false},
      {nullptr, 0, "0.5", true, 1.0, true},    {nullptr, 0, "big", true, 1.0, true},
      {"0.9", 0, nullptr, false, 0, false},    {"2x", 0, nullptr, false, 0, false},
      {"", 1.5, nullptr, false, 0, false},     {"1,5", 0, nullptr, false, 0, false},
  };
  for (const auto& c : cases) {
    const std::string what = std::string(c.option ? c.option : "(no option)") + " / " + std::to_string(c.stored) +
                             " / " + (c.environment ? c.environment : "(unset)");
    double scale = -1;
    std::string error, warning;
    EXPECT_EQ(StartScale(c.option, c.stored, c.environment, &scale, &error, &warning), c.ok) << what;
    if (c.ok) {
      EXPECT_EQ(scale, c.scale) << what;
    } else {
      EXPECT_NE(error.find("--scale"), std::string::npos) << what << ": " << error;
    }
    EXPECT_EQ(!warning.empty(), c.warned) << what << ": " << warning;
  }
}

TEST(SettingsTest, AFailedSaveSaysWhyAndKeepsThePreviousFile) {
  TempDir dir;
  dir.Write("settings", "voices = 5\n");
  dir.Write("file", "");
  std::string error;
  EXPECT_FALSE(SaveSettings(dir / "file/settings", kvo_settings{}, &error));
  EXPECT_NE(error.find("file/settings"), std::string::npos) << error;
  // A folder where the file should be: refused, nothing replaced.
  EXPECT_FALSE(SaveSettings(dir.Path(), kvo_settings{}, &error));
  EXPECT_EQ(dir.Read("settings"), "voices = 5\n");

  kvo_settings read;
  EXPECT_FALSE(LoadSettings(dir.Path(), &read, &error)) << "a folder is not a settings file";
}

TEST(SettingsTest, ThePathFollowsTheConfigFolder) {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  const std::string keep = config ? config : "";
  setenv("XDG_CONFIG_HOME", "/somewhere", 1);
  EXPECT_EQ(SettingsPath(), "/somewhere/kvo/settings");
  // A relative value is not a folder to trust: the home's .config.
  setenv("XDG_CONFIG_HOME", "relative", 1);
  const TempDir home;
  setenv("HOME", home.Path().c_str(), 1);
  EXPECT_EQ(SettingsPath(), home.Path() + "/.config/kvo/settings");
  if (config)
    setenv("XDG_CONFIG_HOME", keep.c_str(), 1);
  else
    unsetenv("XDG_CONFIG_HOME");
}

TEST(SettingsTest, ZeroDecibelsIsTodaysGain) {
  EXPECT_FLOAT_EQ(VolumeGain(0.0), 0.25f);
  EXPECT_NEAR(VolumeGain(-6.0206), 0.125f, 1e-5f);
  EXPECT_NEAR(VolumeGain(12.0), 0.25f * std::pow(10.0f, 0.6f), 1e-5f);
}

}  // namespace
