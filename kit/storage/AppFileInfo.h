// BAppFileInfo: what the platform keeps as an executable's resources. An ELF file has
// none, so the signature and version are the program's own constants, and the icons
// are the PNG files images/kvo-icon-32.png and images/kvo-icon-16.png in the folder
// that holds the executable.
#pragma once

#include "NodeInfo.h"

class BBitmap;
class BFile;

enum icon_size { B_LARGE_ICON = 32, B_MINI_ICON = 16 };

enum version_kind { B_APP_VERSION_KIND = 0, B_SYSTEM_VERSION_KIND = 1 };

enum {
  B_DEVELOPMENT_VERSION = 0,
  B_ALPHA_VERSION,
  B_BETA_VERSION,
  B_GAMMA_VERSION,
  B_GOLDEN_MASTER_VERSION,
  B_FINAL_VERSION
};

struct version_info {
  uint32 major;
  uint32 middle;
  uint32 minor;
  uint32 variety;
  uint32 internal;
  char short_info[64];
  char long_info[256];
};

constexpr const char* kAppSignature = "application/x-vnd.qd-Kvo";

class BAppFileInfo : public BNodeInfo {
 public:
  BAppFileInfo() = default;
  // file: the application's executable, open; the info reads beside it.
  explicit BAppFileInfo(BFile* file);

  status_t SetTo(BFile* file);

  // signature: B_MIME_TYPE_LENGTH bytes.
  status_t GetSignature(char* signature) const;
  status_t GetVersionInfo(version_info* info, version_kind kind) const;

  // icon: a 32 x 32 (B_LARGE_ICON) or 16 x 16 (B_MINI_ICON) bitmap in B_CMAP8
  // (indices of system_colors(), B_TRANSPARENT_MAGIC_CMAP8 where the icon is clear)
  // or B_RGB32. The bitmap is unchanged on failure (missing or unreadable icon file,
  // wrong bitmap size: B_BAD_VALUE).
  status_t GetIcon(BBitmap* icon, icon_size which) const;

 private:
  std::string folder_;  // the executable's folder
};
