// What a terrain expression may contain, and where a refused one goes wrong.
#include <gtest/gtest.h>
#include <pthread.h>

#include <string>

#include "compiler/ExpressionChecker.h"

namespace {

TEST(ExpressionChecker, AcceptsArithmeticInXAndY) {
  // Many entries sit just inside a limit that the refusal tables probe from outside. 0x1e - 5
  // needs its spaces, since C reads 0x1e+5 as one malformed number; 08.5 passes because a leading
  // zero means octal only in whole numbers. 9223372036854775807 is 2^63 - 1, the largest plain
  // decimal, as C gives unsuffixed decimals signed types only, while 18446744073709551615.0 has a
  // point and so escapes that limit.
  const char* accepted[] = {
      "(5*(x*y*y-y*x*x)-3*(x-y))/((1+x*x+y*y)*(1+x*x+y*y))",
      "x",
      "y",
      "0",
      "017",
      "1.5",
      ".5",
      "1.",
      "1.f",
      "1e3",
      "1.5E-3",
      "2.5e+2F",
      ".5f",
      "-x",
      "+x",
      "- -x",
      "!x",
      "~(int)x",
      "(float)x",
      "(double)(x*y)",
      "( int )x % 3",
      "(x)",
      "x<y ? x : y",
      "x ? y ? 1 : 2 : 3",
      "x<=y && y>=x || !(x==y) && x!=y",
      "(int)x << 2 >> 1",
      "(int)x & 1 | 2 ^ 3",
      "M_PI*x + M_E",
      "atan2(y, x)",
      "fma(x, y, 1)",
      "pow(sin(x), 2) + sqrtf(fabs(y))",
      "sin((x))",
      "\tx  +  y ",
      "abs(x) + abs((int)y) + abs(lrint(x))",
      "0x1F + 0XffFF - 0x7fffffffffffffff",
      "0x1e - 5",
      "08.5",
      "18446744073709551615.0",
      "9223372036854775807",
  };
  for (const char* expression : accepted) {
    ExpressionCheck check = CheckExpression(expression);
    EXPECT_TRUE(check.accepted) << expression << ": refused at " << check.offending;
  }
}

TEST(ExpressionChecker, AcceptsEveryListedFunctionWithItsArgumentCount) {
  // An empty table would let the loop below pass without checking anything.
  ASSERT_FALSE(MathFunctions().empty());
  for (const MathFunction& f : MathFunctions()) {
    // Starts from one argument, so each entry must take at least one; an entry with arguments == 3
    // gives "x, y, y".
    std::string args = "x";
    for (int i = 1; i < f.arguments; i++) args += ", y";
    std::string call = std::string(f.name) + "(" + args + ")";
    EXPECT_TRUE(CheckExpression(call.c_str()).accepted) << call;

    // One argument too many, as in atan2(x, y, x), must be blamed on the function's name and not
    // on the surplus argument.
    std::string extra = std::string(f.name) + "(" + args + ", x)";
    ExpressionCheck tooMany = CheckExpression(extra.c_str());
    EXPECT_FALSE(tooMany.accepted) << extra;
    EXPECT_EQ(tooMany.offending, f.name) << extra;
  }
}

// Several texts hold more than one fault and expect only the first: "x;} int f() {" stops at the
// semicolon. A missing argument is a parse error at the closing parenthesis, so sin() names ")" at
// 4, while atan2(x) parses and is then blamed on atan2 at 0. "x <% y" is read as "<" followed by
// "%" where an operand is due, which makes "%" at 3 the offender.
TEST(ExpressionChecker, RefusesAnythingElseNamingTheFirstOffender) {
  struct Case {
    const char* expression;
    // The token as typed, with two exceptions: control and non-ASCII characters are named by code
    // point or byte, and text that runs out gives "end of expression".
    const char* offending;
    // Counts from zero and equals the length of the text when the expression ends too soon: three
    // blanks give 3. RefusalText shows it counted from one, so position 2 reads as character 3.
    size_t position;
  } refused[] = {
      // Attempts to close the expression and run code.
      {"x);system(\"id\");(", ")", 1},
      {"x;}", ";", 1},
      {"x;} int f() {", ";", 1},
      {"__attribute__((constructor)) x", "__attribute__", 0},
      {"#include <stdlib.h>", "#", 0},
      {"x\n#include <stdlib.h>", "the character U+000A", 1},
      {"x\r", "the character U+000D", 1},
      {"x/*c*/", "/*", 1},
      {"x//c", "//", 1},
      // Characters that no arithmetic needs.
      {"\"x\"", "\"", 0},
      {"x+'a'", "'", 2},
      {"x\\", "\\", 1},
      {"{x}", "{", 0},
      {"x}", "}", 1},
      {"x[0]", "[", 1},
      {"$x", "$", 0},
      {"x@y", "@", 1},
      {"`id`", "`", 0},
      // Characters outside ASCII are named by code point; those that show
      // nothing are not quoted at all.
      {"x\xC2\xB7y", "the character U+00B7 \"\xC2\xB7\"", 1},
      {"x\xE2\x80\x8By", "the character U+200B", 1},
      {"x\xC2\xA0+y", "the character U+00A0", 1},
      {"\xEF\xBB\xBFx", "the character U+FEFF", 0},
      {"x+\xE2\x80\xAEy", "the character U+202E", 2},
      {"x\x7F", "the character U+007F", 1},
      {"x\xFF", "the byte 0xFF", 1},
      {"x\xC0\xAF", "the byte 0xC0", 1},
      {"x.y", ".", 1},
      // Words other than x, y, the constants, the casts and the listed functions.
      {"z", "z", 0},
      {"X", "X", 0},
      {"system(x)", "system", 0},
      {"sizeof(x)", "sizeof", 0},
      {"frexp(x, 0)", "frexp", 0},
      {"M_PIx", "M_PIx", 0},
      {"(char)x", "char", 1},
      {"float", "float", 0},
      {"(float)", "end of expression", 7},
      // C operators that are not arithmetic: assignment, increments, members, comma.
      {"x=1", "=", 1},
      {"x+=1", "+=", 1},
      {"x<<=1", "<<=", 1},
      {"x++", "++", 1},
      {"--x", "--", 0},
      {"x->y", "->", 1},
      {"x,y", ",", 1},
      // Digraphs and trigraphs never form: their pieces do not parse.
      {"x <% y", "%", 3},
      {"x %: y", ":", 3},
      {"x ?\?= y", "?", 3},
      // Malformed numbers and incomplete expressions.
      {"2x", "2x", 0},
      {"0x", "0x", 0},
      {"0x1G", "0x1G", 0},
      {"0x1e+5", "0x1e+5", 0},
      {"x+0x1e-5", "0x1e-5", 2},
      {"0x1.8p3", "0x1.8p3", 0},
      {"08", "08", 0},
      {"x+019", "019", 2},
      {"1e", "1e", 0},
      {"1e+", "1e+", 0},
      {"1.5.2", "1.5.2", 0},
      {"3f", "3f", 0},
      {"", "end of expression", 0},
      {"   ", "end of expression", 3},
      {"x+", "end of expression", 2},
      {"(x", "end of expression", 2},
      {"x)", ")", 1},
      {"x y", "y", 2},
      {"x ? y", "end of expression", 5},
      {"sin x", "x", 4},
      {"sin()", ")", 4},
      {"atan2(x)", "atan2", 0},
      {"sin(x, y)", "sin", 0},
  };
  for (const Case& c : refused) {
    ExpressionCheck check = CheckExpression(c.expression);
    EXPECT_FALSE(check.accepted) << c.expression;
    EXPECT_EQ(check.offending, c.offending) << c.expression;
    EXPECT_EQ(check.position, c.position) << c.expression;
  }
}

TEST(ExpressionChecker, BoundsNesting) {
  // nested(2, "x?", ":x") gives x?x?x:x:x; an empty close suits prefix operators.
  auto nested = [](int depth, const char* open, const char* close) {
    std::string text;
    for (int i = 0; i < depth; i++) text += open;
    text += "x";
    for (int i = 0; i < depth; i++) text += close;
    return text;
  };
  EXPECT_TRUE(CheckExpression(nested(100, "(", ")").c_str()).accepted);
  EXPECT_TRUE(CheckExpression(nested(100, "sin(", ")").c_str()).accepted);
  // Parentheses, prefix operators and conditionals nest in different ways, so each has to run into
  // the depth limit. The longest text here, the conditional, has 2000 + 1 + 2000 = 4001
  // characters, still under the 4096 allowed, so depth and not length refuses it.
  for (const std::string& deep : {nested(1000, "(", ")"), nested(1000, "- ", ""), nested(1000, "x?", ":x")}) {
    ExpressionCheck check = CheckExpression(deep.c_str());
    EXPECT_FALSE(check.accepted);
    EXPECT_TRUE(check.tooDeep);
  }
}

// The deepest nesting it takes is checked safely from a thread with little stack, as
// a plugin host's worker may be.
TEST(ExpressionChecker, DeepNestingNeedsNoStackOfTheCaller) {
  // Carries the text into the thread and the two results back, so the expectations can stay in the
  // test's own thread.
  struct job {
    std::string text;
    bool accepted = false, tooDeep = false;
  } deepest, deeper;
  for (int i = 0; i < 199; i++) deepest.text += "(";
  deepest.text += "x" + std::string(199, ')');
  // Puts one copy under 200 parentheses and its neighbour under 201, in 803 characters altogether,
  // so the refusal has to come from depth and not from length.
  deeper.text = "(" + deepest.text + "+(" + deepest.text + "))";
  for (job* j : {&deepest, &deeper}) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    // std::thread cannot set a stack size, hence the pthread calls. Spread over 200 levels of
    // nesting, 256 KiB would leave about 1300 bytes for each, which a recursive parser can easily
    // use up.
    pthread_attr_setstacksize(&attributes, 256 * 1024);
    pthread_t thread;
    // Stops the test if no thread starts, since the handle would be unset and joining it
    // undefined.
    ASSERT_EQ(pthread_create(
                  &thread, &attributes,
                  [](void* arg) -> void* {
                    job* self = static_cast<job*>(arg);
                    // A stack overflow here would kill the whole process, so reaching the
                    // expectations after the loop is already part of the check.
                    const ExpressionCheck check = CheckExpression(self->text.c_str());
                    self->accepted = check.accepted;
                    self->tooDeep = check.tooDeep;
                    return nullptr;
                  },
                  j),
              0);
    // The jobs live on this function's stack, so the thread must end before they do; joining also
    // makes its results visible here.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
  }
  EXPECT_TRUE(deepest.accepted);
  EXPECT_FALSE(deeper.accepted);
  EXPECT_TRUE(deeper.tooDeep);
}

TEST(ExpressionChecker, BoundsLengthInCharacters) {
  // Grows by two from a length of one and so stays odd: 4093 becomes 4095, and the next step would
  // be 4097, past the limit.
  std::string longest = "x";
  while (longest.size() + 2 <= kMaxExpressionLength) longest += "+x";
  // Holds only while the limit is even. With an odd one the loop would end on the limit itself,
  // and the blank added below would overstep it.
  ASSERT_EQ(longest.size(), kMaxExpressionLength - 1);
  EXPECT_TRUE(CheckExpression((longest + " ").c_str()).accepted);

  std::string tooLong = longest + "+x";
  ExpressionCheck check = CheckExpression(tooLong.c_str());
  EXPECT_FALSE(check.accepted);
  EXPECT_TRUE(check.tooLong);
  // 4095 + 2 = 4097, the same number that the alert quotes.
  EXPECT_EQ(check.length, kMaxExpressionLength + 1);
  EXPECT_EQ(RefusalText(check),
            "The expression cannot be compiled: \nit is 4097 characters long, and an expression may "
            "have at most 4096.");
  // A megabyte is refused as quickly, without parsing it.
  EXPECT_TRUE(CheckExpression(std::string(1 << 20, '(').c_str()).tooLong);
}

// C defines these operators for whole numbers only; gcc's own message about
// them means nothing to a musician.
TEST(ExpressionChecker, RefusesWholeNumberOperatorsOnFloatsWithAdvice) {
  struct Case {
    const char* expression;
    const char* offending;
    size_t position;
    // Only floating operands get a cast: x % 3 leaves the 3 alone, x%y casts both. A product is
    // wrapped first, as in (int)(x*y) % 2, because a cast binds tighter than * and (int)x*y would
    // convert x alone. Where floating functions can serve instead they are offered too: fmod for
    // %, pow for ^, exp2 for the shifts. For &, | and ~ there is only the cast.
    const char* advice;
  } refused[] = {
      {"x % 3", "%", 2, "needs whole numbers: write fmod(x, 3) or (int)x % 3"},
      {"x%y", "%", 1, "needs whole numbers: write fmod(x, y) or (int)x % (int)y"},
      {"(x+1) % 2.5", "%", 6, "needs whole numbers: write fmod((x+1), 2.5) or (int)(x+1) % (int)2.5"},
      {"x*y % 2", "%", 4, "needs whole numbers: write fmod(x*y, 2) or (int)(x*y) % 2"},
      {"x^2", "^", 1, "is the exclusive or of whole numbers, not a power: write pow(x, 2) or (int)x ^ 2"},
      {"(int)x & y", "&", 7, "needs whole numbers: write (int)x & (int)y"},
      {"1 | sin(x)", "|", 2, "needs whole numbers: write 1 | (int)sin(x)"},
      {"x << 2", "<<", 2, "needs whole numbers: write (int)x << 2 or x * exp2(2)"},
      {"4 >> y", ">>", 2, "needs whole numbers: write 4 >> (int)y or 4 / exp2(y)"},
      {"~x", "~", 0, "needs a whole number: write ~(int)x"},
      {"~(x*2)", "~", 0, "needs a whole number: write ~(int)(x*2)"},
      {"(int)x % (double)3", "%", 7, "needs whole numbers: write fmod((int)x, (double)3) or (int)x % (int)((double)3)"},
      {"(x < y ? 1.0 : 2) % 3", "%", 18,
       "needs whole numbers: write fmod((x < y ? 1.0 : 2), 3) or (int)(x < y ? 1.0 : 2) % 3"},
      {"abs(x) % 2", "%", 7, "needs whole numbers: write fmod(abs(x), 2) or (int)abs(x) % 2"},
      // The first offender counts, left to right as the parser meets them.
      {"x % 2 + y ^ 3", "%", 2, "needs whole numbers: write fmod(x, 2) or (int)x % 2"},
      // Literals that fit no 64-bit type.
      {"x + 9223372036854775808", "9223372036854775808", 4,
       "is too large for a whole number: write 9223372036854775808.0 for a floating-point one"},
      {"0x10000000000000000", "0x10000000000000000", 0,
       "is too large for a whole number: write 0x10000000000000000.0 for a floating-point one"},
  };
  for (const Case& c : refused) {
    ExpressionCheck check = CheckExpression(c.expression);
    EXPECT_FALSE(check.accepted) << c.expression;
    EXPECT_EQ(check.offending, c.offending) << c.expression;
    EXPECT_EQ(check.position, c.position) << c.expression;
    EXPECT_EQ(check.advice, c.advice) << c.expression;
  }
  EXPECT_EQ(RefusalText(CheckExpression("x % 3")),
            "The expression cannot be compiled: \n'%' at character 3 needs whole numbers: write "
            "fmod(x, 3) or (int)x % 3.");
  // Whole-number operands, however they are made, pass.
  for (const char* whole : {"(int)x % 3", "lrint(x) ^ ilogb(y)", "((int)x < y) << 2", "~!x", "abs((int)x) & 1"}) {
    // What counts is the type of the operand, not of x: lrint gives a long and ilogb an int, while
    // ! and the comparisons give an int even for floats, so ~!x passes where ~x does not.
    EXPECT_TRUE(CheckExpression(whole).accepted) << whole;
  }
}

// What goes into the add-on: floating arithmetic byte for byte as typed,
// whole-number division, remainder, shifts and abs in forms that cannot trap.
TEST(ExpressionChecker, CompiledFormChangesOnlyWholeNumberTraps) {
  // C's usual conversions pick the helper: 0xFFFFFFFF is an unsigned int, so dividing it by an int
  // goes to kvo_div_uint, but its remainder by the long from lrint goes to kvo_mod_long. Chains
  // are wrapped from the inside out: (int)x / 2 * 3 % 4 becomes a kvo_div_int within a
  // kvo_mod_int. A division with a floating operand stays as typed, since x/0 gives an infinity or
  // NaN instead of trapping.
  struct Case {
    const char* expression;
    // Null stands for text that must come through unchanged, blanks included.
    const char* compiled;
  } cases[] = {
      {"(5*(x*y*y-y*x*x)-3*(x-y))/((1+x*x+y*y)*(1+x*x+y*y))", nullptr},
      {" x /  y ", nullptr},
      {"1.0/0", nullptr},
      {"x/0", nullptr},
      {"(double)(1/x) + fmod(x, 0) + pow(x,  2)/3.f", nullptr},
      {"(int)x < 3 ? x / 2 : -x", nullptr},
      {"(int)x << 3 >> 1", nullptr},  // counts already in range
      {"1/0", "kvo_div_int(1, 0)"},
      {" (int)x / (int)y ", " kvo_div_int((int)x, (int)y) "},
      {"(int)x%(int)y", "kvo_mod_int((int)x, (int)y)"},
      {"x + (int)x / 2 * 3 % 4", "x + kvo_mod_int(kvo_div_int((int)x, 2) * 3, 4)"},
      {"(int)x / (int)(x / y)", "kvo_div_int((int)x, (int)(x / y))"},
      {"lrint(x) / 3", "kvo_div_long(lrint(x), 3)"},
      {"0xFFFFFFFF / (int)y", "kvo_div_uint(0xFFFFFFFF, (int)y)"},
      {"0xFFFFFFFF % lrint(y)", "kvo_mod_long(0xFFFFFFFF, lrint(y))"},
      {"0xFFFFFFFFFFFFFFFF / 2", "kvo_div_ulong(0xFFFFFFFFFFFFFFFF, 2)"},
      {"(x < y) / (x > y)", "kvo_div_int((x < y), (x > y))"},
      {"sin(x) + 7 / (int)y", "sin(x) + kvo_div_int(7, (int)y)"},
      {"x ? 1 / (int)y : 2", "x ? kvo_div_int(1, (int)y) : 2"},
      {"1 << (int)x", "(1 << (((int)x) & 31))"},
      {"lrint(x) >> 70", "(lrint(x) >> ((70) & 63))"},
      {"1 << -1", "(1 << ((-1) & 31))"},
      {"3 << 32", "(3 << ((32) & 31))"},
      {"abs(x)", "fabsf(x)"},
      {"abs(M_PI * x)", "fabs(M_PI * x)"},
      {"abs((int)x)", "kvo_abs_int((int)x)"},
      {"abs(lrint(x))", "kvo_abs_long(lrint(x))"},
      {"abs(0xFFFFFFFF)", "(0xFFFFFFFF)"},
      {"abs(1 / (int)x)", "kvo_abs_int(kvo_div_int(1, (int)x))"},
  };
  // Shift counts are masked to the width of the left operand, 31 for int and 63 for long: lrint(x)
  // >> 70 shifts by 6, 3 << 32 by 0. abs follows its operand's type: fabsf for float, fabs for
  // double, a helper for signed whole numbers, and just the operand for unsigned ones, which
  // cannot be negative.
  for (const Case& c : cases) {
    ExpressionCheck check = CheckExpression(c.expression);
    ASSERT_TRUE(check.accepted) << c.expression;
    EXPECT_EQ(check.compiled, c.compiled != nullptr ? c.compiled : c.expression);
  }
}

TEST(ExpressionChecker, RefusalTextNamesTheOffenderAndItsPlace) {
  std::string text = RefusalText(CheckExpression("x+system(1)"));
  EXPECT_NE(text.find("\"system\" at character 3 is not allowed"), std::string::npos) << text;
  // None of the 1000 parentheses is closed, yet the alert speaks of depth, because the limit is
  // met before the end of the text.
  std::string deep = RefusalText(CheckExpression(std::string(1000, '(').c_str()));
  EXPECT_NE(deep.find("nested too deeply"), std::string::npos) << deep;
  // An invisible character is named, not quoted as an empty pair of quotes.
  std::string invisible = RefusalText(CheckExpression("x\xE2\x80\x8B+y"));
  // The newline in the sought text pins the name to the start of its line, so a quote in front of
  // it would fail the test.
  EXPECT_NE(invisible.find("\nthe character U+200B at character 2 is not allowed"), std::string::npos) << invisible;
}

}  // namespace
