// Add-on images (shared objects the compiler builds) on top of dlopen.
//
// Window thread (or any non-real-time thread): these calls take a lock and may
// touch the file system; never call them from the audio thread.
#pragma once

#include "sys/Status.h"

typedef int32 image_id;

enum {
  B_SYMBOL_TYPE_DATA = 0x1,
  B_SYMBOL_TYPE_TEXT = 0x2,
  B_SYMBOL_TYPE_ANY = 0x5,
};

// Loads the shared object at path with all symbols bound now. Returns an image
// id greater than zero, or a negative status (B_ENTRY_NOT_FOUND when there is no
// such file, B_ERROR when the loader refuses it). Note that the dynamic loader
// hands back the image already mapped for a path, even if the file has changed
// since: load a rebuilt add-on under a fresh path.
image_id load_add_on(const char* path);

// Unloads an image returned by load_add_on. B_BAD_VALUE for an unknown id.
status_t unload_add_on(image_id image);

// Looks up a symbol defined by the image itself (not by the libraries it links)
// and stores its address in *location. With B_SYMBOL_TYPE_TEXT only functions
// match, with B_SYMBOL_TYPE_DATA only objects, with B_SYMBOL_TYPE_ANY either.
// B_BAD_VALUE for an unknown id, B_NAME_NOT_FOUND when nothing matches.
status_t get_image_symbol(image_id image, const char* name, int32 symbolType, void** location);
