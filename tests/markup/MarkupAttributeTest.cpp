/*
 * Checks how an attribute list is read from markup text, looked up by name and written back.
 * ParseString consumes the text it is given and keeps the attributes read before an error, so the
 * table checks status, attributes and remaining text together. The second test takes lists through
 * AssembleString and back, including a value that does not survive the trip.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "markup/MXAttributeList.h"

namespace {

struct AttrCase {
  const char* text;
  long status;
  std::vector<std::pair<std::string, std::string>> pairs;
  // What ParseString must leave unread in its argument.
  const char* rest;
};

TEST(MXAttributeList, ParseString) {
  const AttrCase cases[] = {
      {"", 0, {}, ""},
      {" \t\r\n", 0, {}, ""},
      {" t=\"0.5\" val=\"1.0\" fku=\"true\"", 0, {{"t", "0.5"}, {"val", "1.0"}, {"fku", "true"}}, ""},
      {"a = \"1\"", 0, {{"a ", "1"}}, ""},  // spaces before '=' stay in the name
      {"a='1'", -3, {}, "'1'"},             // apostrophes do not delimit
      {"a=\"1\" b=\"2\" word", -3, {{"a", "1"}, {"b", "2"}}, ""},
      {"a=\"1\"b=\"2\"", 0, {{"a", "1"}, {"b", "2"}}, ""},  // no separator needed
      {"a=\"unclosed", -3, {}, ""},
      {"a=\"1\" b=", -3, {{"a", "1"}}, ""},
      {"=\"\"", 0, {{"", ""}}, ""},
      {"a=\"x<y&z'\"", 0, {{"a", "x<y&z'"}}, ""},
  };
  for (const auto& c : cases) {
    MXAttributeList list;
    MXString text(c.text);
    EXPECT_EQ(list.ParseString(text), c.status) << c.text;
    EXPECT_EQ(text, c.rest) << c.text;
    // Must stop the test on a mismatch, as the loop below indexes the list by the expected count.
    ASSERT_EQ(list.CountItems(), int32_t(c.pairs.size())) << c.text;
    for (size_t i = 0; i < c.pairs.size(); ++i) {
      EXPECT_EQ(list.AttributeAt(int32_t(i))->Name(), c.pairs[i].first.c_str()) << c.text;
      EXPECT_EQ(list.AttributeAt(int32_t(i))->Value(), c.pairs[i].second.c_str()) << c.text;
    }
  }
}

TEST(MXAttributeList, AssembleAndGetValue) {
  MXAttributeList list;
  MXString text(" t=\"0.5\" val=\"1.0\" fku=\"true\"");
  // Parsing empties text, so the comparison needs its own copy.
  MXString original(text);
  ASSERT_EQ(list.ParseString(text), 0);
  EXPECT_EQ(list.AssembleString(), original);
  EXPECT_EQ(list.GetValue("val"), "1.0");
  EXPECT_EQ(list.GetValue("VAL"), "");  // case-sensitive
  EXPECT_EQ(list.GetValue("missing"), "");

  MXString dup("a=\"first\" a=\"second\" b =\"x\" e=\"\"");
  ASSERT_EQ(list.ParseString(dup), 0);  // a second parse replaces the first
  // Both attributes named a are kept and count; GetValue returns the first.
  EXPECT_EQ(list.CountItems(), 4);
  EXPECT_EQ(list.GetValue("a"), "first");
  EXPECT_EQ(list.GetValue("b"), "");
  EXPECT_EQ(list.GetValue("b "), "x");
  // An empty value and a missing name give the same result, so GetValue cannot tell them apart.
  EXPECT_EQ(list.GetValue("e"), "");

  MXAttributeList empty;
  EXPECT_EQ(empty.AssembleString(), "");

  // Values are written unescaped; a double quote inside cannot be read back whole.
  MXAttributeList built;
  built.AddAttribute(new MXAttribute("v", "a<b&c"));
  built.AddAttribute(new MXAttribute("q", "say \"hi\""));
  MXString written = built.AssembleString();
  EXPECT_EQ(written, " v=\"a<b&c\" q=\"say \"hi\"\"");
  MXAttributeList reread;
  // The quote before hi closes q's value as "say ", and the remaining hi"" has no '=', hence -3
  // with both attributes kept.
  EXPECT_EQ(reread.ParseString(written), -3);
  EXPECT_EQ(reread.GetValue("v"), "a<b&c");
  EXPECT_EQ(reread.GetValue("q"), "say ");
}

}  // namespace
