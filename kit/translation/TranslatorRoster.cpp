/*
 * Converts a bitmap stream into an image file format, or into the same stream form again, with the
 * translators of a fixed table. Translate looks up the id, checks that the translator writes the
 * wanted type, and has ReadSource find the pixels; CopyStream then writes them unchanged, or
 * ToRows repacks them for an encoder. Encoding goes to memory under encodeLock_, and the
 * destination is written only once it has succeeded. The format and name pointers handed out point
 * at static data, so callers must not free them; the id array from GetAllTranslators is the
 * exception.
 */
#include "TranslatorRoster.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "BitmapStream.h"
#include "GraphicsDefs.h"
#include "ImageEncoders.h"
#include "SystemPalette.h"
#include "TranslatorSettingsView.h"

namespace {

constexpr translation_format kBitmapFormat = {B_TRANSLATOR_BITMAP, B_TRANSLATOR_BITMAP, 0.4f, 0.4f,
                                              "image/x-kvo-bitmap", "Bitmap stream"};

struct Translator {
  translator_id id;
  const char* name;
  const char* info;
  int32 version;
  // Only the first outputCount entries are filled; the rest are zero and must not be read as
  // formats.
  translation_format outputs[3];
  int32 outputCount;
};

// Order and ids are fixed: panels list them in this order.
const Translator kTranslators[] = {
    {kPngTranslator, "PNG images", "Writes PNG images (zlib compressed, lossless).", 100,
     {kBitmapFormat, {B_PNG_FORMAT, B_TRANSLATOR_BITMAP, 0.8f, 0.8f, "image/png", "PNG image"}}, 2},
    {kJpegTranslator, "JPEG images", "Writes baseline JPEG images.", 100,
     {kBitmapFormat, {B_JPEG_FORMAT, B_TRANSLATOR_BITMAP, 0.6f, 0.6f, "image/jpeg", "JPEG image"}}, 2},
    {kBmpTranslator, "BMP images", "Writes uncompressed 24-bit BMP images.", 100,
     {kBitmapFormat, {B_BMP_FORMAT, B_TRANSLATOR_BITMAP, 0.7f, 0.6f, "image/bmp", "BMP image"}}, 2},
    {kTgaTranslator, "TGA images", "Writes run-length encoded Targa images.", 100,
     {kBitmapFormat, {B_TGA_FORMAT, B_TRANSLATOR_BITMAP, 0.7f, 0.6f, "image/x-targa", "TGA image"}}, 2},
    {kPpmTranslator, "PPM images", "Writes portable pixmaps, binary or plain text.", 100,
     {kBitmapFormat,
      {B_PPM_FORMAT, B_TRANSLATOR_BITMAP, 0.6f, 0.6f, "image/x-portable-pixmap", "PPM image"},
      {B_PPM_PLAIN_FORMAT, B_TRANSLATOR_BITMAP, 0.5f, 0.5f, "image/x-portable-pixmap", "PPM image (plain text)"}},
     3},
};

const translation_format kInputs[] = {kBitmapFormat};

const Translator* Find(translator_id id) {
  for (const Translator& t : kTranslators)
    if (t.id == id) return &t;
  return nullptr;
}

// Stops at outputCount so that a wanted type of 0 cannot match an unused slot.
bool Writes(const Translator& t, uint32 type) {
  for (int32 i = 0; i < t.outputCount; ++i)
    if (t.outputs[i].type == type) return true;
  return false;
}

uint32 Big32(const uint8* p) { return uint32(p[0]) << 24 | uint32(p[1]) << 16 | uint32(p[2]) << 8 | p[3]; }

float BigFloat(const uint8* p) {
  uint32 v = Big32(p);
  float f;
  std::memcpy(&f, &v, 4);
  return f;
}

// 0 marks a color space that cannot be converted; ReadSource relies on it to refuse the source.
int32 BytesPerPixel(uint32 space) {
  switch (space) {
    case B_RGB32:
    case B_RGBA32: return 4;
    case B_CMAP8:
    case B_GRAY8: return 1;
    default: return 0;
  }
}

// A bitmap's pixels in one place, whichever way they arrived.
struct SourceBitmap {
  int width = 0, height = 0;
  uint32 space = 0;
  size_t rowBytes = 0;
  // Points into the source's bitmap or into owned. A copied SourceBitmap would still point at the
  // original's buffer, so pass it by reference.
  const uint8* bits = nullptr;
  std::vector<uint8> owned;  // when read from a plain stream
};

status_t ReadSource(BPositionIO* source, SourceBitmap* out) {
  // An attached bitmap is read in place, from its first row whatever the stream's position, so the
  // source must stay alive and attached until the pixels have been used.
  if (auto* stream = dynamic_cast<BBitmapStream*>(source); stream && stream->Bitmap()) {
    const BBitmap* b = stream->Bitmap();
    if (b->InitCheck() != B_OK) return B_BAD_TYPE;
    out->width = b->Bounds().IntegerWidth() + 1;
    out->height = b->Bounds().IntegerHeight() + 1;
    out->space = b->ColorSpace();
    out->rowBytes = size_t(b->BytesPerRow());
    out->bits = static_cast<const uint8*>(b->Bits());
    return BytesPerPixel(out->space) ? B_OK : B_BAD_TYPE;
  }
  uint8 header[kTranslatorBitmapHeaderSize];
  // A plain stream is read from its current position, where the header must begin.
  off_t start = source->Position();
  if (start < 0) return status_t(start);
  if (source->ReadAt(start, header, sizeof header) != ssize_t(sizeof header)) return B_BAD_TYPE;
  if (Big32(header) != B_TRANSLATOR_BITMAP) return B_BAD_TYPE;
  float left = BigFloat(header + 4), top = BigFloat(header + 8);
  float right = BigFloat(header + 12), bottom = BigFloat(header + 16);
  // Written as a negated test so that a NaN bound fails it. The limit caps each side at 65536
  // pixels: bounds are inclusive, so left 0 and right 9 mean width 10.
  if (!(right >= left && bottom >= top) || right - left > 65535 || bottom - top > 65535) return B_BAD_TYPE;
  out->width = int(right - left) + 1;
  out->height = int(bottom - top) + 1;
  out->rowBytes = Big32(header + 20);
  out->space = Big32(header + 24);
  size_t dataSize = Big32(header + 28);
  int32 bpp = BytesPerPixel(out->space);
  // A row must hold all its pixels, so 10 pixels of B_RGB32 need at least 40 bytes; more is
  // padding. dataSize is 32 bits wide, which also keeps the buffer below 4 GiB.
  if (!bpp || out->rowBytes < size_t(out->width) * size_t(bpp) ||
      dataSize < out->rowBytes * size_t(out->height))
    return B_BAD_TYPE;
  try {
    out->owned.resize(out->rowBytes * size_t(out->height));
  } catch (const std::bad_alloc&) {
    return B_NO_MEMORY;
  }
  ssize_t n = source->ReadAt(start + off_t(sizeof header), out->owned.data(), out->owned.size());
  // A read error is passed on; a stream that ends early counts as a malformed bitmap.
  if (n != ssize_t(out->owned.size())) return n < 0 ? status_t(n) : B_BAD_TYPE;
  out->bits = out->owned.data();
  return B_OK;
}

// To packed red, green, blue (and alpha when keepAlpha and the source has it).
status_t ToRows(const SourceBitmap& src, bool keepAlpha, PixelRows* rows) {
  rows->width = src.width;
  rows->height = src.height;
  // B_RGB32 has a fourth byte too, but it is not alpha, so only B_RGBA32 gives 4 channels.
  rows->channels = keepAlpha && src.space == B_RGBA32 ? 4 : 3;
  try {
    rows->data.resize(size_t(src.width) * size_t(src.height) * size_t(rows->channels));
  } catch (const std::bad_alloc&) {
    return B_NO_MEMORY;
  }
  const color_map* palette = src.space == B_CMAP8 ? system_colors() : nullptr;
  uint8* o = rows->data.data();
  for (int y = 0; y < src.height; ++y) {
    const uint8* row = src.bits + size_t(y) * src.rowBytes;
    for (int x = 0; x < src.width; ++x) {
      uint8 r, g, b, a = 255;
      switch (src.space) {
        case B_RGB32:
        case B_RGBA32:  // memory order blue, green, red, alpha
          b = row[4 * x];
          g = row[4 * x + 1];
          r = row[4 * x + 2];
          a = row[4 * x + 3];
          break;
        case B_CMAP8: {
          const rgb_color& c = palette->color_list[row[x]];
          r = c.red, g = c.green, b = c.blue;
          break;
        }
        default:  // B_GRAY8
          r = g = b = row[x];
          break;
      }
      *o++ = r;
      *o++ = g;
      *o++ = b;
      if (rows->channels == 4) *o++ = a;
    }
  }
  return B_OK;
}

// Copies the bitmap stream itself, for the generic output type.
status_t CopyStream(const SourceBitmap& src, BPositionIO* destination) {
  uint8 header[kTranslatorBitmapHeaderSize];
  auto put = [&](int at, uint32 v) {
    header[at] = uint8(v >> 24), header[at + 1] = uint8(v >> 16), header[at + 2] = uint8(v >> 8),
    header[at + 3] = uint8(v);
  };
  auto putF = [&](int at, float f) {
    uint32 v;
    std::memcpy(&v, &f, 4);
    put(at, v);
  };
  // Bounds are moved to start at 0, 0: a 10 by 5 source with 40-byte rows gets right 9, bottom 4
  // and data size 200. Row padding is kept, so the rows can go out in one write.
  put(0, B_TRANSLATOR_BITMAP);
  putF(4, 0);
  putF(8, 0);
  putF(12, float(src.width - 1));
  putF(16, float(src.height - 1));
  put(20, uint32(src.rowBytes));
  put(24, src.space);
  put(28, uint32(src.rowBytes * size_t(src.height)));
  if (status_t s = destination->WriteExactly(header, sizeof header); s != B_OK) return s;
  return destination->WriteExactly(src.bits, src.rowBytes * size_t(src.height));
}

}  // namespace

BTranslatorRoster* BTranslatorRoster::Default() {
  static BTranslatorRoster roster;
  return &roster;
}

// The caller frees *ids with delete[]. On B_NO_MEMORY the count is left unset.
status_t BTranslatorRoster::GetAllTranslators(translator_id** ids, int32* count) const {
  if (!ids || !count) return B_BAD_VALUE;
  constexpr int32 n = int32(sizeof kTranslators / sizeof kTranslators[0]);
  *ids = new (std::nothrow) translator_id[n];
  if (!*ids) return B_NO_MEMORY;
  for (int32 i = 0; i < n; ++i) (*ids)[i] = kTranslators[i].id;
  *count = n;
  return B_OK;
}

// Null out pointers are skipped, so a caller can ask for just the parts it needs.
status_t BTranslatorRoster::GetTranslatorInfo(translator_id id, const char** name, const char** info,
                                              int32* version) const {
  const Translator* t = Find(id);
  if (!t) return B_BAD_VALUE;
  if (name) *name = t->name;
  if (info) *info = t->info;
  if (version) *version = t->version;
  return B_OK;
}

status_t BTranslatorRoster::GetInputFormats(translator_id id, const translation_format** formats,
                                            int32* count) const {
  if (!formats || !count) return B_BAD_VALUE;
  if (!Find(id)) return B_BAD_VALUE;
  *formats = kInputs;
  *count = 1;
  return B_OK;
}

status_t BTranslatorRoster::GetOutputFormats(translator_id id, const translation_format** formats,
                                             int32* count) const {
  if (!formats || !count) return B_BAD_VALUE;
  const Translator* t = Find(id);
  if (!t) return B_BAD_VALUE;
  *formats = t->outputs;
  *count = t->outputCount;
  return B_OK;
}

status_t BTranslatorRoster::Translate(BPositionIO* source, const translator_info* info, BMessage* ioExtension,
                                      BPositionIO* destination, uint32 wantOutType, uint32, const char*) {
  // Only the translator id of info is used. Without info the first translator in table order that
  // writes the type is chosen; all of them list the bitmap stream, and CopyStream gives the same
  // bytes whichever is picked.
  if (info) return Translate(info->translator, source, ioExtension, destination, wantOutType);
  for (const Translator& t : kTranslators)
    if (Writes(t, wantOutType)) return Translate(t.id, source, ioExtension, destination, wantOutType);
  return B_NOT_SUPPORTED;
}

status_t BTranslatorRoster::Translate(translator_id id, BPositionIO* source, BMessage*, BPositionIO* destination,
                                      uint32 wantOutType) {
  const Translator* t = Find(id);
  if (!t || !source || !destination) return B_BAD_VALUE;
  if (!Writes(*t, wantOutType)) return B_NOT_SUPPORTED;
  SourceBitmap src;
  if (status_t s = ReadSource(source, &src); s != B_OK) return s;
  if (wantOutType == B_TRANSLATOR_BITMAP) return CopyStream(src, destination);

  PixelRows rows;
  // Only PNG and TGA get alpha; the other encoders are given 3 channels.
  bool alpha = wantOutType == B_PNG_FORMAT || wantOutType == B_TGA_FORMAT;
  if (status_t s = ToRows(src, alpha, &rows); s != B_OK) return s;
  std::vector<uint8> bytes;
  bool ok;
  {
    // The PNG level is a global in stb, so setting it and encoding must not interleave with
    // another thread. Converting the pixels and writing the result stay outside the lock.
    std::lock_guard<std::mutex> hold(encodeLock_);
    switch (wantOutType) {
      case B_PNG_FORMAT: ok = EncodePng(rows, PngCompressionLevel(), &bytes); break;
      case B_JPEG_FORMAT: ok = EncodeJpeg(rows, JpegQuality(), &bytes); break;
      case B_BMP_FORMAT: ok = EncodeBmp(rows, &bytes); break;
      case B_TGA_FORMAT: ok = EncodeTga(rows, &bytes); break;
      case B_PPM_FORMAT: ok = EncodePpm(rows, false, &bytes); break;
      case B_PPM_PLAIN_FORMAT: ok = EncodePpm(rows, true, &bytes); break;
      // Not reached after the Writes check and the bitmap case above; it keeps ok set on every
      // path.
      default: ok = false; break;
    }
  }
  if (!ok || bytes.empty()) return B_ERROR;
  return destination->WriteExactly(bytes.data(), bytes.size());
}

status_t BTranslatorRoster::MakeConfigurationView(translator_id id, BMessage*, BView** view, BRect* extent) {
  // An unknown id is refused before view or extent is touched.
  if (!Find(id)) return B_BAD_VALUE;
  return MakeTranslatorSettingsView(this, id, view, extent);
}

void BTranslatorRoster::SetJpegQuality(int32 quality) {
  // Values out of range are pulled in: 0 becomes 1, 250 becomes 100. Relaxed order is enough
  // because the number stands alone and publishes no other data.
  jpegQuality_.store(std::clamp<int32>(quality, 1, 100), std::memory_order_relaxed);
}

void BTranslatorRoster::SetPngCompressionLevel(int32 level) {
  // 0..9 is zlib's range, from no compression to the strongest: 12 becomes 9.
  pngLevel_.store(std::clamp<int32>(level, 0, 9), std::memory_order_relaxed);
}
