/*
 * Turns sample names into paths and back, picks the folder for a kind of document, and words the
 * reasons a load or save failed. Lookups try the user's folder before the program's, and fall back
 * to the program's when there is no user folder. DocumentProblem reads and checks the document
 * itself, returning an empty string when it is acceptable; SaveProblem and SampleProblem always
 * return a text, so they fit only after a failure.
 */
#include "ui/SheetFiles.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "markup/MXDocument.h"
#include "markup/MXFragment.h"
#include "presets/PresetDocuments.h"
#include "sys/Folders.h"

namespace fs = std::filesystem;

namespace sheet_files {
namespace {

std::string Leaf(const std::string& path) {
  const std::string leaf = fs::path(path).filename().string();
  // A path ending in a slash has no filename part; the whole path then stands in, so a message
  // still names something.
  return leaf.empty() ? path : leaf;
}

fs::path Canonical(const fs::path& p) {
  std::error_code ec;
  const fs::path c = fs::weakly_canonical(p, ec);
  return ec ? p.lexically_normal() : c;
}

}  // namespace

std::string FolderOfKind(const char* kind) {
  const std::string user = UserDirectory();
  return (user.empty() ? AppDirectory() : user) + "/" + kind;
}

// Takes a bare leaf and compares it exactly, case included; a path with a folder in front never
// matches.
bool IsCompilerFile(const std::string& leaf) { return leaf == "addon.c" || leaf == "recent.c" || leaf == "recent"; }

std::string FindSample(const std::string& name) {
  if (name.empty() || name[0] == '/') return name;
  std::error_code ec;
  const std::string user = UserDirectory();
  if (!user.empty()) {
    const fs::path mine = fs::path(user) / "samples" / name;
    // An error while looking counts as not found, so the program's path is returned, itself
    // unchecked.
    if (fs::exists(mine, ec)) return mine.string();
  }
  return (fs::path(AppDirectory()) / "samples" / name).string();
}

std::string SampleDocumentName(const std::string& path) {
  // Both sides are canonical, so different spellings of one folder compare equal. Only a direct
  // child is shortened: samples/a.wav gives a.wav, while samples/x/a.wav keeps its path.
  const fs::path parent = Canonical(fs::path(path)).parent_path();
  for (const std::string& base : {UserDirectory(), AppDirectory()})
    if (!base.empty() && parent == Canonical(fs::path(base) / "samples")) return Leaf(path);
  return path;
}

std::string DocumentProblem(const std::string& path, const char* kind) {
  const std::string leaf = Leaf(path);
  // The bounded reader: a folder, a pipe, a device or an oversize file is refused with
  // its reason, and never blocks.
  MXDocument document;
  std::string error;
  if (!document.ReadFile(path.c_str(), &error)) {
    // The reader's text names the whole path; only its reason is kept.
    std::string reason = error.rfind(path + ": ", 0) == 0 ? error.substr(path.size() + 2) : error;
    const std::string cannotRead = "cannot read: ", notRegular = "not a regular file (";
    if (reason.rfind(cannotRead, 0) == 0) {
      reason = reason.substr(cannotRead.size());
    } else if (reason.rfind(notRegular, 0) == 0 && reason.back() == ')') {
      // Cuts out the text between the parentheses: "not a regular file (a pipe)" yields "a pipe".
      const std::string what = reason.substr(notRegular.size(), reason.size() - notRegular.size() - 1);
      reason = what == "a folder" ? "it is a folder" : "it is " + what + ", not a regular file";
    }
    return leaf + ": could not be read (" + reason + ")";
  }
  const std::string article = std::string("not a ") + kind + " document";
  if (!document.root) return leaf + ": " + article + " (it is not markup)";
  const std::string root = document.root->Name().String();
  if (std::strcmp(kind, "sound") == 0) {
    if (root != "kvosound") return leaf + ": " + article + " (the root element is " + root + ")";
    if (!FindElement(document.root, "kvofunction") && !FindElement(document.root, "kvosamplefunction"))
      return leaf + ": " + article + " (it holds no function)";
    return std::string();
  }
  if (root != "kvofunction" && root != "kvosamplefunction")
    return leaf + ": " + article + " (the root element is " + root + ")";
  return std::string();
}

std::string SaveProblem(const std::string& path, int error) {
  // With error 0, strerror would describe success, so a general reason is used.
  const std::string reason = error ? std::strerror(error) : "it could not be written";
  return Leaf(path) + ": could not be saved in " + fs::path(path).parent_path().string() + " (" + reason + ")";
}

std::string SampleProblem(const std::string& path) {
  const std::string leaf = Leaf(path);
  std::error_code ec;
  if (!fs::exists(path, ec)) return leaf + ": could not be loaded as a sample (" + std::strerror(ENOENT) + ")";
  if (fs::is_directory(path, ec)) return leaf + ": could not be loaded as a sample (it is a folder)";
  if (::access(path.c_str(), R_OK) != 0) {
    // Kept at once, since building the message could change errno.
    const int error = errno;
    return leaf + ": could not be loaded as a sample (" + std::strerror(error) + ")";
  }
  // Reached by elimination: the file exists, is no folder and is readable. Nothing is decoded
  // here.
  return leaf + ": could not be loaded as a sample (not an audio file that can be decoded)";
}

}  // namespace sheet_files
