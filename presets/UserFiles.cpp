#include "presets/UserFiles.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

#include "markup/MXDocument.h"
#include "markup/MXFragment.h"
#include "presets/PresetDocuments.h"
#include "sys/Folders.h"

namespace fs = std::filesystem;

const char* const kUserFolderKinds[4] = {"sounds", "functions", "samples", "images"};

namespace {

constexpr const char* kSeededList = ".seeded";

// A path that ends in a slash has an empty filename; the whole path then stands in, so an alert
// still names something.
std::string Leaf(const std::string& path) {
  const std::string leaf = fs::path(path).filename().string();
  return leaf.empty() ? path : leaf;
}

// The files of the program's folders that are offered to the user: the documents of
// sounds/ and functions/ and the audio files of samples/ (not the scripts that made
// them, nor the compiler's files, nor hidden ones).
bool IsShippedFile(const std::string& kind, const fs::directory_entry& entry) {
  std::error_code ec;
  if (!entry.is_regular_file(ec)) return false;
  const std::string leaf = entry.path().filename().string();
  if (leaf.empty() || leaf[0] == '.' || IsCompilerFile(leaf)) return false;
  std::string ext = entry.path().extension().string();
  // Lower case makes "A.WAV" match ".wav". The unsigned char parameter matters because
  // std::tolower is undefined for negative values other than EOF.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  if (kind == "sounds" || kind == "functions") return ext == ".xml";
  if (kind == "samples")
    for (const char* audio : {".wav", ".aif", ".aiff", ".aifc", ".flac", ".ogg", ".au", ".snd", ".caf"})
      if (ext == audio) return true;
  return false;
}

// The same folder, links followed where it exists, for comparing parents.
fs::path Canonical(const fs::path& p) {
  std::error_code ec;
  // The weak form also accepts a path whose last parts do not exist, so a samples folder that has
  // not been made can still be compared.
  fs::path c = fs::weakly_canonical(p, ec);
  return ec ? p.lexically_normal() : c;
}

}  // namespace

std::string ProgramFolder() { return AppDirectory(); }

std::string UserFolder() { return UserDirectory(); }

std::string UserFolder(const char* kind) {
  const std::string folder = UserFolder();
  // An empty base stays empty; adding the kind would turn it into "/sounds" at the root of the
  // file system.
  return folder.empty() ? folder : folder + "/" + kind;
}

bool IsCompilerFile(const std::string& leaf) { return leaf == "addon.c" || leaf == "recent.c" || leaf == "recent"; }

int SeedUserFolder(const std::string& programFolder, const std::string& userFolder, std::string* error) {
  if (userFolder.empty()) {
    *error = "no folder for the user's files (neither XDG_DATA_HOME nor HOME is set)";
    return -1;
  }
  std::error_code ec;
  for (const char* kind : kUserFolderKinds) {
    // A folder that already exists is not an error here, so this can run at each start.
    fs::create_directories(fs::path(userFolder) / kind, ec);
    if (ec) {
      *error = userFolder + "/" + kind + ": could not be made (" + ec.message() + ")";
      return -1;
    }
  }
  const fs::path listPath = fs::path(userFolder) / kSeededList;
  // Names are kept with their kind, such as "sounds/glass.xml", so equal leaf names in two folders
  // count separately.
  std::set<std::string> offered;
  {
    std::ifstream in(listPath);
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) offered.insert(line);
  }
  std::vector<std::string> newlyOffered;
  int copied = 0;
  for (const char* kind : {"sounds", "functions", "samples"}) {
    const fs::path from = fs::path(programFolder) / kind;
    std::vector<fs::directory_entry> entries;
    // A program folder that is missing or cannot be opened sets ec and gives no entries, so that
    // kind is passed over without failing the whole run.
    for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(*it);
    // Directory iteration has no defined order; sorting makes the copying and the lines added to
    // the list repeatable.
    std::sort(entries.begin(), entries.end());
    for (const fs::directory_entry& entry : entries) {
      if (!IsShippedFile(kind, entry)) continue;
      const std::string name = std::string(kind) + "/" + entry.path().filename().string();
      if (offered.count(name)) continue;
      // Noted even when the user already has a file of that name, so deleting that file later does
      // not bring in the shipped one.
      newlyOffered.push_back(name);
      // skip_existing: the user's file of that name stays as it is, whatever it holds.
      std::error_code copyError;
      if (fs::copy_file(entry.path(), fs::path(userFolder) / name, fs::copy_options::skip_existing, copyError))
        ++copied;
    }
  }
  if (!newlyOffered.empty()) {
    // Appending keeps the names from earlier runs, which is what stops a deleted file from coming
    // back.
    std::ofstream out(listPath, std::ios::app);
    for (const std::string& name : newlyOffered) out << name << '\n';
  }
  return copied;
}

std::string FindSample(const std::string& name, const std::string& programFolder, const std::string& userFolder) {
  if (name.empty() || name[0] == '/') return name;
  std::error_code ec;
  if (!userFolder.empty()) {
    const fs::path mine = fs::path(userFolder) / "samples" / name;
    if (fs::exists(mine, ec)) return mine.string();
  }
  // The fallback is returned without checking that it exists, so the caller finds out about a
  // missing sample when it loads the path.
  return (fs::path(programFolder) / "samples" / name).string();
}

std::string SampleDocumentName(const std::string& path, const std::string& programFolder,
                               const std::string& userFolder) {
  // Both sides of the comparison have links resolved, so a samples folder reached through a link
  // is still recognised. The leaf returned is that of the path as given, not of a link's target.
  const fs::path parent = Canonical(fs::path(path)).parent_path();
  for (const std::string& base : {userFolder, programFolder})
    if (!base.empty() && parent == Canonical(fs::path(base) / "samples")) return Leaf(path);
  return path;
}

namespace {
// The bounded reader's reason as an alert says it: "it is a FIFO, not a regular file".
std::string ReaderReason(std::string reason) {
  const std::string cannotRead = "cannot read: ", notRegular = "not a regular file (";
  if (reason.rfind(cannotRead, 0) == 0) {
    reason = reason.substr(cannotRead.size());
  } else if (reason.rfind(notRegular, 0) == 0 && reason.back() == ')') {
    const std::string what = reason.substr(notRegular.size(), reason.size() - notRegular.size() - 1);
    reason = what == "a folder" ? "it is a folder" : "it is " + what + ", not a regular file";
  }
  return reason;
}
}  // namespace

std::string DocumentProblem(const std::string& path, const char* kind) {
  const std::string leaf = Leaf(path);
  // The bounded reader: a folder, a pipe, a device or an oversize file is refused
  // with its reason, and never blocks.
  MXDocument document;
  std::string error;
  if (!document.ReadFile(path.c_str(), &error)) {
    // The reader's text names the whole path; keep its reason only.
    std::string reason = error.rfind(path + ": ", 0) == 0 ? error.substr(path.size() + 2) : error;
    // A file that was read but is cut short says so itself; it was not unreadable.
    if (reason.rfind("the file is cut short", 0) == 0) return leaf + ": " + reason;
    return leaf + ": could not be read (" + ReaderReason(reason) + ")";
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
  const fs::path p(path);
  std::string reason = error ? std::strerror(error) : "it could not be written";
  return Leaf(path) + ": could not be saved in " + p.parent_path().string() + " (" + reason + ")";
}

std::string SampleProblem(const std::string& path, const std::string& decodeError) {
  // The alert the user knows first, then the file and why.
  const std::string head = "Could not load sample: " + Leaf(path) + " (";
  std::error_code ec;
  if (!fs::exists(path, ec)) return head + std::strerror(ENOENT) + ")";
  if (fs::is_directory(path, ec)) return head + "it is a folder)";
  if (::access(path.c_str(), R_OK) != 0) {
    const int error = errno;
    return head + std::strerror(error) + ")";
  }
  // A decoder's own reason ("Could not load sample: it is longer than ...") says more
  // than a guess.
  const std::string plain = "Could not load sample";
  if (decodeError.rfind(plain + ": ", 0) == 0) {
    std::string reason = decodeError.substr(plain.size() + 2);
    if (!reason.empty() && reason.back() == '.') reason.pop_back();
    // The file is named already: a reason that begins with its path keeps the rest.
    const size_t colon = reason.find(": ");
    if (!reason.empty() && reason[0] == '/' && colon != std::string::npos) reason = reason.substr(colon + 2);
    return head + ReaderReason(reason) + ")";
  }
  return head + "not an audio file that can be decoded)";
}
