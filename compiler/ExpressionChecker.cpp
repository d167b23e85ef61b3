#include "ExpressionChecker.h"

#include <cstdio>
#include <cstring>

namespace {

// Functions of math.h that take and return numbers only (nothing that writes
// through a pointer or reads a string), in double and float form.
constexpr MathFunction kMathFunctions[] = {
    {"acos", 1},      {"acosf", 1},      {"asin", 1},      {"asinf", 1},
    {"atan", 1},      {"atanf", 1},      {"atan2", 2},     {"atan2f", 2},
    {"cos", 1},       {"cosf", 1},       {"sin", 1},       {"sinf", 1},
    {"tan", 1},       {"tanf", 1},       {"acosh", 1},     {"acoshf", 1},
    {"asinh", 1},     {"asinhf", 1},     {"atanh", 1},     {"atanhf", 1},
    {"cosh", 1},      {"coshf", 1},      {"sinh", 1},      {"sinhf", 1},
    {"tanh", 1},      {"tanhf", 1},      {"exp", 1},       {"expf", 1},
    {"exp2", 1},      {"exp2f", 1},      {"expm1", 1},     {"expm1f", 1},
    {"log", 1},       {"logf", 1},       {"log10", 1},     {"log10f", 1},
    {"log2", 1},      {"log2f", 1},      {"log1p", 1},     {"log1pf", 1},
    {"logb", 1},      {"logbf", 1},      {"ilogb", 1},     {"ilogbf", 1},
    {"ldexp", 2},     {"ldexpf", 2},     {"scalbn", 2},    {"scalbnf", 2},
    {"pow", 2},       {"powf", 2},       {"sqrt", 1},      {"sqrtf", 1},
    {"cbrt", 1},      {"cbrtf", 1},      {"hypot", 2},     {"hypotf", 2},
    {"fabs", 1},      {"fabsf", 1},      {"ceil", 1},      {"ceilf", 1},
    {"floor", 1},     {"floorf", 1},     {"round", 1},     {"roundf", 1},
    {"trunc", 1},     {"truncf", 1},     {"rint", 1},      {"rintf", 1},
    {"nearbyint", 1}, {"nearbyintf", 1}, {"lrint", 1},     {"lrintf", 1},
    {"lround", 1},    {"lroundf", 1},    {"fmod", 2},      {"fmodf", 2},
    {"remainder", 2}, {"remainderf", 2}, {"fmin", 2},      {"fminf", 2},
    {"fmax", 2},      {"fmaxf", 2},      {"fdim", 2},      {"fdimf", 2},
    {"fma", 3},       {"fmaf", 3},       {"copysign", 2},  {"copysignf", 2},
    {"nextafter", 2}, {"nextafterf", 2}, {"erf", 1},       {"erff", 1},
    {"erfc", 1},      {"erfcf", 1},      {"tgamma", 1},    {"tgammaf", 1},
    {"lgamma", 1},    {"lgammaf", 1},
};

// Deep enough for any formula a person writes; keeps the recursive descent
// (and the compiler after it) off the end of the stack for hostile input.
constexpr int kMaxDepth = 200;

enum class Kind { kNumber, kWord, kPunct, kEnd, kBad };

struct Token {
  Kind kind;
  size_t begin;
  size_t end;
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsWordStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool IsWordChar(char c) { return IsWordStart(c) || IsDigit(c); }

// C's punctuators that can appear between the tokens we accept, longest
// first so that the text splits exactly as the C compiler splits it; the
// grammar then refuses those it has no use for (assignment, ++, ->, comments).
constexpr const char* kPunctuators[] = {
    "<<=", ">>=", "...", "/*", "//", "->", "++", "--", "<<", ">>", "<=", ">=", "==", "!=",
    "&&", "||", "+=", "-=", "*=", "/=", "%=", "&=", "^=", "|=", "+", "-", "*", "/",
    "%", "<", ">", "&", "|", "^", "!", "~", "?", ":", "(", ")", ",", "=",
};

class Parser {
 public:
  explicit Parser(const char* text) : text_(text), length_(strlen(text)) { token_ = Lex(0); }

  ExpressionCheck Run() {
    if (ParseConditional(0) && token_.kind != Kind::kEnd) Fail();
    ExpressionCheck result;
    result.accepted = !failed_;
    if (failed_) {
      result.position = failAt_.begin;
      result.offending = failAt_.kind == Kind::kEnd ? "end of expression" : Describe(failAt_);
      result.tooDeep = tooDeep_;
    }
    return result;
  }

 private:
  Token Lex(size_t pos) const {
    while (pos < length_ && (text_[pos] == ' ' || text_[pos] == '\t')) pos++;
    if (pos >= length_) return {Kind::kEnd, pos, pos};
    char c = text_[pos];
    if (IsDigit(c) || (c == '.' && pos + 1 < length_ && IsDigit(text_[pos + 1]))) return LexNumber(pos);
    if (IsWordStart(c)) {
      size_t end = pos;
      while (end < length_ && IsWordChar(text_[end])) end++;
      return {Kind::kWord, pos, end};
    }
    for (const char* p : kPunctuators) {
      size_t n = strlen(p);
      if (strncmp(text_ + pos, p, n) == 0) return {Kind::kPunct, pos, pos + n};
    }
    size_t end = pos + 1;
    // Name a non-ASCII character whole rather than by its first byte.
    if ((unsigned char)c >= 0xC0) {
      while (end < length_ && ((unsigned char)text_[end] & 0xC0) == 0x80) end++;
    }
    return {Kind::kBad, pos, end};
  }

  Token LexNumber(size_t pos) const {
    size_t end = pos;
    bool floating = false;
    bool malformed = false;
    while (end < length_ && IsDigit(text_[end])) end++;
    if (end < length_ && text_[end] == '.') {
      floating = true;
      end++;
      while (end < length_ && IsDigit(text_[end])) end++;
    }
    if (end < length_ && (text_[end] == 'e' || text_[end] == 'E')) {
      floating = true;
      end++;
      if (end < length_ && (text_[end] == '+' || text_[end] == '-')) end++;
      if (end >= length_ || !IsDigit(text_[end])) malformed = true;
      while (end < length_ && IsDigit(text_[end])) end++;
    }
    if (floating && end < length_ && (text_[end] == 'f' || text_[end] == 'F')) end++;
    // Whatever letters, digits or dots stick to a number make one bad word (2x, 0x1F, 1.5.2).
    if (end < length_ && (IsWordChar(text_[end]) || text_[end] == '.')) malformed = true;
    if (malformed) {
      while (end < length_ && (IsWordChar(text_[end]) || text_[end] == '.')) end++;
      return {Kind::kBad, pos, end};
    }
    return {Kind::kNumber, pos, end};
  }

  std::string Text(const Token& t) const { return std::string(text_ + t.begin, t.end - t.begin); }

  std::string Describe(const Token& t) const {
    unsigned char c = (unsigned char)text_[t.begin];
    if (t.kind == Kind::kBad && t.end == t.begin + 1 && (c < 0x20 || c >= 0x7F)) {
      char buffer[32];
      snprintf(buffer, sizeof buffer, "the character 0x%02X", c);
      return buffer;
    }
    return Text(t);
  }

  bool Is(const char* punct) const {
    return token_.kind == Kind::kPunct && Text(token_) == punct;
  }
  bool IsWord(const Token& t, const char* word) const {
    return t.kind == Kind::kWord && Text(t) == word;
  }
  void Advance() { token_ = Lex(token_.end); }

  bool Fail() {
    if (!failed_) {
      failed_ = true;
      failAt_ = token_;
    }
    return false;
  }
  bool Expect(const char* punct) {
    if (!Is(punct)) return Fail();
    Advance();
    return true;
  }

  bool ParseConditional(int depth) {
    if (depth > kMaxDepth) {
      tooDeep_ = true;
      return Fail();
    }
    if (!ParseBinary(0, depth)) return false;
    if (!Is("?")) return true;
    Advance();
    if (!ParseConditional(depth + 1) || !Expect(":")) return false;
    return ParseConditional(depth + 1);
  }

  // Binary operators from loosest to tightest binding, as C ranks them.
  bool ParseBinary(int level, int depth) {
    static const char* const kLevels[][5] = {
        {"||"}, {"&&"}, {"|"}, {"^"}, {"&"}, {"==", "!="}, {"<", ">", "<=", ">="},
        {"<<", ">>"}, {"+", "-"}, {"*", "/", "%"},
    };
    constexpr int kCount = sizeof kLevels / sizeof kLevels[0];
    if (level == kCount) return ParseUnary(depth);
    if (!ParseBinary(level + 1, depth)) return false;
    for (;;) {
      bool matched = false;
      for (const char* op : kLevels[level]) {
        if (op != nullptr && Is(op)) matched = true;
      }
      if (!matched) return true;
      Advance();
      if (!ParseBinary(level + 1, depth)) return false;
    }
  }

  bool ParseUnary(int depth) {
    if (depth > kMaxDepth) {
      tooDeep_ = true;
      return Fail();
    }
    if (Is("+") || Is("-") || Is("!") || Is("~")) {
      Advance();
      return ParseUnary(depth + 1);
    }
    if (Is("(")) {
      Token type = Lex(token_.end);
      if (IsWord(type, "float") || IsWord(type, "double") || IsWord(type, "int")) {
        Token close = Lex(type.end);
        if (close.kind == Kind::kPunct && Text(close) == ")") {
          token_ = Lex(close.end);
          return ParseUnary(depth + 1);
        }
      }
      Advance();
      if (!ParseConditional(depth + 1)) return false;
      return Expect(")");
    }
    return ParsePrimary(depth);
  }

  bool ParsePrimary(int depth) {
    if (token_.kind == Kind::kNumber) {
      Advance();
      return true;
    }
    if (token_.kind != Kind::kWord) return Fail();
    std::string word = Text(token_);
    if (word == "x" || word == "y" || word == "M_PI" || word == "M_E") {
      Advance();
      return true;
    }
    const MathFunction* function = nullptr;
    for (const MathFunction& f : kMathFunctions) {
      if (word == f.name) function = &f;
    }
    if (function == nullptr) return Fail();
    Token name = token_;
    Advance();
    if (!Expect("(")) return false;
    for (int i = 0; i < function->arguments; i++) {
      if (i > 0 && !Is(",")) {
        // Too few arguments: the call is what is wrong, not the parenthesis.
        if (Is(")")) token_ = name;
        return Fail();
      }
      if (i > 0) Advance();
      if (!ParseConditional(depth + 1)) return false;
    }
    if (Is(",")) {
      token_ = name;
      return Fail();
    }
    return Expect(")");
  }

  const char* text_;
  size_t length_;
  Token token_;
  bool failed_ = false;
  bool tooDeep_ = false;
  Token failAt_{Kind::kEnd, 0, 0};
};

}  // namespace

ExpressionCheck CheckExpression(const char* expression) {
  if (expression == nullptr) expression = "";
  return Parser(expression).Run();
}

std::span<const MathFunction> MathFunctions() { return kMathFunctions; }

std::string RefusalText(const ExpressionCheck& check) {
  std::string text = "The expression cannot be compiled: \n\"" + check.offending + "\" at character " +
                     std::to_string(check.position + 1);
  text += check.tooDeep ? " is nested too deeply." : " is not allowed there.";
  text +=
      "\nAn expression may use numbers, x, y, M_PI, M_E, the operators of C, "
      "casts to float, double or int, and math functions.";
  return text;
}
