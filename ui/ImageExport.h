// The image formats the terrain can be saved in: PNG, JPEG, BMP and TGA through stb,
// PPM by ourselves, in the order the export panel lists them. Each format's settings
// (JPEG quality, PNG compression level) are kept for the session.
//
// Thread: window thread (the settings are plain values the panel edits; encoding keeps
// stb's options in globals, so it is done on one thread only).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct image_format {
  const char* name;       // the menu's label: "PNG image", ...
  const char* extension;  // without the dot: "png", ...
  const char* mime;
  const char* translator;  // the settings window's heading: "PNG images", ...
  const char* info;        // the settings window's description
  int version;             // 100 reads "Version 1.00"
  enum class setting { none, quality, level } settings;
};

// The table, in menu order; valid for the life of the program.
const std::vector<image_format>& ImageFormats();
// The format named name (its label or its extension, case-insensitive), or null.
const image_format* FindImageFormat(const std::string& name);

// Session settings. JPEG quality is clamped to 1..100 (90 at start); PNG compression
// level to 0..9 (6 at start).
int JpegQuality();
void SetJpegQuality(long quality);
int PngCompressionLevel();
void SetPngCompressionLevel(long level);

// Encodes rgb (packed red, green, blue, width*height*3 bytes, top row first) in format
// into out. False when the image is malformed or the encoder fails.
bool EncodeImage(const image_format& format, int width, int height, const std::vector<uint8_t>& rgb,
                 std::vector<uint8_t>* out);

// Encodes and writes to path atomically (an existing file is replaced whole or left as
// it was): "" on success, else the alert's text ("Could not save the image." when the
// encoder fails, "Could not create file." when the file cannot be written).
std::string SaveImage(const std::string& path, const image_format& format, int width, int height,
                      const std::vector<uint8_t>& rgb);
