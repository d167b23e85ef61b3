// Accepts exactly the C arithmetic expressions in x and y that a terrain may be
// built from, so that text from a shared document can never smuggle other C
// code (statements, declarations, preprocessor lines, string literals) into the
// generated add-on, and works out the C type of every subexpression so that
// the compiled terrain can never trap.
//
// Accepted: decimal, octal and hexadecimal integer literals, decimal floating
// literals (with exponents and an f/F suffix), x, y, M_PI, M_E; the unary
// operators + - ! ~, the binary operators * / % + - << >> < > <= >= == != & ^
// | && ||, the conditional ?:, parentheses, casts to float, double and int,
// abs, and calls to the math functions of MathFunctions() with their argument
// counts. Only space and tab separate tokens; at most kMaxExpressionLength
// characters.
//
// Refused although C's grammar allows them: the operators that C defines for
// whole numbers only (% ^ & | << >> ~) with a floating operand, named with
// what to write instead, and whole-number literals that fit no 64-bit type.
//
// The compiled form differs from the text only where whole numbers meet an
// operation that could trap or is undefined for some values: / and % go
// through helpers of the template that give 0 for a zero divisor and for the
// most negative value divided by -1, shift counts are reduced to the width of
// the shifted operand, and abs picks the form for its operand's type. Floating
// arithmetic is passed through byte for byte, so it compiles to exactly the
// code it always did.
//
// Any thread; pure function of its input.
#pragma once

#include <cstddef>
#include <span>
#include <string>

// Longest expression accepted, in characters. Far beyond any formula a person
// types; a shared document cannot make gcc spend minutes and gigabytes.
constexpr size_t kMaxExpressionLength = 4096;

struct MathFunction {
  const char* name;
  int arguments;
};

struct ExpressionCheck {
  bool accepted = false;
  size_t position = 0;     // byte offset of the offending character or word
  std::string offending;   // that character or word, "end of expression", or
                           // a character's code point ("U+200B") when
                           // codePoint is set
  bool codePoint = false;  // offending names an invisible or unusual character
  bool tooDeep = false;    // refused for nesting, not for what it contains
  bool tooLong = false;    // refused for its length (length holds it)
  size_t length = 0;       // characters in the expression, when tooLong
  std::string advice;      // why an operator or number was refused, and what to write instead
  std::string compiled;    // when accepted: the expression as it goes into the add-on
};

ExpressionCheck CheckExpression(const char* expression);

// The functions an expression may call.
std::span<const MathFunction> MathFunctions();

// The alert text for a refused expression.
std::string RefusalText(const ExpressionCheck& check);
