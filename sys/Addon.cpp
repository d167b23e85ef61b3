/*
 * Keeps a table from small integer ids to dlopen handles, so callers never hold a handle
 * themselves. Loading adds an entry, unloading removes it, and symbol lookup goes from id to
 * handle to address, then checks which image owns that address and what kind of symbol it is. One
 * mutex guards the table and the id counter.
 */
#include "sys/Addon.h"

#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <sys/stat.h>

#include <map>
#include <mutex>

namespace {

std::mutex gImagesLock;
std::map<image_id, void*> gImages;  // guarded by gImagesLock
image_id gNextImage = 1;            // guarded by gImagesLock

// The lock is released on return, so the image must not be unloaded while the handle is in use.
void* HandleOf(image_id image) {
  std::lock_guard<std::mutex> lock(gImagesLock);
  auto it = gImages.find(image);
  return it == gImages.end() ? nullptr : it->second;
}

}  // namespace

image_id load_add_on(const char* path) {
  if (path == nullptr || *path == '\0') return B_BAD_VALUE;
  struct stat st;
  if (stat(path, &st) != 0) return B_ENTRY_NOT_FOUND;
  // RTLD_LOCAL keeps one add-on's symbols from resolving another's: every
  // compiled terrain exports the same names.
  void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return B_ERROR;
  std::lock_guard<std::mutex> lock(gImagesLock);
  // Ids only count up: loading one path twice gives two ids, each holding its own dlopen
  // reference.
  image_id id = gNextImage++;
  gImages[id] = handle;
  return id;
}

status_t unload_add_on(image_id image) {
  void* handle = nullptr;
  {
    std::lock_guard<std::mutex> lock(gImagesLock);
    auto it = gImages.find(image);
    if (it == gImages.end()) return B_BAD_VALUE;
    handle = it->second;
    // Erasing under the lock lets only one of two racing unloads reach dlclose.
    gImages.erase(it);
  }
  return dlclose(handle) == 0 ? B_OK : B_ERROR;
}

status_t get_image_symbol(image_id image, const char* name, int32 symbolType, void** location) {
  if (name == nullptr || location == nullptr) return B_BAD_VALUE;
  void* handle = HandleOf(image);
  if (handle == nullptr) return B_BAD_VALUE;

  // Clears any older error, so the check after dlsym sees only this lookup's.
  dlerror();
  void* address = dlsym(handle, name);
  if (address == nullptr || dlerror() != nullptr) return B_NAME_NOT_FOUND;

  // dlsym also searches the image's dependencies; only the image's own symbols count.
  link_map* imageMap = nullptr;
  if (dlinfo(handle, RTLD_DI_LINKMAP, &imageMap) != 0) return B_ERROR;
  Dl_info info;
  ElfW(Sym)* symbol = nullptr;
  if (dladdr1(address, &info, reinterpret_cast<void**>(&symbol), RTLD_DL_SYMENT) == 0 || symbol == nullptr) {
    return B_NAME_NOT_FOUND;
  }
  link_map* ownerMap = nullptr;
  dladdr1(address, &info, reinterpret_cast<void**>(&ownerMap), RTLD_DL_LINKMAP);
  if (ownerMap != imageMap) return B_NAME_NOT_FOUND;

  int type = ELF64_ST_TYPE(symbol->st_info);
  bool isText = type == STT_FUNC || type == STT_GNU_IFUNC;
  bool isData = type == STT_OBJECT || type == STT_COMMON || type == STT_TLS;
  // Compared whole, not as bit flags: ANY (0x5) does not contain the TEXT bit (0x2).
  bool matches = (symbolType == B_SYMBOL_TYPE_TEXT && isText) || (symbolType == B_SYMBOL_TYPE_DATA && isData) ||
                 (symbolType == B_SYMBOL_TYPE_ANY && (isText || isData));
  if (!matches) return B_NAME_NOT_FOUND;
  *location = address;
  return B_OK;
}
