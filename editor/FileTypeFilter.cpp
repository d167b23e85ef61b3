/*
 * Lets through entries whose type string equals the stored one exactly, case included; a null
 * filetype is refused.
 */
#include "FileTypeFilter.h"

#include <cstring>

FileTypeFilter::FileTypeFilter(const char* type) : type_(type ? type : "") {}

bool FileTypeFilter::Filter(const entry_ref*, BNode*, struct stat_record*, const char* filetype) {
  return filetype && std::strcmp(filetype, type_.String()) == 0;
}
