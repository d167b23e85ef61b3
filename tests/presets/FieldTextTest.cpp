// The field-text conversions and the parameter fields, shared by
// the editor and the headless sound: the number rules, the NaN rule, the controller
// range, and that the C locale holds whatever the user's locale is.
#include <gtest/gtest.h>

#include <locale.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "presets/FieldText.h"
#include "presets/SoundFields.h"
#include "engine/sound_param.h"

extern char** environ;

namespace {

TEST(ParameterFields, RealTextsFollowStrtodAndKeepTheValueForNaN) {
  struct row {
    const char* text;
    field_outcome outcome;
    float stored;  // the member afterwards; it starts at 7
  };
  const row rows[] = {
      {"0.25abc", kFieldStored, 0.25f}, {"abc", kFieldStored, 0.0f},        {"", kFieldStored, 0.0f},
      {"nan", kFieldKeptNaN, 7.0f},     {"  -1.5e1", kFieldStored, -15.0f}, {"+.5", kFieldStored, 0.5f},
      {"0,75", kFieldStored, 0.0f},     {"1e40", kFieldStored, INFINITY},
  };
  for (const row& r : rows) {
    sound_param p;
    p.dcxdt.vel = 7.0f;
    EXPECT_EQ(ApplyParameterField(p, GroupField(kDcxdtGroup, 1), r.text), r.outcome) << r.text;
    EXPECT_EQ(float(p.dcxdt.vel), r.stored) << r.text;
  }
}

TEST(ParameterFields, ControllerNumbersMustLieIn0To127) {
  struct row {
    const char* text;
    bool accepted;
    int32 stored;  // starts at 5
  };
  const row rows[] = {{"-1", false, 5},   {"128", false, 5},  {"0", true, 0},   {"127", true, 127},
                      {"12.9", true, 12}, {"  64", true, 64}, {"abc", true, 0}, {"99999999999999999999", false, 5}};
  for (const row& r : rows) {
    sound_param p;
    p.ax.ctlnum = 5;
    EXPECT_EQ(ApplyParameterField(p, GroupField(kAxGroup, 4), r.text), r.accepted ? kFieldStored : kControllerRejected)
        << r.text;
    EXPECT_EQ(int32(p.ax.ctlnum), r.stored) << r.text;
  }
  EXPECT_STREQ(kControllerAlert, "Controller number must be between 0 and 127.");
}

// Each field reaches exactly its own member: a field of one group must never write
// another group's (ax's first field is ax.one, stored in documents under "env").
TEST(ParameterFields, EveryFieldWritesItsOwnMember) {
  for (int32 f = 0; f < kPresetFieldCount; ++f) {
    sound_param p;
    const preset_field field = preset_field(f);
    const field_outcome outcome = ApplyParameterField(p, field, "42");
    if (f >= kExpressionField) {
      EXPECT_EQ(outcome, kNotParameterField) << f;
      continue;
    }
    ASSERT_EQ(outcome, kFieldStored) << f;
    // Exactly one member of the record changed.
    int changed = 0;
    for (int32 g = 0; g < kPresetFieldCount; ++g) {
      if (relaxed<float>* m = RealMember(p, preset_field(g))) changed += *m == 42.0f;
      if (relaxed<int32>* m = ControllerMember(p, preset_field(g))) changed += *m == 42;
    }
    EXPECT_EQ(changed, 1) << f;
  }
  sound_param p;
  ApplyParameterField(p, GroupField(kAxGroup, 0), "0.5");
  ApplyParameterField(p, GroupField(kCy0Group, 3), "0.25");
  ApplyParameterField(p, GroupField(kDcydtGroup, 4), "3");
  ApplyParameterField(p, kFyField, "2");
  EXPECT_EQ(float(p.ax.one), 0.5f);
  EXPECT_EQ(float(p.cy0.ctl), 0.25f);
  EXPECT_EQ(int32(p.dcydt.ctlnum), 3);
  EXPECT_EQ(float(p.fy), 2.0f);
  EXPECT_EQ(ApplyParameterField(p, kDisplayWidthField, "1"), kNotParameterField);
  for (preset_field outside : {kNoField, kPresetFieldCount})
    EXPECT_EQ(ApplyParameterField(p, outside, "1"), kNotParameterField) << outside;
}

TEST(DisplayAndLinkFields, WidthAbove0SetsTheScaleOthersAreIgnored) {
  float scale = -1;
  ASSERT_TRUE(ParseDisplayScaleText("30", &scale));
  EXPECT_EQ(scale, 0.1f);
  ASSERT_TRUE(ParseDisplayScaleText("15", &scale));
  EXPECT_EQ(scale, 0.05f);
  for (const char* text : {"0", "-5", "abc", "nan", ""}) {
    scale = -1;
    EXPECT_FALSE(ParseDisplayScaleText(text, &scale)) << text;
    EXPECT_EQ(scale, -1) << text;
  }
  float v = 9;
  EXPECT_FALSE(ParseLinkText("nan", &v));
  EXPECT_EQ(v, 9);
  ASSERT_TRUE(ParseLinkText("-2.5x", &v));
  EXPECT_EQ(v, -2.5f);
}

TEST(EnvelopePointText, SixDecimalsNoExponent) {
  EXPECT_EQ(FormatEnvPointAttributes(2.5f, 0.123456f, false), " t=\"2.500000\" val=\"0.123456\" fku=\"false\"");
  EXPECT_EQ(FormatEnvPointAttributes(0.0f, -1.0f, true), " t=\"0.000000\" val=\"-1.000000\" fku=\"true\"");
  EXPECT_EQ(FormatEnvPointAttributes(1e-7f, 1e6f, true), " t=\"0.000000\" val=\"1000000.000000\" fku=\"true\"");
}

// A locale with a decimal comma: de_DE.UTF-8 if the system has it, else one generated
// with localedef into a private folder. Null when neither is possible.
locale_t GermanNumbers(std::string* folder) {
  if (locale_t l = newlocale(LC_NUMERIC_MASK, "de_DE.UTF-8", locale_t(0))) return l;
  namespace fs = std::filesystem;
  std::string pattern = (fs::temp_directory_path() / "kvo-locale-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return locale_t(0);
  *folder = pattern;
  const std::string target = pattern + "/de_DE.UTF-8";
  const char* argv[] = {"localedef", "-i", "de_DE", "-f", "UTF-8", target.c_str(), nullptr};
  pid_t pid;
  int status = -1;
  if (posix_spawnp(&pid, "localedef", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return locale_t(0);
  waitpid(pid, &status, 0);
  setenv("LOCPATH", pattern.c_str(), 1);
  locale_t l = newlocale(LC_NUMERIC_MASK, "de_DE.UTF-8", locale_t(0));
  unsetenv("LOCPATH");
  return l;
}

TEST(CLocale, AGermanDesktopReadsAndWritesPoints) {
  std::string folder;
  const locale_t german = GermanNumbers(&folder);
  if (german == locale_t(0)) {
    if (!folder.empty()) std::filesystem::remove_all(folder);
    GTEST_SKIP() << "no de_DE.UTF-8 locale here and none could be generated";
  }
  const locale_t previous = uselocale(german);
  // The locale really is in force for the C library.
  char check[32];
  std::snprintf(check, sizeof check, "%.2f", 0.25);
  EXPECT_STREQ(check, "0,25");
  EXPECT_EQ(std::strtod("0,25", nullptr), 0.25);

  EXPECT_EQ(ParseDoubleText("0.25"), 0.25);
  EXPECT_EQ(ParseDoubleText("0,25"), 0.0);
  EXPECT_EQ(FormatEnvPointAttributes(0.5f, 0.25f, false), " t=\"0.500000\" val=\"0.250000\" fku=\"false\"");
  sound_param p;
  ApplyParameterField(p, GroupField(kDcxdtGroup, 1), "0.25");
  EXPECT_EQ(float(p.dcxdt.vel), 0.25f);
  float scale = 0;
  ASSERT_TRUE(ParseDisplayScaleText("30.0", &scale));
  EXPECT_EQ(scale, 0.1f);

  uselocale(previous);
  freelocale(german);
  if (!folder.empty()) std::filesystem::remove_all(folder);
}

}  // namespace
