// Any bytes as the attribute text of a tag; what was read must assemble and read back
// to the same pairs.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "markup/MXAttributeList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MXString text(reinterpret_cast<const char*>(data), int32_t(size));
  MXAttributeList list;
  list.ParseString(text);
  MXString written = list.AssembleString();
  MXAttributeList reread;
  long status = reread.ParseString(written);
  // Parsed values hold no double quote and names no '=', so every pair comes back.
  if (status != 0 || reread.CountItems() != list.CountItems()) std::abort();
  for (int32_t i = 0; i < list.CountItems(); ++i)
    if (reread.AttributeAt(i)->Name() != list.AttributeAt(i)->Name() ||
        reread.AttributeAt(i)->Value() != list.AttributeAt(i)->Value())
      std::abort();
  return 0;
}
