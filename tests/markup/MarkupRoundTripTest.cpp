// Generated trees survive AssembleString then ParseString, in both forms.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "markup/MXFragment.h"

namespace {

class TreeGenerator {
 public:
  explicit TreeGenerator(unsigned seed) : rng_(seed) {}

  MXFragment* Element(int depth) {
    MXFragment* e = new MXFragment(MXFragment::kElement, Name(), Attributes());
    int children = depth > 3 ? 0 : Pick(5);
    bool lastWasText = false;
    for (int i = 0; i < children; ++i) {
      MXFragment* child = Child(depth, lastWasText);
      lastWasText = child->Type() == MXFragment::kText;
      e->Add(child);
    }
    return e;
  }

 private:
  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

  std::string From(const char* alphabet, int minLength, int maxLength) {
    std::string s;
    int n = minLength + Pick(maxLength - minLength + 1);
    size_t size = std::char_traits<char>::length(alphabet);
    for (int i = 0; i < n; ++i) s += alphabet[Pick(int(size))];
    return s;
  }

  MXString Name() { return From("abcdefghijklmnopqrstuvwxyz", 1, 6).c_str(); }

  // Values may hold anything but the double quote and the '>' that ends a tag early
  // (and no '?', which could close a processing instruction).
  MXString Attributes() {
    std::string text;
    int n = Pick(4);
    for (int i = 0; i < n; ++i) text += " " + From("abcdefgh", 1, 4) + "=\"" + From("ab <&';=/%#.", 0, 8) + "\"";
    return text.c_str();
  }

  // A text the parser keeps as it is: non-empty and without whitespace at its ends.
  MXString Text() {
    std::string t = From("x<&; >\t\n&lt;", 0, 10);
    return ("a" + t + "z").c_str();
  }

  MXFragment* Child(int depth, bool lastWasText) {
    // Two adjacent texts would read back as one, so a text never follows a text.
    for (;;) {
      switch (Pick(7)) {
        case 0:
          return Element(depth + 1);
        case 1:
          return new MXFragment(MXFragment::kEmptyElement, Name(), Attributes());
        case 2:
          if (lastWasText) continue;
          return new MXFragment(MXFragment::kText, Text());
        case 3:
          return new MXFragment(MXFragment::kComment, From(" a<&>]?", 0, 8).c_str());
        case 4:
          return new MXFragment(MXFragment::kCData, From(" a<&>-?", 0, 8).c_str());
        case 5:
          return new MXFragment(MXFragment::kProcessingInstruction, Name(), Attributes());
        default:
          return Element(depth + 1);
      }
    }
  }

  std::mt19937 rng_;
};

::testing::AssertionResult SameTree(const MXFragment* a, const MXFragment* b) {
  if (a->Type() != b->Type() || a->Name() != b->Name())
    return ::testing::AssertionFailure() << "fragment " << a->Name().String() << " (" << a->Type() << ") read back as "
                                         << b->Name().String() << " (" << b->Type() << ")";
  if (a->Attributes().AssembleString() != b->Attributes().AssembleString())
    return ::testing::AssertionFailure() << "attributes of " << a->Name().String();
  // Empty elements, texts and the rest never carry children in a parsed tree.
  int32_t n = a->Type() == MXFragment::kElement ? a->Children().CountItems() : 0;
  if (n != b->Children().CountItems()) return ::testing::AssertionFailure() << "child count of " << a->Name().String();
  for (int32_t i = 0; i < n; ++i) {
    auto r = SameTree(a->Children().FragmentAt(i), b->Children().FragmentAt(i));
    if (!r) return r;
  }
  return ::testing::AssertionSuccess();
}

TEST(MXFragmentRoundTrip, GeneratedTreesReadBackUnchanged) {
  for (unsigned seed = 1; seed <= 300; ++seed) {
    TreeGenerator gen(seed);
    MXFragment* tree = gen.Element(0);
    MXString compact = tree->AssembleString();
    MXString indented = tree->AssembleString("", "  ");
    for (MXString* form : {&compact, &indented}) {
      MXString text(*form);
      MXFragment read(MXFragment::kUnread);
      ASSERT_EQ(read.ParseString(text), 0) << "seed " << seed;
      EXPECT_TRUE(SameTree(tree, &read)) << "seed " << seed << "\n" << form->String();
      // Writing what was read gives the same text again.
      EXPECT_EQ(read.AssembleString(), compact) << "seed " << seed;
    }
    delete tree;
  }
}

}  // namespace
