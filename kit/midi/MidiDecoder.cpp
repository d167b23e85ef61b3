#include "MidiDecoder.h"

int MidiDecoder::DataLength(uint8 status) {
  switch (status & 0xF0) {
    case 0xC0:
    case 0xD0:
      return 1;
    case 0x80:
    case 0x90:
    case 0xA0:
    case 0xB0:
    case 0xE0:
      return 2;
    default:
      return 0;
  }
}

void MidiDecoder::Reset() {
  running_ = 0;
  have_ = 0;
  need_ = 0;
  skipping_ = false;
}

bool MidiDecoder::Push(uint8 byte, MidiMessage* out) {
  if (byte >= 0xF8) return false;  // real-time: no effect on the message around it

  if (byte & 0x80) {
    // Any status byte ends what came before; an unfinished message is dropped.
    have_ = 0;
    if (byte < 0xF0) {
      running_ = byte;
      need_ = DataLength(byte);
      skipping_ = false;
    } else {
      // System exclusive and system common cancel running status; their data
      // bytes are skipped up to the next status byte.
      running_ = 0;
      need_ = 0;
      skipping_ = byte != 0xF7 && byte != 0xF6;
    }
    return false;
  }

  if (skipping_ || running_ == 0) return false;  // data of something we skip, or stray
  data_[have_++] = byte;
  if (have_ < need_) return false;
  have_ = 0;  // running status: the next data byte starts the same kind again

  out->status = running_;
  out->data1 = data_[0];
  out->data2 = need_ == 2 ? data_[1] : 0;
  if (out->Kind() == 0x90 && out->data2 == 0) out->status = uint8(0x80 | out->Channel());
  return true;
}
