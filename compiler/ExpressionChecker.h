// Accepts exactly the C arithmetic expressions in x and y that a terrain may be
// built from, so that text from a shared document can never smuggle other C
// code (statements, declarations, preprocessor lines, string literals) into the
// generated add-on.
//
// Accepted: decimal integer and floating literals (with exponents and an f/F
// suffix), x, y, M_PI, M_E; the unary operators + - ! ~, the binary operators
// * / % + - << >> < > <= >= == != & ^ | && ||, the conditional ?:, parentheses,
// casts to float, double and int, and calls to the math functions of
// MathFunctions() with their argument counts. Only space and tab separate
// tokens. Type errors (a float operand of %) are left for the compiler.
//
// Any thread; pure function of its input.
#pragma once

#include <cstddef>
#include <span>
#include <string>

struct MathFunction {
  const char* name;
  int arguments;
};

struct ExpressionCheck {
  bool accepted = false;
  size_t position = 0;     // byte offset of the offending character or word
  std::string offending;   // that character or word, or "end of expression"
  bool tooDeep = false;    // refused for nesting, not for what it contains
};

ExpressionCheck CheckExpression(const char* expression);

// The functions an expression may call.
std::span<const MathFunction> MathFunctions();

// The alert text for a refused expression.
std::string RefusalText(const ExpressionCheck& check);
