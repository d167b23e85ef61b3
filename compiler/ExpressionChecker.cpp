#include "compiler/ExpressionChecker.h"

#include <pthread.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace {

// Functions of math.h that take and return numbers only (nothing that writes
// through a pointer or reads a string), in double and float form; and abs,
// which takes the form for its operand's type (see the parser).
constexpr MathFunction kMathFunctions[] = {
    {"acos", 1},   {"acosf", 1},   {"asin", 1},      {"asinf", 1},      {"atan", 1},      {"atanf", 1},
    {"atan2", 2},  {"atan2f", 2},  {"cos", 1},       {"cosf", 1},       {"sin", 1},       {"sinf", 1},
    {"tan", 1},    {"tanf", 1},    {"acosh", 1},     {"acoshf", 1},     {"asinh", 1},     {"asinhf", 1},
    {"atanh", 1},  {"atanhf", 1},  {"cosh", 1},      {"coshf", 1},      {"sinh", 1},      {"sinhf", 1},
    {"tanh", 1},   {"tanhf", 1},   {"exp", 1},       {"expf", 1},       {"exp2", 1},      {"exp2f", 1},
    {"expm1", 1},  {"expm1f", 1},  {"log", 1},       {"logf", 1},       {"log10", 1},     {"log10f", 1},
    {"log2", 1},   {"log2f", 1},   {"log1p", 1},     {"log1pf", 1},     {"logb", 1},      {"logbf", 1},
    {"ilogb", 1},  {"ilogbf", 1},  {"ldexp", 2},     {"ldexpf", 2},     {"scalbn", 2},    {"scalbnf", 2},
    {"pow", 2},    {"powf", 2},    {"sqrt", 1},      {"sqrtf", 1},      {"cbrt", 1},      {"cbrtf", 1},
    {"hypot", 2},  {"hypotf", 2},  {"fabs", 1},      {"fabsf", 1},      {"ceil", 1},      {"ceilf", 1},
    {"floor", 1},  {"floorf", 1},  {"round", 1},     {"roundf", 1},     {"trunc", 1},     {"truncf", 1},
    {"rint", 1},   {"rintf", 1},   {"nearbyint", 1}, {"nearbyintf", 1}, {"lrint", 1},     {"lrintf", 1},
    {"lround", 1}, {"lroundf", 1}, {"fmod", 2},      {"fmodf", 2},      {"remainder", 2}, {"remainderf", 2},
    {"fmin", 2},   {"fminf", 2},   {"fmax", 2},      {"fmaxf", 2},      {"fdim", 2},      {"fdimf", 2},
    {"fma", 3},    {"fmaf", 3},    {"copysign", 2},  {"copysignf", 2},  {"nextafter", 2}, {"nextafterf", 2},
    {"erf", 1},    {"erff", 1},    {"erfc", 1},      {"erfcf", 1},      {"tgamma", 1},    {"tgammaf", 1},
    {"lgamma", 1}, {"lgammaf", 1}, {"abs", 1},
};

// Deep enough for any formula a person writes; keeps the recursive descent
// (and the compiler after it) off the end of the stack for hostile input.
constexpr int kMaxDepth = 200;
// The parser's own stack: room for kMaxDepth levels with a wide margin.
constexpr size_t kParserStackBytes = size_t(64) << 20;

enum class Kind { kNumber, kWord, kPunct, kEnd, kBad };

struct Token {
  Kind kind;
  size_t begin;
  size_t end;
};

// The C types an accepted expression can produce (integer constants take the
// first of int, unsigned int, long, unsigned long that holds them, as C says;
// there are no narrower types to promote).
enum class CType { kInt, kUInt, kLong, kULong, kFloat, kDouble };

bool IsFloating(CType t) { return t == CType::kFloat || t == CType::kDouble; }
bool IsUnsigned(CType t) { return t == CType::kUInt || t == CType::kULong; }
bool IsWide(CType t) { return t == CType::kLong || t == CType::kULong; }

// C's usual arithmetic conversions, for the types above on an LP64 system.
CType Common(CType a, CType b) {
  if (a == CType::kDouble || b == CType::kDouble) return CType::kDouble;
  if (a == CType::kFloat || b == CType::kFloat) return CType::kFloat;
  if (IsWide(a) || IsWide(b)) {
    // long holds every unsigned int, so only unsigned long stays unsigned.
    return (a == CType::kULong || b == CType::kULong) ? CType::kULong : CType::kLong;
  }
  return (IsUnsigned(a) || IsUnsigned(b)) ? CType::kUInt : CType::kInt;
}

// A parsed subexpression: its type, where it lies in the text, and its
// compiled form when that differs from the text.
struct Node {
  CType type = CType::kInt;
  size_t begin = 0;
  size_t end = 0;
  bool changed = false;
  std::string text;      // the compiled form, when changed
  bool primary = false;  // a literal, name, call or parenthesis: needs no parentheses of its own
  bool literal = false;  // an integer literal, of value
  uint64_t value = 0;
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool IsWordStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool IsWordChar(char c) { return IsWordStart(c) || IsDigit(c); }

// C's punctuators that can appear between the tokens we accept, longest
// first so that the text splits exactly as the C compiler splits it; the
// grammar then refuses those it has no use for (assignment, ++, ->, comments).
constexpr const char* kPunctuators[] = {
    "<<=", ">>=", "...", "/*", "//", "->", "++", "--", "<<", ">>", "<=", ">=", "==", "!=",
    "&&",  "||",  "+=",  "-=", "*=", "/=", "%=", "&=", "^=", "|=", "+",  "-",  "*",  "/",
    "%",   "<",   ">",   "&",  "|",  "^",  "!",  "~",  "?",  ":",  "(",  ")",  ",",  "=",
};

// Characters that show nothing, or nothing distinct, in an alert: controls,
// spaces other than the plain one, joiners, direction marks, variation
// selectors, the byte order mark, tags.
bool IsInvisible(uint32_t c) {
  static const uint32_t kRanges[][2] = {
      {0x0000, 0x0020}, {0x007F, 0x00A0}, {0x00AD, 0x00AD},   {0x034F, 0x034F},   {0x061C, 0x061C}, {0x115F, 0x1160},
      {0x1680, 0x1680}, {0x17B4, 0x17B5}, {0x180B, 0x180F},   {0x2000, 0x200F},   {0x2028, 0x202F}, {0x205F, 0x206F},
      {0x2800, 0x2800}, {0x3000, 0x3000}, {0x3164, 0x3164},   {0xD800, 0xDFFF},   {0xFE00, 0xFE0F}, {0xFEFF, 0xFEFF},
      {0xFFA0, 0xFFA0}, {0xFFF0, 0xFFFB}, {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF},
  };
  for (const auto& range : kRanges) {
    if (c >= range[0] && c <= range[1]) return true;
  }
  return false;
}

// Decodes one UTF-8 sequence at text; 0 bytes when it is not a valid one.
size_t DecodeUtf8(const unsigned char* text, size_t left, uint32_t* code) {
  unsigned char c = text[0];
  size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
  if (n == 0 || n > left) return 0;
  uint32_t value = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
  for (size_t i = 1; i < n; i++) {
    if ((text[i] & 0xC0) != 0x80) return 0;
    value = (value << 6) | (text[i] & 0x3F);
  }
  static const uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < kLeast[n] || value > 0x10FFFF) return 0;  // overlong or beyond Unicode
  *code = value;
  return n;
}

size_t CountCharacters(const char* text, size_t length) {
  size_t count = 0;
  for (size_t i = 0; i < length; i++) {
    if (((unsigned char)text[i] & 0xC0) != 0x80) count++;
  }
  return count;
}

class Parser {
 public:
  explicit Parser(const char* text) : text_(text), length_(strlen(text)) { token_ = Lex(0); }

  ExpressionCheck Run() {
    Node root;
    if (ParseConditional(0, &root) && token_.kind != Kind::kEnd) Fail();
    ExpressionCheck result;
    result.accepted = !failed_;
    if (failed_) {
      result.position = failAt_.begin;
      result.tooDeep = tooDeep_;
      result.advice = advice_;
      if (failAt_.kind == Kind::kEnd) {
        result.offending = "end of expression";
      } else {
        result.offending = Describe(failAt_, &result.codePoint);
      }
    } else if (!root.changed) {
      result.compiled = text_;
    } else {
      result.compiled = Slice(0, root.begin) + root.text + Slice(root.end, length_);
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
    // Name a non-ASCII character whole rather than by its first byte.
    uint32_t code = 0;
    size_t n = DecodeUtf8(reinterpret_cast<const unsigned char*>(text_ + pos), length_ - pos, &code);
    return {Kind::kBad, pos, pos + (n > 0 ? n : 1)};
  }

  Token LexNumber(size_t pos) const {
    size_t end = pos;
    bool floating = false;
    bool malformed = false;
    if (text_[pos] == '0' && pos + 1 < length_ && (text_[pos + 1] == 'x' || text_[pos + 1] == 'X')) {
      end = pos + 2;
      while (end < length_ && IsHexDigit(text_[end])) end++;
      if (end == pos + 2) malformed = true;
      // "0x1e+5" is one preprocessing number to C, not 0x1e plus 5.
      if (end < length_ && (text_[end] == '+' || text_[end] == '-') &&
          (text_[end - 1] == 'e' || text_[end - 1] == 'E')) {
        malformed = true;
        end++;
      }
    } else {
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
      // An octal constant has no digit 8 or 9 ("08" does not compile).
      if (!floating && text_[pos] == '0') {
        for (size_t i = pos; i < end; i++) {
          if (text_[i] == '8' || text_[i] == '9') malformed = true;
        }
      }
    }
    // Whatever letters, digits or dots stick to a number make one bad word (2x, 0x1G, 1.5.2).
    if (end < length_ && (IsWordChar(text_[end]) || text_[end] == '.')) malformed = true;
    if (malformed) {
      while (end < length_ && (IsWordChar(text_[end]) || text_[end] == '.')) end++;
      return {Kind::kBad, pos, end};
    }
    return {Kind::kNumber, pos, end};
  }

  std::string Slice(size_t begin, size_t end) const { return std::string(text_ + begin, end - begin); }
  std::string Text(const Token& t) const { return Slice(t.begin, t.end); }
  std::string TextOf(const Node& n) const { return n.changed ? n.text : Slice(n.begin, n.end); }

  // The display of a refused token; sets *codePoint when it is described
  // rather than quoted.
  std::string Describe(const Token& t, bool* codePoint) const {
    unsigned char c = (unsigned char)text_[t.begin];
    if (t.kind != Kind::kBad || (c >= 0x20 && c < 0x7F)) return Text(t);
    *codePoint = true;
    uint32_t code = 0;
    char buffer[64];
    if (DecodeUtf8(reinterpret_cast<const unsigned char*>(text_ + t.begin), length_ - t.begin, &code) == 0) {
      snprintf(buffer, sizeof buffer, "the byte 0x%02X", c);
      return buffer;
    }
    snprintf(buffer, sizeof buffer, "the character U+%04X", unsigned(code));
    std::string text = buffer;
    if (!IsInvisible(code)) text += " \"" + Text(t) + "\"";
    return text;
  }

  bool Is(const char* punct) const { return token_.kind == Kind::kPunct && Text(token_) == punct; }
  bool IsWord(const Token& t, const char* word) const { return t.kind == Kind::kWord && Text(t) == word; }
  void Advance() { token_ = Lex(token_.end); }

  bool Fail() {
    if (!failed_) {
      failed_ = true;
      failAt_ = token_;
    }
    return false;
  }
  bool FailAt(const Token& at, std::string advice) {
    token_ = at;
    if (!failed_) advice_ = std::move(advice);
    return Fail();
  }
  bool Expect(const char* punct) {
    if (!Is(punct)) return Fail();
    Advance();
    return true;
  }

  // The node for text [begin, end) built from its parts unchanged, or with
  // their compiled forms spliced in where they changed.
  Node Splice(size_t begin, size_t end, std::initializer_list<const Node*> parts) const {
    Node node;
    node.begin = begin;
    node.end = end;
    for (const Node* part : parts) node.changed = node.changed || part->changed;
    if (!node.changed) return node;
    size_t at = begin;
    for (const Node* part : parts) {
      node.text += Slice(at, part->begin) + TextOf(*part);
      at = part->end;
    }
    node.text += Slice(at, end);
    return node;
  }

  // How an operand reads in advice: its own text, or a placeholder when it
  // is too long to quote in an alert.
  std::string Quoted(const Node& n, const char* placeholder) const {
    std::string text = Slice(n.begin, n.end);
    return text.size() <= 40 ? text : placeholder;
  }
  std::string AsWhole(const Node& n, const char* placeholder) const {
    std::string text = Quoted(n, placeholder);
    if (!IsFloating(n.type)) return text;
    return n.primary || text == placeholder ? "(int)" + text : "(int)(" + text + ")";
  }

  bool RefuseFloating(const Token& op, const Node& left, const Node& right) {
    std::string name = Text(op);
    std::string a = Quoted(left, "a"), b = Quoted(right, "b");
    std::string wa = AsWhole(left, "a"), wb = AsWhole(right, "b");
    std::string whole = wa + " " + name + " " + wb;
    std::string advice;
    if (name == "%") {
      advice = "needs whole numbers: write fmod(" + a + ", " + b + ") or " + whole;
    } else if (name == "^") {
      advice = "is the exclusive or of whole numbers, not a power: write pow(" + a + ", " + b + ") or " + whole;
    } else if (name == "<<") {
      advice = "needs whole numbers: write " + whole + " or " + a + " * exp2(" + b + ")";
    } else if (name == ">>") {
      advice = "needs whole numbers: write " + whole + " or " + a + " / exp2(" + b + ")";
    } else {
      advice = "needs whole numbers: write " + whole;
    }
    return FailAt(op, advice);
  }

  bool ParseConditional(int depth, Node* out) {
    if (depth > kMaxDepth) {
      tooDeep_ = true;
      return Fail();
    }
    Node condition;
    if (!ParseBinary(0, depth, &condition)) return false;
    if (!Is("?")) {
      *out = std::move(condition);
      return true;
    }
    Advance();
    Node then, otherwise;
    if (!ParseConditional(depth + 1, &then) || !Expect(":")) return false;
    if (!ParseConditional(depth + 1, &otherwise)) return false;
    *out = Splice(condition.begin, otherwise.end, {&condition, &then, &otherwise});
    out->type = Common(then.type, otherwise.type);
    return true;
  }

  // Binary operators from loosest to tightest binding, as C ranks them.
  bool ParseBinary(int level, int depth, Node* out) {
    static const char* const kLevels[][5] = {
        {"||"},       {"&&"},     {"|"},           {"^"}, {"&"}, {"==", "!="}, {"<", ">", "<=", ">="},
        {"<<", ">>"}, {"+", "-"}, {"*", "/", "%"},
    };
    constexpr int kCount = sizeof kLevels / sizeof kLevels[0];
    if (level == kCount) return ParseUnary(depth, out);
    Node left;
    if (!ParseBinary(level + 1, depth, &left)) return false;
    for (;;) {
      bool matched = false;
      for (const char* op : kLevels[level]) {
        if (op != nullptr && Is(op)) matched = true;
      }
      if (!matched) {
        *out = std::move(left);
        return true;
      }
      Token op = token_;
      Advance();
      Node right;
      if (!ParseBinary(level + 1, depth, &right)) return false;
      if (!Combine(op, &left, right)) return false;
    }
  }

  // left = left op right, typed, with the forms that cannot trap.
  bool Combine(const Token& op, Node* left, const Node& right) {
    std::string name = Text(op);
    bool wholeOnly = name == "%" || name == "^" || name == "&" || name == "|" || name == "<<" || name == ">>";
    if (wholeOnly && (IsFloating(left->type) || IsFloating(right.type))) return RefuseFloating(op, *left, right);
    CType common = Common(left->type, right.type);

    Node node;
    if ((name == "/" || name == "%") && !IsFloating(common)) {
      // Division by zero and the most negative value divided by -1 trap;
      // the helper gives 0 there and C's quotient or remainder elsewhere.
      static const char* const kHelpers[][2] = {{"kvo_div_int", "kvo_mod_int"},
                                                {"kvo_div_uint", "kvo_mod_uint"},
                                                {"kvo_div_long", "kvo_mod_long"},
                                                {"kvo_div_ulong", "kvo_mod_ulong"}};
      const char* helper = kHelpers[int(common)][name == "%" ? 1 : 0];
      node.begin = left->begin;
      node.end = right.end;
      node.changed = true;
      node.text = std::string(helper) + "(" + TextOf(*left) + ", " + TextOf(right) + ")";
      node.primary = true;
      node.type = common;
    } else if (name == "<<" || name == ">>") {
      // A count outside 0 .. width-1 is undefined; reduce it as the
      // processor does, to the width of the (promoted) left operand.
      int width = IsWide(left->type) ? 64 : 32;
      if (right.literal && right.value < uint64_t(width)) {
        node = Splice(left->begin, right.end, {left, &right});
      } else {
        node.begin = left->begin;
        node.end = right.end;
        node.changed = true;
        node.text =
            "(" + TextOf(*left) + " " + name + " ((" + TextOf(right) + ") & " + std::to_string(width - 1) + "))";
        node.primary = true;
      }
      node.type = left->type;
    } else {
      node = Splice(left->begin, right.end, {left, &right});
      bool truth = name == "==" || name == "!=" || name == "<" || name == ">" || name == "<=" || name == ">=" ||
                   name == "&&" || name == "||";
      node.type = truth ? CType::kInt : common;
    }
    *left = std::move(node);
    return true;
  }

  bool ParseUnary(int depth, Node* out) {
    if (depth > kMaxDepth) {
      tooDeep_ = true;
      return Fail();
    }
    if (Is("+") || Is("-") || Is("!") || Is("~")) {
      Token op = token_;
      Advance();
      Node operand;
      if (!ParseUnary(depth + 1, &operand)) return false;
      if (Text(op) == "~" && IsFloating(operand.type)) {
        return FailAt(op, "needs a whole number: write ~" + AsWhole(operand, "a"));
      }
      *out = Splice(op.begin, operand.end, {&operand});
      out->type = Text(op) == "!" ? CType::kInt : operand.type;
      return true;
    }
    if (Is("(")) {
      size_t open = token_.begin;
      Token type = Lex(token_.end);
      if (IsWord(type, "float") || IsWord(type, "double") || IsWord(type, "int")) {
        Token close = Lex(type.end);
        if (close.kind == Kind::kPunct && Text(close) == ")") {
          token_ = Lex(close.end);
          Node operand;
          if (!ParseUnary(depth + 1, &operand)) return false;
          *out = Splice(open, operand.end, {&operand});
          out->type = IsWord(type, "float") ? CType::kFloat : IsWord(type, "double") ? CType::kDouble : CType::kInt;
          return true;
        }
      }
      Advance();
      Node inner;
      if (!ParseConditional(depth + 1, &inner)) return false;
      size_t close = token_.end;
      if (!Expect(")")) return false;
      *out = Splice(open, close, {&inner});
      out->type = inner.type;
      out->primary = true;
      out->literal = inner.literal;
      out->value = inner.value;
      return true;
    }
    return ParsePrimary(depth, out);
  }

  // The type of an integer literal, or false when none holds it.
  bool IntegerLiteral(const Token& t, Node* out) const {
    std::string digits = Text(t);
    bool hex = digits.size() > 1 && (digits[1] == 'x' || digits[1] == 'X');
    bool octal = !hex && digits.size() > 1 && digits[0] == '0';
    unsigned base = hex ? 16 : octal ? 8 : 10;
    unsigned __int128 value = 0;
    for (size_t i = hex ? 2 : 0; i < digits.size(); i++) {
      char c = digits[i];
      unsigned digit = IsDigit(c) ? unsigned(c - '0') : unsigned((c | 0x20) - 'a' + 10);
      value = value * base + digit;
      if (value > ULONG_MAX) return false;
    }
    out->literal = true;
    out->value = uint64_t(value);
    // Decimal constants are signed in C (one beyond long becomes a 128-bit
    // type in gcc); octal and hexadecimal ones may be unsigned.
    if (value <= INT_MAX) {
      out->type = CType::kInt;
    } else if (base != 10 && value <= UINT_MAX) {
      out->type = CType::kUInt;
    } else if (value <= LONG_MAX) {
      out->type = CType::kLong;
    } else if (base != 10) {
      out->type = CType::kULong;
    } else {
      return false;
    }
    return true;
  }

  bool ParsePrimary(int depth, Node* out) {
    out->begin = token_.begin;
    out->end = token_.end;
    out->primary = true;
    if (token_.kind == Kind::kNumber) {
      std::string text = Text(token_);
      bool floating =
          text.find_first_of(".eE") != std::string::npos && !(text.size() > 1 && (text[1] == 'x' || text[1] == 'X'));
      if (floating) {
        char last = text.back();
        out->type = (last == 'f' || last == 'F') ? CType::kFloat : CType::kDouble;
      } else if (!IntegerLiteral(token_, out)) {
        return FailAt(token_, "is too large for a whole number: write " + text + ".0 for a floating-point one");
      }
      Advance();
      return true;
    }
    if (token_.kind != Kind::kWord) return Fail();
    std::string word = Text(token_);
    if (word == "x" || word == "y" || word == "M_PI" || word == "M_E") {
      out->type = (word == "x" || word == "y") ? CType::kFloat : CType::kDouble;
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
    Node args[3];
    for (int i = 0; i < function->arguments; i++) {
      if (i > 0 && !Is(",")) {
        // Too few arguments: the call is what is wrong, not the parenthesis.
        if (Is(")")) token_ = name;
        return Fail();
      }
      if (i > 0) Advance();
      if (!ParseConditional(depth + 1, &args[i])) return false;
    }
    if (Is(",")) {
      token_ = name;
      return Fail();
    }
    size_t close = token_.end;
    if (!Expect(")")) return false;

    if (word == "abs") {
      // |a| in the type of a: C's abs would truncate a float to int.
      const Node& a = args[0];
      static const char* const kForms[] = {"kvo_abs_int", nullptr, "kvo_abs_long", nullptr, "fabsf", "fabs"};
      const char* form = kForms[int(a.type)];
      out->changed = true;
      out->text = form != nullptr ? std::string(form) + "(" + TextOf(a) + ")" : "(" + TextOf(a) + ")";
      out->type = a.type;  // unsigned values are their own magnitude
    } else {
      *out = function->arguments == 1   ? Splice(name.begin, close, {&args[0]})
             : function->arguments == 2 ? Splice(name.begin, close, {&args[0], &args[1]})
                                        : Splice(name.begin, close, {&args[0], &args[1], &args[2]});
      out->type = ResultType(word);
    }
    out->begin = name.begin;
    out->end = close;
    out->primary = true;
    return true;
  }

  static CType ResultType(const std::string& name) {
    if (name == "ilogb" || name == "ilogbf") return CType::kInt;
    if (name == "lrint" || name == "lrintf" || name == "lround" || name == "lroundf") return CType::kLong;
    // The float form is the double form's name with an f ("erff", not "erf").
    if (name.size() > 1 && name.back() == 'f') {
      std::string base = name.substr(0, name.size() - 1);
      for (const MathFunction& f : kMathFunctions) {
        if (base == f.name) return CType::kFloat;
      }
    }
    return CType::kDouble;
  }

  const char* text_;
  size_t length_;
  Token token_;
  bool failed_ = false;
  bool tooDeep_ = false;
  std::string advice_;
  Token failAt_{Kind::kEnd, 0, 0};
};

}  // namespace

ExpressionCheck CheckExpression(const char* expression) {
  if (expression == nullptr) expression = "";
  size_t bytes = strlen(expression);
  if (bytes > kMaxExpressionLength) {
    size_t characters = CountCharacters(expression, bytes);
    if (characters > kMaxExpressionLength) {
      ExpressionCheck check;
      check.tooLong = true;
      check.length = characters;
      return check;
    }
  }
  // The parser descends about ten kilobytes of stack per level of nesting (twice that
  // under the address sanitizer), so the deepest expression it takes needs a few
  // megabytes: more than a plugin host's worker thread may have. It runs on a stack
  // of its own; only the pages it touches are ever used.
  struct job {
    const char* text;
    ExpressionCheck result;
  } work{expression, {}};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kParserStackBytes);
  pthread_t thread;
  const bool started = pthread_create(
                           &thread, &attributes,
                           [](void* arg) -> void* {
                             job* j = static_cast<job*>(arg);
                             j->result = Parser(j->text).Run();
                             return nullptr;
                           },
                           &work) == 0;
  pthread_attr_destroy(&attributes);
  if (!started) {
    // No thread to be had: refuse rather than risk the caller's stack.
    ExpressionCheck check;
    check.tooDeep = true;
    return check;
  }
  pthread_join(thread, nullptr);
  return work.result;
}

std::span<const MathFunction> MathFunctions() { return kMathFunctions; }

std::string RefusalText(const ExpressionCheck& check) {
  if (check.tooLong) {
    return "The expression cannot be compiled: \nit is " + std::to_string(check.length) +
           " characters long, and an expression may have at most " + std::to_string(kMaxExpressionLength) + ".";
  }
  std::string where = " at character " + std::to_string(check.position + 1);
  std::string text = "The expression cannot be compiled: \n";
  if (!check.advice.empty()) {
    bool number = !check.offending.empty() && (IsDigit(check.offending[0]) || check.offending[0] == '.');
    text += (number ? "\"" + check.offending + "\"" : "'" + check.offending + "'") + where + " " + check.advice + ".";
    return text;
  }
  text += check.codePoint ? check.offending : "\"" + check.offending + "\"";
  text += where;
  text += check.tooDeep ? " is nested too deeply." : " is not allowed there.";
  text +=
      "\nAn expression may use numbers, x, y, M_PI, M_E, the operators of C, "
      "casts to float, double or int, abs and math functions.";
  return text;
}
