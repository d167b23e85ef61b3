/*
 * Exercises the string and list classes used by the markup code. The split calls cut the front off
 * the string they are called on and return it, so the tests compare both pieces. Trimming and
 * reference calls change the string in place and also return it, which lets them be chained. The
 * last two tests cover editing by position in BString and the pointer list BList.
 */
#include <gtest/gtest.h>

#include "markup/List.h"
#include "markup/MXString.h"

namespace {

struct SplitCase {
  const char* text;
  // Unused, and nullptr, in the rows for SplitOffAtFirstNonNameChar, which takes no delimiter.
  const char* delimiter;
  const char* front;
  // Starts with the delimiter when one was found, since the split does not remove it; empty when
  // there was none.
  const char* rest;
};

TEST(MXString, SplitOffAtFirst) {
  const SplitCase cases[] = {
      {"a-b-->c", "-->", "a-b", "-->c"},
      {"-->c", "-->", "", "-->c"},  // delimiter at position 0
      {"", "-->", "", ""},
      {"abc", "x", "abc", ""},  // absent: everything moves
      {"a=b=c", "=", "a", "=b=c"},
  };
  for (const auto& c : cases) {
    MXString s(c.text);
    MXString front = s.SplitOffAtFirst(c.delimiter);
    EXPECT_EQ(front, c.front) << c.text;
    EXPECT_EQ(s, c.rest) << c.text;
  }
}

// A single '%' belongs to the name and only "%%" ends it, so "a%b c" is cut at the space. '>',
// '<', '=', '!' and '&' do not end a name either.
TEST(MXString, SplitOffAtFirstNonNameCharEndsAtEachSequenceOnly) {
  const SplitCase cases[] = {
      {"envpoint t=", nullptr, "envpoint", " t="},
      {"kvosound", nullptr, "kvosound", ""},
      {"a/", nullptr, "a", "/"},
      {"a%b c", nullptr, "a%b", " c"},
      {"a%%b", nullptr, "a", "%%b"},
      {"name>rest", nullptr, "name>rest", ""},
      {"a\tb", nullptr, "a", "\tb"},
      {"a\nb", nullptr, "a", "\nb"},
      {"a\rb", nullptr, "a", "\rb"},
      {"a?b", nullptr, "a", "?b"},
      {"a\"b", nullptr, "a", "\"b"},
      {"a$b", nullptr, "a", "$b"},
      {"a#b", nullptr, "a", "#b"},
      {"a;b", nullptr, "a", ";b"},
      {"a[b", nullptr, "a", "[b"},
      {"x<=!&y", nullptr, "x<=!&y", ""},      // none of these end a name
      {"ab;c d/e", nullptr, "ab", ";c d/e"},  // the earliest sequence wins
      {"a%", nullptr, "a%", ""},              // a lone '%' at the end
  };
  for (const auto& c : cases) {
    MXString s(c.text);
    EXPECT_EQ(s.SplitOffAtFirstNonNameChar(), c.front) << c.text;
    EXPECT_EQ(s, c.rest) << c.text;
  }
}

TEST(MXString, BeginsWithLtAndTrimming) {
  EXPECT_TRUE(MXString("\n  <x>").BeginsWithLt());
  EXPECT_FALSE(MXString("x<y").BeginsWithLt());
  EXPECT_FALSE(MXString("").BeginsWithLt());
  EXPECT_FALSE(MXString(" \t\r\n").BeginsWithLt());

  MXString s(" \t\r\n a b \r\t\n ");
  EXPECT_EQ(s.RemoveLeadingSpace(), "a b \r\t\n ");
  // The leading whitespace is already gone from s itself, so only the end is left to trim.
  EXPECT_EQ(s.RemoveTrailingSpace(), "a b");
  MXString blank(" \t\r\n");
  EXPECT_EQ(blank.RemoveLeadingSpace(), "");
  MXString blank2(" \t\r\n");
  EXPECT_EQ(blank2.RemoveTrailingSpace(), "");
  // Other control bytes are not whitespace.
  MXString vt("\va\f");
  EXPECT_EQ(vt.RemoveLeadingSpace().RemoveTrailingSpace(), "\va\f");
}

TEST(MXString, ReferencesAreResolvedInOrder) {
  struct {
    const char* plain;
    const char* escaped;
  } cases[] = {
      {"a<b&c", "a&lt;b&amp;c"},
      {"&lt;", "&amp;lt;"},
      {"> \"", "> \""},
      {"&&<<", "&amp;&amp;&lt;&lt;"},
  };
  for (const auto& c : cases) {
    MXString s(c.plain);
    EXPECT_EQ(s.MakeLtAmpRef(), c.escaped);
    // Resolving must not read its own output again: "&amp;lt;" has to give "&lt;" and stop there,
    // not go on to "<".
    EXPECT_EQ(s.ResolveLtAmpRef(), c.plain);
  }
  // Only the two references exist.
  MXString other("&gt;&#60;&quot;");
  EXPECT_EQ(other.ResolveLtAmpRef(), "&gt;&#60;&quot;");
}

TEST(BString, ZeroBytesAndFrontConsumption) {
  MXString s("a", 1);
  // The explicit length is needed because the zero byte would otherwise end the literal at once.
  s.Append("\0b<c", 4);
  ASSERT_EQ(s.Length(), 5);
  MXString front = s.SplitOffAtFirst("<");
  EXPECT_EQ(front.Length(), 3);
  EXPECT_EQ(front.ByteAt(1), '\0');
  EXPECT_EQ(s, "<c");

  // After consuming from the front, every other operation sees only the rest.
  BString t("0123456789");
  t.Remove(0, 3);
  t.Append("34");
  EXPECT_EQ(t, "345678934");
  // Positions count from the new front: with "012" removed the text is "345678934", so "34" is at
  // 0 and 7.
  EXPECT_EQ(t.FindFirst("34"), 0);
  EXPECT_EQ(t.FindLast("34"), 7);
  EXPECT_EQ(t.FindFirst("34", 1), 7);
  EXPECT_EQ(t.Std(), "345678934");
  t.Remove(2, 2);
  EXPECT_EQ(t, "3478934");
  BString copy;
  t.CopyInto(copy, 1, 3);
  EXPECT_EQ(copy, "478");
  // Replaces what copy held and takes the same two bytes out of t.
  t.MoveInto(copy, 0, 2);
  EXPECT_EQ(copy, "34");
  EXPECT_EQ(t, "78934");
  t.ReplaceAll("34", "x");
  EXPECT_EQ(t, "789x");
  // A count beyond the end removes just what is there.
  t.Remove(0, 100);
  EXPECT_EQ(t, "");
  EXPECT_EQ(t.Length(), 0);
}

TEST(BList, InsertRemoveAndLookup) {
  // Only the addresses matter; the list stores pointers and the values are never read.
  int a, b, c;
  // The 2 is no upper limit, as the list later holds 1001 items.
  BList list(2);
  EXPECT_TRUE(list.IsEmpty());
  EXPECT_EQ(list.FirstItem(), nullptr);
  EXPECT_TRUE(list.AddItem(&a));
  EXPECT_TRUE(list.AddItem(&c));
  EXPECT_TRUE(list.AddItem(&b, 1));
  // With three items, index 4 would leave a gap, so the call is refused and the list stays as it
  // was.
  EXPECT_FALSE(list.AddItem(&b, 4));
  EXPECT_FALSE(list.AddItem(&b, -1));
  ASSERT_EQ(list.CountItems(), 3);
  EXPECT_EQ(list.ItemAt(1), &b);
  EXPECT_EQ(list.FirstItem(), &a);
  EXPECT_EQ(list.LastItem(), &c);
  EXPECT_EQ(list.IndexOf(&c), 2);
  EXPECT_EQ(list.ItemAt(3), nullptr);
  // Removal by index returns the pointer, or nullptr when out of range; removal by pointer returns
  // whether it was found.
  EXPECT_EQ(list.RemoveItem(0), &a);
  EXPECT_EQ(list.RemoveItem(5), nullptr);
  EXPECT_TRUE(list.RemoveItem(&c));
  EXPECT_FALSE(list.RemoveItem(&c));
  EXPECT_EQ(list.IndexOf(&a), -1);
  for (int i = 0; i < 1000; ++i) list.AddItem(&a);
  // Only b survived the removals, so 1 + 1000.
  EXPECT_EQ(list.CountItems(), 1001);
  list.MakeEmpty();
  EXPECT_TRUE(list.IsEmpty());
}

}  // namespace
