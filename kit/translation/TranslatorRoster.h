// BTranslatorRoster: the image translators this program carries, in a fixed order
// with fixed ids: PNG (1), JPEG (2), BMP (3), TGA (4), PPM (5). Each reads the kit's
// bitmap stream (B_TRANSLATOR_BITMAP) and writes its format; each lists the generic
// B_TRANSLATOR_BITMAP first among its output formats, then its own formats, so a
// caller that wants file formats skips the generic one.
//
// Thread: any thread but the audio thread; encoding is serialised internally.
#pragma once

#include <atomic>
#include <mutex>

#include "DataIO.h"
#include "Rect.h"
#include "TranslationDefs.h"

class BMessage;
class BView;

constexpr translator_id kPngTranslator = 1;
constexpr translator_id kJpegTranslator = 2;
constexpr translator_id kBmpTranslator = 3;
constexpr translator_id kTgaTranslator = 4;
constexpr translator_id kPpmTranslator = 5;

class BTranslatorRoster {
 public:
  static BTranslatorRoster* Default();

  // ids: a new[] array the caller delete[]s.
  status_t GetAllTranslators(translator_id** ids, int32* count) const;
  status_t GetTranslatorInfo(translator_id id, const char** name, const char** info, int32* version) const;
  // formats: the roster's own table; valid for the life of the program.
  status_t GetInputFormats(translator_id id, const translation_format** formats, int32* count) const;
  status_t GetOutputFormats(translator_id id, const translation_format** formats, int32* count) const;

  // Reads a bitmap stream from source (from its current position; a BBitmapStream or
  // any stream holding the same bytes) and writes it to destination as wantOutType.
  // info->translator chooses the translator; with no info the first translator that
  // writes wantOutType does. ioExtension is accepted and unused: settings are the
  // roster's session settings below. hintType and hintMIME are unused.
  // B_BAD_VALUE for an unknown id or a missing stream, B_NOT_SUPPORTED for a type the
  // translator does not write, B_BAD_TYPE for a source that is no bitmap stream,
  // a write's status when the destination fails.
  status_t Translate(BPositionIO* source, const translator_info* info, BMessage* ioExtension,
                     BPositionIO* destination, uint32 wantOutType, uint32 hintType = 0,
                     const char* hintMIME = nullptr);
  status_t Translate(translator_id id, BPositionIO* source, BMessage* ioExtension,
                     BPositionIO* destination, uint32 wantOutType);

  // Window thread. A new settings view of the translator (TranslatorSettingsView.h;
  // the caller owns it) in *view, and in *extent the rectangle it needs. B_BAD_VALUE
  // for an unknown id or no view pointer, leaving view and extent as they were.
  status_t MakeConfigurationView(translator_id id, BMessage* ioExtension, BView** view, BRect* extent);

  // Session settings, kept until the program ends. Any thread.
  int32 JpegQuality() const { return jpegQuality_.load(std::memory_order_relaxed); }
  void SetJpegQuality(int32 quality);  // clamped to 1..100; 90 at start
  int32 PngCompressionLevel() const { return pngLevel_.load(std::memory_order_relaxed); }
  void SetPngCompressionLevel(int32 level);  // clamped to 0..9; 6 at start

 private:
  BTranslatorRoster() = default;

  std::mutex encodeLock_;  // the encoder keeps its options in globals
  std::atomic<int32> jpegQuality_{90};
  std::atomic<int32> pngLevel_{6};
};
