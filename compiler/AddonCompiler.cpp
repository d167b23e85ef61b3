#include "compiler/AddonCompiler.h"

#include <dirent.h>
#include <signal.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <cstdint>
#include <mutex>

#include "sys/AtomicFile.h"
#include "sys/ChildProcess.h"
#include "compiler/ExpressionChecker.h"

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

typedef const char* (*expression_text_function)();

// The options every add-on is built with. -shared -fPIC make a loadable
// object without start-up code; no -ffast-math or other value-changing
// option, so the expression computes what C says it computes. The add-on is
// built on the machine that runs it, so -march=native lets gcc vectorise the
// block entry point for this CPU; -ffp-contract=off keeps gcc from fusing a
// multiply and an add where the CPU has FMA, so both entry points round every
// operation as C says.
const char* const kCompilerOptions[] = {"-O3", "-march=native", "-ffp-contract=off", "-shared", "-fPIC"};

// The CPU an add-on built with -march=native is for (vendor, family, model and
// feature flags of the first processor): a cache shared by several machines
// never hands one an add-on built for another.
std::string CpuIdentity() {
  static const std::string identity = [] {
    std::string text, result;
    if (FILE* f = fopen("/proc/cpuinfo", "re")) {
      char line[8192];
      while (fgets(line, sizeof line, f) != nullptr && line[0] != '\n') {
        for (const char* key : {"vendor_id", "cpu family", "model", "model name", "flags"})
          if (strncmp(line, key, strlen(key)) == 0 && (line[strlen(key)] == ' ' || line[strlen(key)] == '\t'))
            result += line;
      }
      fclose(f);
    }
    return result;
  }();
  return identity;
}

// Largest source or add-on copied around; a terrain add-on is a few KB.
constexpr off_t kMaxFileSize = off_t(64) << 20;
// Add-ons the cache keeps; the least recently used go first.
constexpr size_t kCacheEntries = 256;

// ---- SHA-256, for the cache key ----

class Sha256 {
 public:
  void Add(const std::string& text) {
    for (unsigned char c : text) {
      block_[fill_++] = c;
      if (fill_ == 64) Compress();
    }
    bits_ += uint64_t(text.size()) * 8;
  }

  std::string Hex() {
    uint64_t bits = bits_;
    block_[fill_++] = 0x80;
    if (fill_ > 56) {
      while (fill_ < 64) block_[fill_++] = 0;
      Compress();
    }
    while (fill_ < 56) block_[fill_++] = 0;
    for (int i = 7; i >= 0; i--) block_[fill_++] = uint8_t(bits >> (8 * i));
    Compress();
    std::string hex;
    for (uint32_t h : state_) hex += Format("%08x", unsigned(h));
    return hex;
  }

 private:
  static uint32_t Rotate(uint32_t v, int n) { return (v >> n) | (v << (32 - n)); }

  void Compress() {
    static const uint32_t k[64] = {
        0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
        0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
        0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
        0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
        0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
        0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
        0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
        0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};
    uint32_t w[64];
    for (int i = 0; i < 16; i++) {
      w[i] = uint32_t(block_[4 * i]) << 24 | uint32_t(block_[4 * i + 1]) << 16 | uint32_t(block_[4 * i + 2]) << 8 |
             uint32_t(block_[4 * i + 3]);
    }
    for (int i = 16; i < 64; i++) {
      uint32_t s0 = Rotate(w[i - 15], 7) ^ Rotate(w[i - 15], 18) ^ (w[i - 15] >> 3);
      uint32_t s1 = Rotate(w[i - 2], 17) ^ Rotate(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
    uint32_t e = state_[4], f = state_[5], g = state_[6], h = state_[7];
    for (int i = 0; i < 64; i++) {
      uint32_t t1 = h + (Rotate(e, 6) ^ Rotate(e, 11) ^ Rotate(e, 25)) + ((e & f) ^ (~e & g)) + k[i] + w[i];
      uint32_t t2 = (Rotate(a, 2) ^ Rotate(a, 13) ^ Rotate(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
      h = g;
      g = f;
      f = e;
      e = d + t1;
      d = c;
      c = b;
      b = a;
      a = t1 + t2;
    }
    uint32_t add[8] = {a, b, c, d, e, f, g, h};
    for (int i = 0; i < 8; i++) state_[i] += add[i];
    fill_ = 0;
  }

  uint32_t state_[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  uint8_t block_[64] = {};
  size_t fill_ = 0;
  uint64_t bits_ = 0;
};

// ---- files ----

bool WriteAllTo(int fd, const std::string& text) {
  const char* data = text.data();
  size_t left = text.size();
  while (left > 0) {
    ssize_t n = write(fd, data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    left -= size_t(n);
  }
  return true;
}

// Writes text to a file that open(path, flags) makes; checks every error,
// the close included, and removes a half-written file it created.
status_t WriteFileTo(const std::string& path, const std::string& text, int flags, mode_t mode) {
  int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | flags, mode);
  if (fd < 0) return B_FILE_ERROR;
  bool written = WriteAllTo(fd, text);
  written = close(fd) == 0 && written;
  if (!written) {
    if (flags & O_EXCL) unlink(path.c_str());
    return B_IO_ERROR;
  }
  return B_OK;
}

// The whole of an open regular file, up to kMaxFileSize.
bool ReadOpenFile(int fd, std::string* text) {
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxFileSize) return false;
  text->clear();
  char buffer[16384];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    text->append(buffer, size_t(n));
    if (off_t(text->size()) > kMaxFileSize) return false;
  }
}

bool ReadFile(const std::string& path, std::string* text, int flags = 0) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | flags);
  if (fd < 0) return false;
  bool ok = ReadOpenFile(fd, text);
  close(fd);
  return ok;
}

// Puts text at directory/leaf in one step: a new file of a fresh name in the
// same folder (".LEAF.XXXXXX", locked while it is written, so a sweep knows a
// killed writer's from a live one's), renamed over leaf. rename replaces a link
// planted at leaf instead of writing through it. durable: the data reaches the
// disk before the rename and the rename before the return, so a power cut leaves
// the old file or the new one, never a short one. False when the folder takes no
// files (a read-only install), which callers accept quietly.
bool ReplaceAtomically(const std::string& directory, const std::string& leaf, const std::string& text, mode_t mode,
                       bool durable = false) {
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 10 && fd < 0; ++attempt) {
    temporary = directory + "/." + leaf + ".XXXXXX";
    fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return false;
    if (!HoldNewFile(fd, temporary)) {
      close(fd);
      fd = -1;
    }
  }
  if (fd < 0) return false;
  bool written = WriteAllTo(fd, text) && fchmod(fd, mode) == 0 && (!durable || fsync(fd) == 0);
  if (!written || rename(temporary.c_str(), (directory + "/" + leaf).c_str()) != 0) {
    unlink(temporary.c_str());
    close(fd);
    return false;
  }
  close(fd);  // after the rename: the lock covers the temporary's whole life
  if (durable) {
    const int folder = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
      fsync(folder);
      close(folder);
    }
  }
  return true;
}

// ReplaceAtomically, unless directory/leaf is already a regular file (not a link)
// of that mode holding exactly text: a render that installs an expression it has
// installed before leaves the user's copies as they are.
bool ReplaceIfChanged(const std::string& directory, const std::string& leaf, const std::string& text, mode_t mode) {
  const int fd = open((directory + "/" + leaf).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd >= 0) {
    struct stat st;
    std::string current;
    const bool same = fstat(fd, &st) == 0 && (st.st_mode & 07777) == mode && off_t(text.size()) == st.st_size &&
                      ReadOpenFile(fd, &current) && current == text;
    close(fd);
    if (same) return true;
  }
  return ReplaceAtomically(directory, leaf, text, mode);
}

// A temporary ReplaceAtomically makes in the cache: ".LEAF.XXXXXX".
bool CacheTemporaryName(const char* name) {
  const size_t length = strlen(name);
  return name[0] == '.' && length > 8 && name[length - 7] == '.' &&
         (strstr(name, ".so.") != nullptr || strncmp(name, ".compiler-identity.", 19) == 0);
}

// Opens a cache file for reading without ever waiting (a FIFO planted there has no
// writer) and without following a link; -1 for anything but a regular file, whose
// name is then removed so that a good one can take its place.
int OpenCacheFile(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  struct stat st;
  if (fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) return fd;
  const int why = fd >= 0 ? 0 : errno;
  if (fd >= 0) close(fd);
  if (why == ENOENT) return -1;
  std::error_code ec;
  std::filesystem::remove_all(path, ec);  // a link, a FIFO, a folder: never its target's contents
  return -1;
}

// ---- the compiler's identity ----

// gcc's path, file identity and version: a rebuilt or upgraded gcc gets new
// cache keys. The version is asked once per process and gcc binary, and remembered in
// the cache folder (when one is given) beside the add-ons, so that a process whose
// add-on is cached runs no child at all.
std::string CompilerIdentity(const std::string& cacheDir) {
  static std::mutex lock;
  static std::string knownFile, knownIdentity;
  std::string path = find_program("gcc");
  struct stat st;
  if (path.empty() || stat(path.c_str(), &st) != 0) return {};
  std::string file = Format("%s %lld %lld.%09ld %llu", path.c_str(), (long long)st.st_size,
                            (long long)st.st_mtim.tv_sec, st.st_mtim.tv_nsec, (unsigned long long)st.st_ino);
  std::lock_guard<std::mutex> guard(lock);
  if (file == knownFile) return knownIdentity;
  const std::string memo = cacheDir.empty() ? std::string() : cacheDir + "/compiler-identity";
  if (!memo.empty()) {
    // Only a regular file of ours that no one else can write, and only for this very
    // gcc binary (its first line).
    int fd = OpenCacheFile(memo);
    if (fd >= 0) {
      struct stat mst;
      std::string text;
      const bool trusted = fstat(fd, &mst) == 0 && S_ISREG(mst.st_mode) && mst.st_uid == geteuid() &&
                           (mst.st_mode & 07777) == 0600 && ReadOpenFile(fd, &text);
      close(fd);
      if (trusted && text.size() > file.size() && text.compare(0, file.size(), file) == 0 &&
          text[file.size()] == '\n') {
        knownFile = file;
        knownIdentity = text;
        return knownIdentity;
      }
    }
  }
  ChildReport version;
  ChildLimits limits;
  limits.seconds = AddonCompiler::kCompileSeconds;
  if (run_limited_program({path, "--version"}, limits, &version, true) != B_OK) return {};
  knownFile = file;
  knownIdentity = file + "\n" + version.output;
  if (!memo.empty()) ReplaceAtomically(cacheDir, "compiler-identity", knownIdentity, 0600, true);
  return knownIdentity;
}

std::string DefaultCacheDirectory() {
  const char* cache = getenv("XDG_CACHE_HOME");
  if (cache != nullptr && cache[0] == '/') return std::string(cache) + "/kvo";
  const char* home = getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::string(home) + "/.cache/kvo";
  return {};
}

// Where the private build folders go: a per-user runtime folder first.
std::string PrivateBase() {
  for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
    const char* value = getenv(name);
    struct stat st;
    if (value != nullptr && value[0] == '/' && stat(value, &st) == 0 && S_ISDIR(st.st_mode) &&
        access(value, W_OK | X_OK) == 0)
      return value;
  }
  return "/tmp";
}

bool OwnedPrivateDirectory(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

}  // namespace

AddonCompiler::AddonCompiler(CommandRunner runner) : runner_(std::move(runner)), cacheDir_(DefaultCacheDirectory()) {}

AddonCompiler::~AddonCompiler() {
  // The mapping outlives its file, so the image stays usable after this.
  if (!currentCopy_.empty()) unlink(currentCopy_.c_str());
  if (!privateDir_.empty()) rmdir(privateDir_.c_str());
  if (privateLock_ >= 0) close(privateLock_);
}

status_t AddonCompiler::RunCompiler(const std::vector<std::string>& args) {
  if (runner_) return runner_(args);
  ChildLimits limits;
  limits.seconds = limitSeconds_;
  limits.addressSpace = limitMemory_;
  limits.cancelFd = cancelFd_;
  return run_limited_program(args, limits);
}

int RemoveStaleCompileFolders(const std::string& base) {
  // Our folders are "kvo-addons-PID-XXXXXX", each locked by its compiler for as long as
  // it lives. The PID proves nothing (another PID namespace sharing the folder sees
  // other numbers), the lock does: a folder of ours whose lock can be taken was left by
  // a process now gone, and goes while we hold its lock. A PID alive here still keeps
  // a folder: compilers older than the lock held none.
  const std::string prefix = "kvo-addons-";
  DIR* dir = opendir(base.c_str());
  if (dir == nullptr) return 0;
  int removed = 0;
  while (const dirent* entry = readdir(dir)) {
    if (strncmp(entry->d_name, prefix.c_str(), prefix.size()) != 0) continue;
    const long pid = strtol(entry->d_name + prefix.size(), nullptr, 10);
    if (pid > 0 && (pid == getpid() || kill(pid_t(pid), 0) == 0 || errno != ESRCH)) continue;
    const int fd = openat(dirfd(dir), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st, there;
    if (fstat(fd, &st) == 0 && st.st_uid == geteuid() && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        fstatat(dirfd(dir), entry->d_name, &there, AT_SYMLINK_NOFOLLOW) == 0 && there.st_ino == st.st_ino &&
        there.st_dev == st.st_dev) {
      std::error_code ec;
      if (std::filesystem::remove_all(base + "/" + entry->d_name, ec) > 0 && !ec) ++removed;
    }
    close(fd);
  }
  closedir(dir);
  return removed;
}

bool AddonCompiler::EnsurePrivateDir() {
  if (!privateDir_.empty()) return true;
  // Once per process, before the first folder of our own: what killed runs left.
  static std::once_flag swept;
  std::call_once(swept, [] { RemoveStaleCompileFolders(PrivateBase()); });
  for (int attempt = 0; attempt < 10; ++attempt) {
    std::string pattern = PrivateBase() + "/kvo-addons-" + std::to_string(getpid()) + "-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) return false;  // mode 0700
    // Held from here to the destructor; a sweep that got in first took it.
    const int lock = open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (lock >= 0 && HoldNewFile(lock, pattern)) {
      privateDir_ = pattern;
      privateLock_ = lock;
      return true;
    }
    if (lock >= 0) close(lock);
  }
  return false;
}

std::string AddonCompiler::NextPrivatePath() { return privateDir_ + "/recent-" + std::to_string(++copies_); }

namespace {

// appDirectory/functions/leaf
std::string FunctionsPath(const std::string& appDirectory, const char* leaf) {
  std::string path = appDirectory;
  if (path.empty() || path.back() != '/') path += '/';
  return path + "functions/" + leaf;
}

// The template's text, or false with the alert that says it is missing.
bool ReadTemplate(const std::string& appDirectory, std::string* text, std::string* alert) {
  std::string templatePath = FunctionsPath(appDirectory, "addon.c");
  if (!ReadFile(templatePath, text)) {
    *alert = Format("The template file \n%s \nis missing.", templatePath.c_str());
    return false;
  }
  return true;
}

std::string SourceText(const std::string& compiled, const std::string& shown, const std::string& templateText) {
  return "#define EXPRESSION\t  " + compiled + "\n#define EXPRESSION_STR \"" + shown + "\"\n\n" + templateText;
}

status_t Fail(AddonBuild* build, status_t status, std::string alert) {
  build->alerts.push_back(std::move(alert));
  build->status = status;
  return status;
}

}  // namespace

AddonBuild& AddonBuild::operator=(AddonBuild&& other) noexcept {
  if (this != &other) {
    status = other.status;
    alerts = std::move(other.alerts);
    image = other.image;
    path = std::move(other.path);
    function = other.function;
    block = other.block;
    text = std::move(other.text);
    other.status = B_NO_INIT;
    other.image = -1;
    other.path.clear();
    other.function = nullptr;
    other.block = nullptr;
  }
  return *this;
}

AddonBuild AddonCompiler::BuildExpression(const std::string& expression, const std::string& appDirectory) {
  AddonBuild build;
  // A document can carry any text; only a plain arithmetic expression may
  // reach the C compiler.
  ExpressionCheck check = CheckExpression(expression.c_str());
  if (!check.accepted) {
    Fail(&build, B_BAD_VALUE, RefusalText(check));
    return build;
  }
  if (!EnsurePrivateDir()) {
    Fail(&build, B_PERMISSION_DENIED,
         Format("Could not make a private folder to compile in under \n%s", PrivateBase().c_str()));
    return build;
  }

  std::string base = NextPrivatePath();
  std::string sourcePath = base + ".c";
  std::string templateText, source, alert;
  status_t status = B_OK;
  if (!ReadTemplate(appDirectory, &templateText, &alert)) {
    Fail(&build, B_ENTRY_NOT_FOUND, alert);
    status = B_ENTRY_NOT_FOUND;
  } else {
    source = SourceText(check.compiled, expression, templateText);
    status = WriteFileTo(sourcePath, source, O_CREAT | O_EXCL, 0600);
    if (status != B_OK) Fail(&build, status, Format("The temporary file %s could not be opened.", sourcePath.c_str()));
  }
  if (status != B_OK) {
    Fail(&build, status, Format("Could not create source file \n%s", sourcePath.c_str()));
    return build;
  }
  Build(&build, source, sourcePath, FunctionsPath(appDirectory, ""), expression.c_str());
  return build;
}

AddonBuild AddonCompiler::BuildSource(const std::string& sourcePath, const std::string& appDirectory) {
  AddonBuild build;
  if (!EnsurePrivateDir()) {
    Fail(&build, B_ERROR, Format("Could not make a private folder to compile in under \n%s", PrivateBase().c_str()));
    return build;
  }
  std::string base = NextPrivatePath();
  std::string source;
  if (!ReadFile(sourcePath, &source) || WriteFileTo(base + ".c", source, O_CREAT | O_EXCL, 0600) != B_OK) {
    Fail(&build, B_ERROR,
         Format("There was an error while trying to copy\n%s \nto \n%s.c", sourcePath.c_str(), base.c_str()));
    return build;
  }
  Build(&build, source, base + ".c", FunctionsPath(appDirectory, ""), nullptr);
  return build;
}

status_t AddonCompiler::MakeSourceFile(const char* expression, const char* sourcePath, const std::string& appDirectory,
                                       std::string* shown) {
  if (expression == nullptr) expression = "";
  if (shown != nullptr) shown->clear();
  std::string templateText, alert;
  if (!ReadTemplate(appDirectory, &templateText, &alert)) {
    if (shown != nullptr) *shown = alert;
    return B_ENTRY_NOT_FOUND;
  }
  // Created or truncated, as the user's own file; O_NOFOLLOW keeps a link
  // planted at the name from redirecting the write.
  status_t status = WriteFileTo(sourcePath, SourceText(expression, expression, templateText), O_CREAT | O_TRUNC, 0644);
  if (status == B_FILE_ERROR && shown != nullptr)
    *shown = Format("The temporary file %s could not be opened.", sourcePath);
  return status;
}

void AddonCompiler::Build(AddonBuild* build, const std::string& source, const std::string& sourcePath,
                          const std::string& functionsSlash, const char* shownText) {
  std::string addonPath = sourcePath.substr(0, sourcePath.size() - 2);
  // The user's view of the build; a read-only program folder just has none.
  std::string functions = functionsSlash;
  functions.pop_back();
  ReplaceIfChanged(functions, "recent.c", source, 0644);

  std::string key = CacheUsable() ? CacheKey(source) : std::string();
  image_id image = key.empty() ? B_ERROR : LoadFromCache(key, addonPath, shownText);
  if (image <= 0) {
    std::vector<std::string> command = {"gcc"};
    command.insert(command.end(), std::begin(kCompilerOptions), std::end(kCompilerOptions));
    command.insert(command.end(), {"-o", addonPath, sourcePath});
    status_t status = RunCompiler(command);
    unlink(sourcePath.c_str());
    if (status != B_OK) {
      unlink(addonPath.c_str());
      std::string why;
      if (status == B_ENTRY_NOT_FOUND) {
        why = ": \nthe C compiler gcc was not found";
      } else if (status == B_TIMED_OUT) {
        why = Format(": \ngcc took longer than %g seconds and was stopped", limitSeconds_);
      } else if (status == B_NO_MEMORY) {
        why = Format(": \ngcc needed more than %llu MB of memory and was stopped",
                     (unsigned long long)(limitMemory_ >> 20));
      }
      // A canceled build is never shown, but it fails like any other.
      Fail(build, status == B_INTERRUPTED ? B_INTERRUPTED : B_ERROR,
           Format("There was an error while trying to compile \n%s \nto \n%s \nwith gcc%s", sourcePath.c_str(),
                  addonPath.c_str(), why.c_str()));
      return;
    }
    image = load_add_on(addonPath.c_str());
    if (image <= 0) {
      unlink(addonPath.c_str());
      Fail(build, B_ERROR, Format("The addon \n%s \ncould not be loaded", addonPath.c_str()));
      return;
    }
    if (!key.empty()) StoreInCache(key, addonPath);
  } else {
    unlink(sourcePath.c_str());
  }
  std::string built;
  if (ReadFile(addonPath, &built, O_NOFOLLOW)) ReplaceIfChanged(functions, "recent", built, 0755);
  Load(build, image, addonPath);
}

void AddonCompiler::Load(AddonBuild* build, image_id image, const std::string& path) {
  void* function = nullptr;
  if (get_image_symbol(image, "r2rfun", B_SYMBOL_TYPE_TEXT, &function) != B_OK) {
    DropImage(image, path);
    Fail(build, B_ERROR, Format("The function r2rfun could not be found in addon \n%s", path.c_str()));
    return;
  }
  void* textFunction = nullptr;
  if (get_image_symbol(image, "r2rfunstr", B_SYMBOL_TYPE_TEXT, &textFunction) != B_OK) {
    DropImage(image, path);
    Fail(build, B_ERROR, Format("The function r2rfunstr could not be found in addon \n%s", path.c_str()));
    return;
  }

  // The block entry point is optional: add-ons built before it existed load
  // all the same, and the renderer calls them once per point.
  void* blockFunction = nullptr;
  if (get_image_symbol(image, "r2rfunblock", B_SYMBOL_TYPE_TEXT, &blockFunction) != B_OK) blockFunction = nullptr;

  const char* text = reinterpret_cast<expression_text_function>(textFunction)();
  build->status = B_OK;
  build->image = image;
  build->path = path;
  build->function = reinterpret_cast<addon_function>(function);
  build->block = reinterpret_cast<addon_block_function>(blockFunction);
  build->text = text != nullptr ? text : "";
}

status_t AddonCompiler::Adopt(AddonBuild& build, const addon_retire& retire) {
  if (build.status != B_OK || build.image <= 0) {
    const status_t status = build.status != B_OK ? build.status : B_ERROR;
    DiscardBuild(build);
    return status;
  }
  if (currentImage_ > 0) {
    // A reader may be inside code of the old add-on, or fading from it; it
    // stays mapped until the owner's retire lets it go. Its file is private
    // and no longer needed (the mapping outlives it).
    unlink(currentCopy_.c_str());
    const image_id old = currentImage_;
    if (retire) {
      retire([old] { unload_add_on(old); });
    } else {
      unload_add_on(old);
    }
  }
  currentImage_ = build.image;
  currentCopy_ = std::move(build.path);
  build.image = -1;  // adopted: no longer the build's to discard
  build.path.clear();
  build.function = nullptr;
  build.block = nullptr;
  return B_OK;
}

void AddonCompiler::DiscardBuild(AddonBuild& build) {
  if (build.image > 0) DropImage(build.image, build.path);
  build.image = -1;
  build.function = nullptr;
  build.block = nullptr;
}

bool AddonCompiler::CacheUsable() const {
  if (cacheDir_.empty()) return false;
  if (OwnedPrivateDirectory(cacheDir_)) return true;
  // Made on first use with its parents (0700, as the cache base should be);
  // an existing folder someone else owns or can write is not used.
  std::string path;
  size_t at = 0;
  while ((at = cacheDir_.find('/', at + 1)) != std::string::npos) {
    path = cacheDir_.substr(0, at);
    mkdir(path.c_str(), 0700);
  }
  mkdir(cacheDir_.c_str(), 0700);
  return OwnedPrivateDirectory(cacheDir_);
}

std::string AddonCompiler::CacheKey(const std::string& source) const {
  std::string identity = CompilerIdentity(cacheDir_);
  if (identity.empty()) return {};
  Sha256 hash;
  hash.Add("kvo add-on 1\n");
  hash.Add(identity);
  for (const char* option : kCompilerOptions) {
    hash.Add(std::string(option) + "\n");
    if (strcmp(option, "-march=native") == 0) hash.Add(CpuIdentity());
  }
  hash.Add(source);
  return hash.Hex();
}

namespace {

// A cache entry is a record line, "kvo add-on cache 1 SIZE SHA256\n", then the add-on's
// SIZE bytes: a file cut short (a full disk, a power cut before the data reached the
// disk, a hand that truncated it) or changed in any byte fails the check and is never
// mapped, since mapping a library shorter than its headers say kills the process.
constexpr char kEntryMagic[] = "kvo add-on cache 1 ";

std::string EntryText(const std::string& addon) {
  Sha256 hash;
  hash.Add(addon);
  return kEntryMagic + std::to_string(addon.size()) + " " + hash.Hex() + "\n" + addon;
}

// The add-on an entry holds when its record matches it.
bool EntryAddon(const std::string& entry, std::string* addon) {
  const size_t magic = sizeof kEntryMagic - 1;
  const size_t line = entry.find('\n');
  if (entry.compare(0, magic, kEntryMagic) != 0 || line == std::string::npos || line > magic + 20 + 1 + 64)
    return false;
  const std::string record = entry.substr(magic, line - magic);
  const size_t space = record.find(' ');
  if (space == std::string::npos || space == 0 || record.size() - space - 1 != 64) return false;
  for (size_t i = 0; i < space; ++i)
    if (record[i] < '0' || record[i] > '9') return false;
  if (record.substr(0, space) != std::to_string(entry.size() - line - 1)) return false;
  *addon = entry.substr(line + 1);
  Sha256 hash;
  hash.Add(*addon);
  return hash.Hex() == record.substr(space + 1);
}

}  // namespace

// The cached add-on for key, copied into this compiler's folder and loaded from
// there (the cache file itself is never mapped, so it may be replaced at any time).
// Only a regular file of ours, readable by us alone, whose record matches what it
// holds, is taken; anything else there is removed, to be built afresh, and so is an
// entry that does not load or whose text is not the expression.
image_id AddonCompiler::LoadFromCache(const std::string& key, const std::string& path, const char* shownText) {
  std::string entry = cacheDir_ + "/" + key + ".so";
  int fd = OpenCacheFile(entry);
  if (fd < 0) return B_ENTRY_NOT_FOUND;
  struct stat st;
  std::string contents, addon;
  bool trusted = fstat(fd, &st) == 0 && st.st_uid == geteuid() && (st.st_mode & 07777) == 0600 &&
                 ReadOpenFile(fd, &contents) && EntryAddon(contents, &addon);
  if (trusted) futimens(fd, nullptr);  // recently used
  close(fd);
  if (!trusted) {
    unlink(entry.c_str());
    return B_NOT_ALLOWED;
  }
  if (WriteFileTo(path, addon, O_CREAT | O_EXCL, 0700) != B_OK) return B_NOT_ALLOWED;

  image_id image = load_add_on(path.c_str());
  bool good = image > 0;
  if (good && shownText != nullptr) {
    void* textFunction = nullptr;
    good = get_image_symbol(image, "r2rfunstr", B_SYMBOL_TYPE_TEXT, &textFunction) == B_OK &&
           strcmp(reinterpret_cast<expression_text_function>(textFunction)(), shownText) == 0;
  }
  if (!good) {
    if (image > 0) unload_add_on(image);
    unlink(path.c_str());
    unlink(entry.c_str());
    return B_ERROR;
  }
  return image;
}

void AddonCompiler::StoreInCache(const std::string& key, const std::string& path) {
  std::string contents;
  if (!ReadFile(path, &contents, O_NOFOLLOW)) return;
  ReplaceAtomically(cacheDir_, key + ".so", EntryText(contents), 0600, true);

  // Keep the cache bounded: drop the least recently used entries, and what writers
  // killed mid-write left.
  DIR* dir = opendir(cacheDir_.c_str());
  if (dir == nullptr) return;
  std::vector<std::pair<timespec, std::string>> entries;
  while (dirent* e = readdir(dir)) {
    std::string name = e->d_name;
    if (CacheTemporaryName(e->d_name)) {
      RemoveUnheldFile(dirfd(dir), e->d_name);
      continue;
    }
    if (name.size() != 64 + 3 || name.compare(64, 3, ".so") != 0) continue;
    struct stat st;
    if (fstatat(dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) entries.push_back({st.st_mtim, name});
  }
  closedir(dir);
  if (entries.size() <= kCacheEntries) return;
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    return a.first.tv_sec != b.first.tv_sec ? a.first.tv_sec < b.first.tv_sec : a.first.tv_nsec < b.first.tv_nsec;
  });
  for (size_t i = 0; i + kCacheEntries < entries.size(); i++) unlink((cacheDir_ + "/" + entries[i].second).c_str());
}

void AddonCompiler::DropImage(image_id image, const std::string& path) {
  unload_add_on(image);
  unlink(path.c_str());
}

expression_compile SynchronousCompile(AddonCompiler::addon_retire retire) {
  // Shared so the function copies as std::function wants; the compiler goes, its
  // add-ons unloaded, with the last copy.
  auto compiler = std::make_shared<AddonCompiler>();
  return [compiler, retire = std::move(retire)](const std::string& expression, const std::string& appDirectory,
                                                const addon_install& install) {
    AddonBuild build = compiler->BuildExpression(expression, appDirectory);
    if (build.status != B_OK || build.image <= 0) {
      std::vector<std::string> alerts = build.alerts;
      compiler->Adopt(build, nullptr);
      return alerts;
    }
    if (install) install(build.text, build.function, build.block);
    compiler->Adopt(build, retire);
    return std::vector<std::string>();
  };
}
