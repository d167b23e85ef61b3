// Any bytes as a whole document: parse, then assemble and reparse what was read (the
// writer must produce text the reader accepts without crashing or hanging).
#include <cstddef>
#include <cstdint>

#include "markup/MXDocument.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MXString text(reinterpret_cast<const char*>(data), int32_t(size));
  MXDocument doc(text);
  MXString again = doc.AssembleString("  ");
  MXDocument reread(again);
  if (doc.root) {
    doc.root->FindFragment(MXFragment::kElement | MXFragment::kEmptyElement, "envpoint");
    doc.root->GetContainedText();
  }
  return 0;
}
