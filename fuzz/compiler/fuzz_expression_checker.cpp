// The expression checker stands between a shared document and the C compiler: it must
// never crash on any text, and what it accepts must never carry anything that could
// leave the expression (a statement end, a block, a string, a preprocessor line).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "compiler/ExpressionChecker.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.c_str();  // the checker takes a zero-terminated text
  ExpressionCheck check = CheckExpression(text.c_str());
  if (check.accepted) {
    for (char c : text)
      if (std::strchr(";{}\"'\\#\n\r`$@", c)) std::abort();
    if (text.find("__") != std::string::npos || text.find("//") != std::string::npos ||
        text.find("/*") != std::string::npos)
      std::abort();
  } else {
    if (check.position > text.size()) std::abort();
    (void)RefusalText(check);
  }
  return 0;
}
