// Turns a terrain expression into a loaded add-on: writes the source from the
// template functions/addon.c, builds it with gcc and loads it. What it yields is
// a terrain (the add-on's r2rfun, its block form and its text) or the alert
// texts of the failure; where the terrain goes is its owner's business.
//
// Everything is built and loaded in a folder of this compiler's own, made
// with mkdtemp (mode 0700) under $XDG_RUNTIME_DIR, else $TMPDIR, else /tmp,
// and written with O_EXCL | O_NOFOLLOW, so no other process can race the
// build or have its file loaded. functions/recent.c and functions/recent
// beside the program are copies for the user to read, replaced atomically
// without following links, skipped when the folder is read-only, and never
// loaded.
//
// Built add-ons are kept in a cache ($XDG_CACHE_HOME/kvo, mode 0700, files
// 0600), keyed by a hash of the generated source, the compiler and its options:
// an expression seen before installs without running gcc. Each entry is written
// to a temporary, synced and renamed, and records its size and SHA-256; before a
// load its owner, mode and record are checked, and an entry that fails, or is
// not a regular file, is removed and built afresh, never mapped. Nothing in the
// cache is opened in a way that can wait (a FIFO there is removed, not read).
//
// gcc runs with a time and a memory limit; past either it is killed and the
// alert says which.
//
// A compile has two halves. The build (check, source, cache, gcc, load, symbol
// lookup) may run on a thread of its own: it yields an AddonBuild, the loaded
// add-on or the alert texts of its failure. The install is the owner's: it shows
// the alerts or hands the functions to whoever plays them, then calls Adopt,
// which hands the unload of the add-on replaced to the owner, to run once its
// readers have left it (the compiler knows nothing of who reads a terrain).
//
// Threads: the owner's thread owns the compiler (MakeSourceFile, Adopt, the
// setters). Build* may run on another thread, one build at a time per
// compiler, while the owner makes no other call but Adopt/DiscardBuild of
// earlier builds and CurrentImage; separate compilers may run on separate
// threads at once. Failures leave the terrain in use unchanged.
#pragma once

#include <functional>
#include <utility>
#include <string>
#include <vector>

#include "sys/Addon.h"
#include "sys/Status.h"

// A compiled terrain: f(x, y) without state, callable from any thread, and its
// block form, out[i] = f(x[i], y[i]) for i in 0..n-1, bit for bit. The same
// signatures as the synth's terrains, so a build's functions play as they are.
using addon_function = float (*)(float x, float y);
using addon_block_function = void (*)(const float* x, const float* y, float* out, int n);

// Removes the private compile folders under base that processes now gone left behind
// (killed before they could remove their own) and that belong to this user: each
// compiler holds a lock on its folder while it lives, so only folders whose lock can be
// taken go, whichever process or PID namespace made them. Returns how many. Every
// compiler calls it once per process before making its own folder. Never blocks.
int RemoveStaleCompileFolders(const std::string& base);

// What a build produced: on success a loaded add-on not yet adopted, else the
// alert texts of the failure in the order they are shown. Owns the image until
// it is adopted or discarded, so it moves but never copies.
struct AddonBuild {
  AddonBuild() = default;
  AddonBuild(AddonBuild&& other) noexcept { *this = std::move(other); }
  AddonBuild& operator=(AddonBuild&& other) noexcept;
  AddonBuild(const AddonBuild&) = delete;
  AddonBuild& operator=(const AddonBuild&) = delete;

  status_t status = B_NO_INIT;      // B_OK: image and the functions are set
  std::vector<std::string> alerts;  // the failure's alerts; empty on success
  image_id image = -1;
  std::string path;  // the private copy image was loaded from
  addon_function function = nullptr;
  addon_block_function block = nullptr;  // null for an add-on without the block form
  std::string text;                      // what the add-on's r2rfunstr returned
};

class AddonCompiler {
 public:
  // Runs one command (args[0] found on PATH) and waits: B_OK for exit status
  // 0, anything else for a failure (B_ENTRY_NOT_FOUND when the program is not
  // there, B_TIMED_OUT or B_NO_MEMORY when a limit stopped it). Tests
  // substitute their own to observe it.
  using CommandRunner = std::function<status_t(const std::vector<std::string>& args)>;

  static constexpr double kCompileSeconds = 10;
  static constexpr uint64 kCompileMemory = uint64(512) << 20;

  explicit AddonCompiler(CommandRunner runner = {});
  // Leaves the current add-on loaded (the renderer may still be playing it)
  // but removes its file and the private folder.
  ~AddonCompiler();

  AddonCompiler(const AddonCompiler&) = delete;
  AddonCompiler& operator=(const AddonCompiler&) = delete;

  // Writes the two macro lines (the expression verbatim in both) and the
  // template of appDirectory/functions to sourcePath, never through a link
  // planted there. B_OK, B_ENTRY_NOT_FOUND without a template, or an error
  // status when sourcePath cannot be opened or written; *alert (may be null)
  // gets the text to show for a failure, or nothing when there is none to show.
  status_t MakeSourceFile(const char* expression, const char* sourcePath, const std::string& appDirectory,
                          std::string* alert);

  // Checks the expression, writes the source and builds it (or takes it from
  // the cache); the template and the user's copies are found under
  // appDirectory/functions. See the threads above.
  AddonBuild BuildExpression(const std::string& expression, const std::string& appDirectory);
  // Builds a copy of the C source at sourcePath.
  AddonBuild BuildSource(const std::string& sourcePath, const std::string& appDirectory);

  // Owner's thread: a successful build becomes the add-on in use, once its
  // functions are wherever they play. The add-on replaced loses its file at
  // once, and its unload is given to retire, which runs it (on any thread but
  // a real-time one) once nothing can still run the old code: the audio thread
  // may be inside a buffer that started with it, or cross-fading from it over
  // several buffers. A null retire unloads at once (nothing reads it). A failed
  // build is discarded. Returns the build's status (B_ERROR for a build that
  // holds nothing). The build is empty afterwards.
  using addon_retire = std::function<void(std::function<void()> unload)>;
  status_t Adopt(AddonBuild& build, const addon_retire& retire);

  // Any thread: unloads a build that will never be adopted and removes its
  // file.
  static void DiscardBuild(AddonBuild& build);

  // A descriptor (eventfd or pipe; -1 for none) that, once readable, kills the
  // gcc the default runner is running, whose build then fails with
  // B_INTERRUPTED. Set by the owner while no build runs; readable by a custom
  // runner that wants to stop early.
  void SetCancelDescriptor(int fd) { cancelFd_ = fd; }
  int CancelDescriptor() const { return cancelFd_; }

  // The add-on whose function is installed, or a value <= 0 before the first
  // successful compile.
  image_id CurrentImage() const { return currentImage_; }

  // The cache folder; empty turns the cache off. Defaults to
  // $XDG_CACHE_HOME/kvo (else ~/.cache/kvo).
  void SetCacheDirectory(std::string directory) { cacheDir_ = std::move(directory); }
  const std::string& CacheDirectory() const { return cacheDir_; }

  // The limits gcc runs under (the default runner only).
  void SetCompileLimits(double seconds, uint64 addressSpace) {
    limitSeconds_ = seconds;
    limitMemory_ = addressSpace;
  }

  // The private build folder, once the first compile has made it.
  const std::string& PrivateDirectory() const { return privateDir_; }

 private:
  bool EnsurePrivateDir();
  std::string NextPrivatePath();
  void Build(AddonBuild* build, const std::string& source, const std::string& sourcePath, const std::string& functions,
             const char* shownText);
  void Load(AddonBuild* build, image_id image, const std::string& path);
  image_id LoadFromCache(const std::string& key, const std::string& path, const char* shownText);
  void StoreInCache(const std::string& key, const std::string& path);
  std::string CacheKey(const std::string& source) const;
  bool CacheUsable() const;
  static void DropImage(image_id image, const std::string& path);
  status_t RunCompiler(const std::vector<std::string>& args);

  CommandRunner runner_;
  image_id currentImage_ = -1;
  std::string currentCopy_;  // the file currentImage_ was loaded from
  std::string privateDir_;   // made on first use, mode 0700
  int privateLock_ = -1;     // holds privateDir_'s lock while this compiler lives
  uint64 copies_ = 0;
  std::string cacheDir_;
  double limitSeconds_ = kCompileSeconds;
  uint64 limitMemory_ = kCompileMemory;
  int cancelFd_ = -1;
};

// A compile whole on the caller's thread, as one function over a compiler of its own
// (for a sound without a window): builds expression; on success calls install with the
// terrain's text and functions, then hands the unload of the add-on replaced to retire
// (see Adopt), and returns no alerts; on failure installs nothing and returns the alerts
// in the order they are shown. The function is called on one thread at a time.
using addon_install = std::function<void(const std::string& text, addon_function, addon_block_function)>;
using expression_compile = std::function<std::vector<std::string>(
    const std::string& expression, const std::string& appDirectory, const addon_install& install)>;
expression_compile SynchronousCompile(AddonCompiler::addon_retire retire);
