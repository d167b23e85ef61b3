// What a terrain expression may contain, and where a refused one goes wrong.
#include <gtest/gtest.h>

#include <string>

#include "ExpressionChecker.h"

namespace {

TEST(ExpressionChecker, AcceptsArithmeticInXAndY) {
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
  };
  for (const char* expression : accepted) {
    ExpressionCheck check = CheckExpression(expression);
    EXPECT_TRUE(check.accepted) << expression << ": refused at " << check.offending;
  }
}

TEST(ExpressionChecker, AcceptsEveryListedFunctionWithItsArgumentCount) {
  ASSERT_FALSE(MathFunctions().empty());
  for (const MathFunction& f : MathFunctions()) {
    std::string args = "x";
    for (int i = 1; i < f.arguments; i++) args += ", y";
    std::string call = std::string(f.name) + "(" + args + ")";
    EXPECT_TRUE(CheckExpression(call.c_str()).accepted) << call;

    std::string extra = std::string(f.name) + "(" + args + ", x)";
    ExpressionCheck tooMany = CheckExpression(extra.c_str());
    EXPECT_FALSE(tooMany.accepted) << extra;
    EXPECT_EQ(tooMany.offending, f.name) << extra;
  }
}

TEST(ExpressionChecker, RefusesAnythingElseNamingTheFirstOffender) {
  struct Case {
    const char* expression;
    const char* offending;
    size_t position;
  } refused[] = {
      // Attempts to close the expression and run code.
      {"x);system(\"id\");(", ")", 1},
      {"x;}", ";", 1},
      {"x;} int f() {", ";", 1},
      {"__attribute__((constructor)) x", "__attribute__", 0},
      {"#include <stdlib.h>", "#", 0},
      {"x\n#include <stdlib.h>", "the character 0x0A", 1},
      {"x\r", "the character 0x0D", 1},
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
      {"x\xC2\xB7y", "\xC2\xB7", 1},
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
      {"0x1F", "0x1F", 0},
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
  auto nested = [](int depth, const char* open, const char* close) {
    std::string text;
    for (int i = 0; i < depth; i++) text += open;
    text += "x";
    for (int i = 0; i < depth; i++) text += close;
    return text;
  };
  EXPECT_TRUE(CheckExpression(nested(100, "(", ")").c_str()).accepted);
  EXPECT_TRUE(CheckExpression(nested(100, "sin(", ")").c_str()).accepted);
  for (const std::string& deep :
       {nested(100000, "(", ")"), nested(100000, "- ", ""), nested(100000, "x?", ":x")}) {
    ExpressionCheck check = CheckExpression(deep.c_str());
    EXPECT_FALSE(check.accepted);
    EXPECT_TRUE(check.tooDeep);
  }
}

TEST(ExpressionChecker, RefusalTextNamesTheOffenderAndItsPlace) {
  std::string text = RefusalText(CheckExpression("x+system(1)"));
  EXPECT_NE(text.find("\"system\" at character 3 is not allowed"), std::string::npos) << text;
  std::string deep = RefusalText(CheckExpression(std::string(1000, '(').c_str()));
  EXPECT_NE(deep.find("nested too deeply"), std::string::npos) << deep;
}

}  // namespace
