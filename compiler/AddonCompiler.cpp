#include "AddonCompiler.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

#include "ChildProcess.h"
#include "ExpressionChecker.h"
#include "Reclaimer.h"

namespace {

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  int length = vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text(length > 0 ? size_t(length) : 0, '\0');
  if (length > 0) vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  return text;
}

status_t RunChild(const std::vector<std::string>& args) { return run_program(args); }

typedef const char* (*expression_text_function)();

}  // namespace

AddonCompiler::AddonCompiler(AddonCompilerHost* host, CommandRunner runner)
    : host_(host), runner_(runner ? std::move(runner) : CommandRunner(RunChild)) {}

AddonCompiler::~AddonCompiler() {
  // The mapping outlives its file, so the image stays usable after this.
  if (!currentCopy_.empty()) unlink(currentCopy_.c_str());
  if (!privateDir_.empty()) rmdir(privateDir_.c_str());
}

std::string AddonCompiler::FunctionsPath(const char* leaf) const {
  std::string path = host_->AppDirectory();
  if (path.empty() || path.back() != '/') path += '/';
  return path + "functions/" + leaf;
}

status_t AddonCompiler::Refuse(const std::string& text) {
  host_->ErrorAlert(text.c_str());
  host_->SetExpressionEnabled(true);
  return B_ERROR;
}

status_t AddonCompiler::Compile(const char* expression) {
  if (expression == nullptr) expression = "";
  host_->SetExpressionEnabled(false);

  // A document can carry any text; only a plain arithmetic expression may
  // reach the C compiler.
  ExpressionCheck check = CheckExpression(expression);
  if (!check.accepted) {
    Refuse(RefusalText(check));
    return B_BAD_VALUE;
  }

  std::string sourcePath = FunctionsPath("recent.c");
  status_t status = MakeSourceFile(expression, sourcePath.c_str());
  if (status != B_OK) {
    Refuse(Format("Could not create source file \n%s", sourcePath.c_str()));
    return status;
  }
  return IncludeFunction(sourcePath.c_str());
}

status_t AddonCompiler::MakeSourceFile(const char* expression, const char* sourcePath) {
  if (expression == nullptr) expression = "";
  std::string templatePath = FunctionsPath("addon.c");
  FILE* templateFile = fopen(templatePath.c_str(), "r");
  if (templateFile == nullptr) {
    host_->ErrorAlert(Format("The template file \n%s \nis missing.", templatePath.c_str()).c_str());
    return B_ENTRY_NOT_FOUND;
  }
  FILE* output = fopen(sourcePath, "w");
  if (output == nullptr) {
    host_->ErrorAlert(Format("The temporary file %s could not be opened.", sourcePath).c_str());
    fclose(templateFile);
    return B_FILE_ERROR;
  }

  fprintf(output, "#define EXPRESSION\t  %s\n", expression);
  fprintf(output, "#define EXPRESSION_STR \"%s\"\n\n", expression);
  char buffer[1024];
  while (fgets(buffer, sizeof buffer, templateFile) != nullptr) fputs(buffer, output);

  // A full disk must not pass for a written source: gcc would build a
  // truncated file or an old one.
  bool failed = ferror(templateFile) != 0 || ferror(output) != 0;
  failed = fclose(output) != 0 || failed;
  fclose(templateFile);
  return failed ? B_IO_ERROR : B_OK;
}

status_t AddonCompiler::IncludeFunction(const char* sourcePath) {
  host_->SetExpressionEnabled(false);
  std::string addonPath = FunctionsPath("recent");
  std::string expectedSource = addonPath + ".c";

  if (expectedSource != sourcePath &&
      runner_({"cp", sourcePath, expectedSource}) != B_OK) {
    return Refuse(Format("There was an error while trying to copy\n%s \nto \n%s.c", sourcePath,
                         addonPath.c_str()));
  }

  // -shared -fPIC make a loadable object without start-up code; no
  // -ffast-math, which would change the values of the expression.
  if (runner_({"gcc", "-O3", "-shared", "-fPIC", "-o", addonPath, expectedSource}) != B_OK) {
    return Refuse(Format("There was an error while trying to compile \n%s \nto \n%s \nwith gcc",
                         sourcePath, addonPath.c_str()));
  }

  std::string copyPath;
  image_id image = LoadPrivateCopy(addonPath, &copyPath);
  if (image <= 0) {
    return Refuse(Format("The addon \n%s \ncould not be loaded", addonPath.c_str()));
  }

  void* function = nullptr;
  if (get_image_symbol(image, "r2rfun", B_SYMBOL_TYPE_TEXT, &function) != B_OK) {
    DropImage(image, copyPath);
    return Refuse(Format("The function r2rfun could not be found in addon \n%s", addonPath.c_str()));
  }
  void* textFunction = nullptr;
  if (get_image_symbol(image, "r2rfunstr", B_SYMBOL_TYPE_TEXT, &textFunction) != B_OK) {
    DropImage(image, copyPath);
    return Refuse(
        Format("The function r2rfunstr could not be found in addon \n%s", addonPath.c_str()));
  }

  const char* text = reinterpret_cast<expression_text_function>(textFunction)();
  host_->SetExpressionText(text != nullptr ? text : "");

  terrain_function terrain = reinterpret_cast<terrain_function>(function);
  host_->SetViewFunction(terrain);
  host_->SetProducerFunction(terrain);
  host_->SetConsumerFunction(terrain);

  if (currentImage_ > 0) {
    // The renderer may be inside a buffer that started with the old
    // function; its code must stay mapped until that buffer is done.
    kvo::WaitForReaders();
    DropImage(currentImage_, currentCopy_);
  }
  currentImage_ = image;
  currentCopy_ = copyPath;

  host_->SetExpressionEnabled(true);
  return B_OK;
}

// The loader returns the image already mapped for a path even when the file
// was rebuilt, and rewriting a mapped library crashes whoever runs it: so
// every build is loaded from a copy with a name of its own, in a folder only
// this user can write.
image_id AddonCompiler::LoadPrivateCopy(const std::string& addonPath, std::string* copyPath) {
  namespace fs = std::filesystem;
  std::error_code error;
  if (privateDir_.empty()) {
    fs::path base = fs::temp_directory_path(error);
    if (error) base = "/tmp";
    std::string pattern = (base / "kvo-addons-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return B_ERROR;
    privateDir_ = pattern;
  }
  *copyPath = privateDir_ + "/recent-" + std::to_string(getpid()) + "-" + std::to_string(++copies_);
  if (!fs::copy_file(addonPath, *copyPath, fs::copy_options::overwrite_existing, error)) {
    unlink(copyPath->c_str());
    return B_ERROR;
  }
  image_id image = load_add_on(copyPath->c_str());
  if (image <= 0) unlink(copyPath->c_str());
  return image;
}

void AddonCompiler::DropImage(image_id image, const std::string& copyPath) {
  unload_add_on(image);
  unlink(copyPath.c_str());
}
