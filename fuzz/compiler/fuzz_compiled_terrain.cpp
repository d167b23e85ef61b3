// Random accepted expressions through the whole compile path and the compiled
// terrain over a grid: no expression the checker accepts may crash the
// program when its terrain is drawn or played (division by zero, INT_MIN / -1,
// huge shift counts, conversions of huge floats). The input bytes choose an
// expression from the grammar, biased toward whole-number arithmetic; inputs
// the checker refuses must carry an alert text and are skipped.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "compiler/AddonCompiler.h"
#include "compiler/ExpressionChecker.h"

namespace {

// The last terrain built, kept loaded while it is drawn.
struct Built {
  std::string alert;
  addon_function function = nullptr;
};

// Turns bytes into an expression of the accepted grammar.
class Generator {
 public:
  Generator(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  std::string Expression(int depth) {
    if (depth > 6) return Leaf();
    switch (Next() % 10) {
      case 0:
      case 1:
        return Leaf();
      case 2:
        return "(int)(" + Expression(depth + 1) + ")";
      case 3: {
        static const char* const kUnary[] = {"-", "+", "!", "~(int)", "(float)", "(double)"};
        return std::string(kUnary[Next() % 6]) + "(" + Expression(depth + 1) + ")";
      }
      case 4:
        return "(" + Expression(depth + 1) + " ? " + Expression(depth + 1) + " : " + Expression(depth + 1) + ")";
      case 5: {
        const auto functions = MathFunctions();
        const MathFunction& f = functions[Next() % functions.size()];
        std::string call = std::string(f.name) + "(";
        for (int i = 0; i < f.arguments; i++) call += (i > 0 ? ", " : "") + Expression(depth + 1);
        return call + ")";
      }
      default: {
        static const char* const kBinary[] = {"/", "%", "<<", ">>", "*",  "+",  "-", "&",
                                              "|", "^", "<",  "==", "&&", "||", "/", "%"};
        const char* op = kBinary[Next() % 16];
        return "(" + Expression(depth + 1) + " " + op + " " + Expression(depth + 1) + ")";
      }
    }
  }

 private:
  std::string Leaf() {
    static const char* const kLeaves[] = {"x",
                                          "y",
                                          "(int)x",
                                          "(int)y",
                                          "0",
                                          "1",
                                          "-1",
                                          "2",
                                          "31",
                                          "32",
                                          "63",
                                          "64",
                                          "-2147483647-1",
                                          "2147483647",
                                          "0x80000000",
                                          "0xFFFFFFFF",
                                          "0x7fffffffffffffff",
                                          "0xFFFFFFFFFFFFFFFF",
                                          "9223372036854775807",
                                          "lrint(x*1e30)",
                                          "lrint(y)",
                                          "ilogb(x)",
                                          "(int)(x*1e10)",
                                          "1e30",
                                          "0.5",
                                          "M_PI",
                                          "M_E",
                                          "abs(x)",
                                          "abs((int)y)",
                                          "1.5f"};
    return kLeaves[Next() % (sizeof kLeaves / sizeof kLeaves[0])];
  }
  uint8_t Next() { return at_ < size_ ? data_[at_++] : 0; }

  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

std::string gScratch;
Built* gBuilt = nullptr;
AddonCompiler* gCompiler = nullptr;

void RemoveScratch() {
  delete gCompiler;  // removes its private folder
  gCompiler = nullptr;
  std::error_code error;
  if (!gScratch.empty()) std::filesystem::remove_all(gScratch, error);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string pattern = (std::filesystem::temp_directory_path() / "kvo-fuzz-terrain-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) abort();
  gScratch = pattern;
  std::filesystem::create_directory(gScratch + "/functions");
  std::filesystem::copy_file(std::string(KVO_SOURCE_DIR) + "/resources/functions/addon.c",
                             gScratch + "/functions/addon.c");
  gBuilt = new Built;
  gCompiler = new AddonCompiler;
  gCompiler->SetCacheDirectory(gScratch + "/cache");  // repeats are common; keeps them fast
  atexit(RemoveScratch);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string expression = Generator(data, size).Expression(0);
  ExpressionCheck check = CheckExpression(expression.c_str());
  if (!check.accepted) {
    if (RefusalText(check).empty()) abort();
    return 0;
  }
  AddonBuild build = gCompiler->BuildExpression(expression, gScratch);
  gBuilt->alert = build.alerts.empty() ? "" : build.alerts.back();
  gBuilt->function = build.function;
  // Nothing but this loop plays a terrain, so the one replaced can go at once.
  if (gCompiler->Adopt(build, nullptr) != B_OK) {
    // An accepted expression must build: anything else is a checker fault.
    fprintf(stderr, "accepted but not built: %s\n%s\n", expression.c_str(), gBuilt->alert.c_str());
    abort();
  }
  static const float kGrid[] = {-3e9f, -65536.0f, -2.5f, -1.0f, -0.5f, 0.0f, 0.25f, 1.0f,
                                2.0f,  31.0f,     33.0f, 64.0f, 1e9f,  3e9f, 1e30f};
  volatile float sink = 0;
  for (float x : kGrid) {
    for (float y : kGrid) sink = sink + gBuilt->function(x, y);
  }
  (void)sink;
  return 0;
}
