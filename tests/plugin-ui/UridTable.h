// The URID map of the plugin-UI tests' host: each URI gets the next number, the same
// one each time it is asked for.
#pragma once

#include <lv2/urid/urid.h>

#include <string>
#include <vector>

struct urid_table {
  std::vector<std::string> uris;
  LV2_URID_Map map{this, [](LV2_URID_Map_Handle h, const char* uri) -> LV2_URID {
                     auto& list = static_cast<urid_table*>(h)->uris;
                     for (size_t i = 0; i < list.size(); ++i)
                       if (list[i] == uri) return LV2_URID(i + 1);
                     list.push_back(uri);
                     return LV2_URID(list.size());
                   }};
};
