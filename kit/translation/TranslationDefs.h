// Records and type codes of the translation kit.
#pragma once

#include "SupportDefs.h"

typedef uint32 translator_id;

// The generic bitmap: both a format group and the type of the kit's own bitmap stream
// (a TranslatorBitmap header followed by the pixels), which every bitmap translator
// lists among its formats.
constexpr uint32 B_TRANSLATOR_BITMAP = FourCC("bits");

constexpr uint32 B_PNG_FORMAT = FourCC("PNG ");
constexpr uint32 B_JPEG_FORMAT = FourCC("JPEG");
constexpr uint32 B_BMP_FORMAT = FourCC("BMP ");
constexpr uint32 B_TGA_FORMAT = FourCC("TGA ");
constexpr uint32 B_PPM_FORMAT = FourCC("PPM ");
constexpr uint32 B_PPM_PLAIN_FORMAT = FourCC("PPMa");  // P3: the same picture as text

constexpr size_t B_TRANSLATION_NAME_LENGTH = 251;

struct translation_format {
  uint32 type;        // type code of the format
  uint32 group;       // B_TRANSLATOR_BITMAP for every format here
  float quality;      // how well the translator keeps the picture, 0..1
  float capability;   // how much of the format the translator handles, 0..1
  char MIME[B_TRANSLATION_NAME_LENGTH];
  char name[B_TRANSLATION_NAME_LENGTH];
};

struct translator_info {
  uint32 type;
  translator_id translator;
  uint32 group;
  float quality;
  float capability;
  char name[B_TRANSLATION_NAME_LENGTH];
  char MIME[B_TRANSLATION_NAME_LENGTH];
};

// The header of the bitmap stream. Every field is stored big-endian in the stream.
struct TranslatorBitmap {
  uint32 magic;       // B_TRANSLATOR_BITMAP
  float left, top, right, bottom;  // bounds, inclusive
  uint32 rowBytes;
  uint32 colors;      // a color_space
  uint32 dataSize;    // rowBytes * rows
};
constexpr size_t kTranslatorBitmapHeaderSize = 32;
