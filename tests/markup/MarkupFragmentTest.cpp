/*
 * Checks how MXFragment turns markup text into a tree and back. ParseString and the constructors
 * that take an MXString consume what they read from the caller's string, so several tests look at
 * both the fragment and the text left over. AssembleString writes the tree out again, on one line
 * without arguments or laid out with a prefix and an indent step. Later tests build trees with
 * Add, search them, and repeat the work on nesting hundreds of thousands of levels deep.
 */
#include <gtest/gtest.h>

#include <string>

#include "markup/MXFragment.h"

namespace {

struct ParseCase {
  const char* text;
  long status;
  long type;
  // Holds the tag name for an element but the content itself for a text, comment or CDATA. With
  // nullptr, as in the failing rows, the name is not checked.
  const char* name;
  // What ParseString leaves in the caller's string. A failure can consume input too: "  </a>"
  // loses its two spaces and the unclosed "<!-- note" is used up, while "<!DOCTYPE x>" stays
  // whole.
  const char* rest;
};

TEST(MXFragment, ParseStatusesTypesAndWhatIsLeft) {
  const ParseCase cases[] = {
      {"  x &lt; y  <b>", 0, MXFragment::kText, "x < y", "<b>"},
      {"&amp;lt;", 0, MXFragment::kText, "&lt;", ""},
      {"<!-- note -->after", 0, MXFragment::kComment, " note ", "after"},
      {"<!-- note", -5, -1, nullptr, ""},
      {"<![CDATA[ a<b&c ]]>x", 0, MXFragment::kCData, " a<b&c ", "x"},
      {"<![CDATA[ a", -6, -1, nullptr, ""},
      {"<!DOCTYPE x>", -8, -1, nullptr, "<!DOCTYPE x>"},
      {"  </a>", -2, -1, nullptr, "</a>"},
      {"<?xml version=\"1.0\"?>\n", 0, MXFragment::kProcessingInstruction, "xml", "\n"},
      {"<?xml version=\"1.0\"", -4, -1, nullptr, ""},
      {"<a", -7, -1, nullptr, ""},
      {"<c/>rest", 0, MXFragment::kEmptyElement, "c", "rest"},
      {"<c k=\"v\" />", 0, MXFragment::kEmptyElement, "c", ""},
      {"<a>x</b>tail", 0, MXFragment::kElement, "a", "tail"},  // end tag names are not compared
      {"<a>x", 0, MXFragment::kElement, "a", ""},              // missing end tag
      {"", -9, -1, nullptr, ""},
      {" \r\n\t", -9, -1, nullptr, ""},
  };
  for (const auto& c : cases) {
    MXFragment f(MXFragment::kUnread);
    // ParseString cuts from the string it is given, so each row parses its own copy and c.text
    // stays intact for the messages.
    MXString text(c.text);
    EXPECT_EQ(f.ParseString(text), c.status) << c.text;
    EXPECT_EQ(f.Type(), c.type) << c.text;
    if (c.name) {
      EXPECT_EQ(f.Name(), c.name) << c.text;
    }
    EXPECT_EQ(text, c.rest) << c.text;
  }
}

TEST(MXFragment, ElementWithChildrenCompactAndIndented) {
  MXString text("<a><b>x</b><c/></a>");
  MXFragment a(text);
  ASSERT_EQ(a.Type(), MXFragment::kElement);
  ASSERT_EQ(a.Children().CountItems(), 2);
  MXFragment* b = a.Children().FragmentAt(0);
  EXPECT_EQ(b->Type(), MXFragment::kElement);
  EXPECT_EQ(b->GetContainedText(), "x");
  EXPECT_EQ(a.Children().FragmentAt(1)->Type(), MXFragment::kEmptyElement);
  EXPECT_EQ(a.AssembleString(), "<a><b>x</b><c/></a>");
  // The first argument goes before every line and the second is added once per level. Here b stays
  // on one line because its only child is a text.
  EXPECT_EQ(a.AssembleString("", "  "), "<a>\n  <b>x</b>\n  <c/>\n</a>\n");
  EXPECT_EQ(a.AssembleString("> ", "\t"), "> <a>\n> \t<b>x</b>\n> \t<c/>\n> </a>\n");

  // The spaces at both ends of the text are dropped and &lt; is resolved, so the name is "x < y".
  // Writing escapes the '<' again but does not bring the spaces back.
  MXString spaced("<a>  x &lt; y  </a>");
  MXFragment t(spaced);
  ASSERT_EQ(t.Children().CountItems(), 1);
  EXPECT_EQ(t.Children().FragmentAt(0)->Name(), "x < y");
  EXPECT_EQ(t.AssembleString(), "<a>x &lt; y</a>");
}

// A lone text, comment or empty element stays on its parent's line. A lone element child, or a
// second child of whatever kind, gives each child a line of its own, one step further in.
TEST(MXFragment, IndentedLayoutRules) {
  struct {
    const char* source;
    const char* indented;
  } cases[] = {
      {"<width>400</width>", "<width>400</width>\n"},
      {"<e></e>", "<e></e>\n"},  // never written as <e/>
      {"<e><p/></e>", "<e><p/></e>\n"},
      {"<e><!--c--></e>", "<e><!--c--></e>\n"},
      {"<e><f>1</f></e>", "<e>\n  <f>1</f>\n</e>\n"},
      {"<e><f><g>1</g></f></e>", "<e>\n  <f>\n    <g>1</g>\n  </f>\n</e>\n"},
      {"<e>t<!--c--></e>", "<e>\n  t\n  <!--c-->\n</e>\n"},
      {"<?pi a=\"1\"?>", "<?pi a=\"1\"?>\n"},
  };
  for (const auto& c : cases) {
    MXString text(c.source);
    MXFragment f(text);
    EXPECT_EQ(f.AssembleString("", "  "), c.indented) << c.source;
  }
  // With nothing parsed there is no markup to write, and AssembleString answers with this marker
  // text instead of an empty string.
  MXFragment unread(MXFragment::kUnread);
  EXPECT_EQ(unread.AssembleString(), "!!!!DEFAULT IN MXFragment::AssembleString()!!!!");
}

TEST(MXFragment, FaultsInsideAnElementEndIt) {
  // "<!" of another kind ends the element through its '>'; the rest are siblings.
  MXString text("<p><a>1<!ELEMENT x>2</a>3</p>");
  // a ends at the '>' of "<!ELEMENT x>", holding just "1". "2" then becomes p's second child, and
  // "</a>" closes p because end tag names are not compared.
  MXFragment p(text);
  EXPECT_EQ(p.AssembleString(), "<p><a>1</a>2</p>");
  EXPECT_EQ(text, "3</p>");  // p ended at a's end tag

  // An unclosed comment consumes the rest; what was read before stays.
  MXString unclosed("<a><b/>x<!-- never closed");
  MXFragment a(unclosed);
  // The fault inside a is not passed up: a remains an element with its two earlier children and is
  // written with an end tag.
  EXPECT_EQ(a.Type(), MXFragment::kElement);
  EXPECT_EQ(a.AssembleString(), "<a><b/>x</a>");
  EXPECT_EQ(unclosed, "");

  // A malformed attribute keeps the ones before it.
  MXString attrs("<a k=\"1\" v=2 w=\"3\"/>");
  // Reading of attributes stops at the unquoted v=2, so the well-formed w after it is lost as
  // well. The tag's end is still recognised, which makes this an empty element.
  MXFragment e(attrs);
  EXPECT_EQ(e.Type(), MXFragment::kEmptyElement);
  EXPECT_EQ(e.Attributes().GetValue("k"), "1");
  EXPECT_EQ(e.Attributes().CountItems(), 1);

  // A '>' inside a value ends the tag early.
  MXString early("<a k=\"x>y\">z</a>");
  // The tag is cut at the first '>', leaving k="x without a closing quote and therefore no
  // attribute. The remainder, y">z, is read as the element's text.
  MXFragment g(early);
  EXPECT_EQ(g.Attributes().CountItems(), 0);
  EXPECT_EQ(g.GetContainedText(), "y\">z");
}

TEST(MXFragment, ConstructorsAndAdd) {
  MXFragment point(MXFragment::kEmptyElement, "envpoint", " t=\"2.500000\" val=\"1.000000\" fku=\"true\"");
  EXPECT_EQ(point.AssembleString(), "<envpoint t=\"2.500000\" val=\"1.000000\" fku=\"true\"/>");
  // Without a type the constructor makes an element whose last argument is its text, escaped on
  // output. The attribute text may start with a space, as above, or not; one space is written
  // either way.
  MXFragment withAttrs("a", "k=\"v\"", "x<y");
  EXPECT_EQ(withAttrs.AssembleString(), "<a k=\"v\">x&lt;y</a>");
  MXFragment plain("width", "400");
  EXPECT_EQ(plain.AssembleString("  ", "  "), "  <width>400</width>\n");
  MXFragment named(MXFragment::kComment, " c ");
  EXPECT_EQ(named.AssembleString(), "<!-- c -->");

  MXFragment root(MXFragment::kElement, "r");
  EXPECT_EQ(root.Add("t"), 0);
  EXPECT_EQ(root.Add(new MXFragment(MXFragment::kCData, "]c[")), 0);
  EXPECT_EQ(root.Add(static_cast<MXFragment*>(nullptr)), -1);
  // A fragment that contained itself would send every walk down the tree round forever, so Add
  // refuses it, as it does a null pointer.
  EXPECT_EQ(root.Add(&root), -1);
  EXPECT_EQ(root.AssembleString(), "<r>t<![CDATA[]c[]]></r>");
}

TEST(MXFragment, FindFragmentOrderAndMaskAndContainedText) {
  MXString text(
      "<envdata><envpoint t=\"1\"/><x><envpoint t=\"2\"/></x><envpoint t=\"3\"/>"
      "<envpoint>4</envpoint></envdata>");
  MXFragment d(text);
  // Matches come in document order at every depth: the point inside x is found between its two
  // outer neighbours, giving t = 1, 2, 3.
  MXFragmentList empties = d.FindFragment(MXFragment::kEmptyElement, "envpoint");
  ASSERT_EQ(empties.CountItems(), 3);
  for (int32_t i = 0; i < 3; ++i)
    EXPECT_EQ(empties.FragmentAt(i)->Attributes().GetValue("t"), std::to_string(i + 1).c_str());
  MXFragmentList elements = d.FindFragment(MXFragment::kElement, "envpoint");
  ASSERT_EQ(elements.CountItems(), 1);
  EXPECT_EQ(elements.FragmentAt(0)->GetContainedText(), "4");
  // Types combine as bits, so one search can accept both kinds: three empty elements plus one
  // element make 4.
  EXPECT_EQ(d.FindFragment(MXFragment::kElement | MXFragment::kEmptyElement, "envpoint").CountItems(), 4);
  // The fragment itself comes first.
  MXFragmentList self = d.FindFragment(MXFragment::kElement, "envdata");
  ASSERT_EQ(self.CountItems(), 1);
  // The result holds pointers into the tree, not copies, so it is usable only as long as the tree
  // exists.
  EXPECT_EQ(self.FragmentAt(0), &d);
  // The list form concatenates in item order.
  EXPECT_EQ(d.Children().FindFragment(MXFragment::kEmptyElement, "envpoint").CountItems(), 3);

  MXString mixed("<a>one<b>two<!--no--><![CDATA[no]]><c>three</c></b><?p x=\"no\"?>four</a>");
  MXFragment a(mixed);
  // Texts are joined in document order from all depths; comments, CDATA and attribute values
  // contribute nothing.
  EXPECT_EQ(a.GetContainedText(), "onetwothreefour");
  EXPECT_EQ(a.Children().FragmentAt(0)->GetContainedText(), "one");
  EXPECT_EQ(MXFragment(MXFragment::kComment, "c").GetContainedText(), "");
}

// Deep nesting: hostile input must neither overflow the stack nor take quadratic time.
TEST(MXFragment, DeepNestingIsBoundedAndLinear) {
  const int levels = 300000;
  std::string open, close;
  for (int i = 0; i < levels; ++i) open += "<a>";
  for (int i = 0; i < levels; ++i) close += "</a>";
  MXString text((open + "x" + close).c_str());
  MXFragment* f = new MXFragment(MXFragment::kUnread);
  ASSERT_EQ(f->ParseString(text), 0);
  // Counts f itself, then follows first children while they are elements. Parsing succeeded, yet
  // the chain stops at kMaxDepth instead of at 300000.
  int depth = 1;
  for (const MXFragment* p = f;
       p->Children().CountItems() > 0 && p->Children().FragmentAt(0)->Type() == MXFragment::kElement;
       p = p->Children().FragmentAt(0))
    ++depth;
  EXPECT_EQ(depth, MXFragment::kMaxDepth);
  // One level writes "<a>" and "</a>", 3 + 4 = 7 bytes, so the tags of kMaxDepth levels alone make
  // up the product.
  EXPECT_GT(f->AssembleString().Length(), MXFragment::kMaxDepth * 7);
  EXPECT_GE(f->FindFragment(MXFragment::kElement, "a").CountItems(), MXFragment::kMaxDepth);
  f->GetContainedText();
  delete f;

  // A tree built by Add can be deeper still.
  MXFragment* top = new MXFragment(MXFragment::kElement, "r");
  // p is always the innermost fragment, so the loop makes a single chain of 200001 elements,
  // counting top.
  MXFragment* p = top;
  for (int i = 0; i < 200000; ++i) {
    MXFragment* child = new MXFragment(MXFragment::kElement, "r");
    ASSERT_EQ(p->Add(child), 0);
    p = child;
  }
  p->Add("deep");
  EXPECT_EQ(top->GetContainedText(), "deep");
  EXPECT_EQ(top->FindFragment(MXFragment::kText, "deep").CountItems(), 1);
  EXPECT_EQ(top->AssembleString().Length(), 200001 * 7 + 4);
  // Even with empty strings the two-argument form breaks lines. Each of the 200000 outer elements
  // writes "<r>\n" and "</r>\n", 9 bytes, and the innermost "<r>deep</r>\n", 12.
  EXPECT_EQ(top->AssembleString("", "").Length(), 200000 * 9 + 12);
  // Frees the whole chain through its top; a destructor that called itself once per level would
  // need 200001 nested calls here.
  delete top;
}

}  // namespace
