/*
 * Turns a text event list or a Standard MIDI File into events stamped with output frames. Both
 * readers load the whole file through one bounded read, then pass the contents to a parser that
 * works on memory only and uses the path just to head its messages. The text parser appends each
 * event as soon as its line is accepted, so a failure leaves the earlier ones in the caller's
 * vector. The MIDI parser gathers and merges its tracks in ticks first and appends only once
 * nothing can fail. Neither clears the vector beforehand.
 */
#include "render/EventList.h"

#include "sys/AtomicFile.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <cctype>
#include <sstream>

namespace {

// A regular file of at most 16 MiB: /dev/zero, a FIFO or a huge file is refused.
bool ReadWhole(const std::string& path, std::string* text, std::string* error) {
  return ReadRegularFile(path, kMaxInputFileSize, text, error);
}

// A whole decimal integer in lo..hi, nothing else.
bool ParseInteger(const std::string& word, int64 lo, int64 hi, int64* value) {
  // Without this test an empty word could pass as 0, since strtoll would stop at once on the
  // terminator.
  if (word.empty()) return false;
  // The scan refuses what strtoll would let through, such as leading white space or an embedded
  // NUL. A sign may stand only in first place.
  for (size_t i = 0; i < word.size(); ++i) {
    if (!(std::isdigit(static_cast<unsigned char>(word[i])) || (i == 0 && (word[i] == '-' || word[i] == '+'))))
      return false;
  }
  // strtoll sets errno on overflow but does not clear it on success, so a stale value would look
  // like a failure.
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(word.c_str(), &end, 10);
  // A lone sign passes the scan but converts nothing, which leaves end on the sign and fails here.
  // *value is written only on success.
  if (errno != 0 || *end != '\0' || v < lo || v > hi) return false;
  *value = v;
  return true;
}

}  // namespace

bool ParseEventList(const std::string& text, const std::string& name, std::vector<render_event>* events,
                    std::string* error) {
  std::istringstream lines(text);
  std::string line;
  int lineNumber = 0;
  int64 previous = 0;  // the frame of the event before: a list is in time order
  while (std::getline(lines, line)) {
    // Blank and comment lines count too, so the number in a message matches the line in an editor.
    ++lineNumber;
    const size_t hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    std::istringstream in(line);
    std::vector<std::string> words;
    // Extraction splits on any white space, including a carriage return, so files with CRLF line
    // ends read the same.
    for (std::string w; in >> w;) words.push_back(w);
    if (words.empty()) continue;

    auto fail = [&](const std::string& why) {
      *error = name + ":" + std::to_string(lineNumber) + ": " + why;
      return false;
    };
    render_event e;
    int64 v = 0;
    if (!ParseInteger(words[0], 0, INT64_MAX, &v)) return fail("bad frame '" + words[0] + "'");
    // A line out of place is far more often a typing slip than a wish to reorder.
    if (v < previous)
      return fail("frame " + words[0] + " comes before the previous event's frame " + std::to_string(previous) +
                  " (events are listed in time order)");
    // Equal frames pass the test above; such events keep their file order.
    previous = v;
    e.frame = v;
    if (words.size() < 2) return fail("missing event kind");
    const std::string& kind = words[1];
    if (kind == "alloff" || kind == "soundoff") {
      if (words.size() != 2) return fail(kind + " takes no values");
      e.kind = kind == "alloff" ? render_event::kAllNotesOff : render_event::kAllSoundOff;
      events->push_back(e);
      continue;
    }
    if (kind == "bend" || kind == "program") {
      const bool bend = kind == "bend";
      if (words.size() != 4) return fail(kind + (bend ? " needs CHANNEL VALUE" : " needs CHANNEL PROGRAM"));
      if (!ParseInteger(words[2], 0, 15, &v)) return fail("bad channel '" + words[2] + "' (0..15)");
      e.channel = uint8(v);
      if (bend) {
        if (!ParseInteger(words[3], -8192, 8191, &v)) return fail("bad bend '" + words[3] + "' (-8192..8191)");
        e.kind = render_event::kPitchBend;
        // The signed bend is shifted to 0..16383 and split into two 7-bit halves: 0 becomes 8192,
        // stored as 0 and 64, and 8191 becomes 16383, stored as 127 and 127.
        e.data1 = uint8((v + 8192) & 127);
        e.data2 = uint8((v + 8192) >> 7);
      } else {
        if (!ParseInteger(words[3], 0, 127, &v)) return fail("bad program '" + words[3] + "' (0..127)");
        e.kind = render_event::kProgram;
        e.data1 = uint8(v);
      }
      events->push_back(e);
      continue;
    }
    // Names the last value of the line for the message, as the three remaining kinds share one
    // five-word shape.
    const char* second;
    if (kind == "on") {
      e.kind = render_event::kNoteOn;
      second = "velocity";
    } else if (kind == "off") {
      e.kind = render_event::kNoteOff;
      second = "velocity";
    } else if (kind == "cc") {
      e.kind = render_event::kControlChange;
      second = "value";
    } else {
      return fail("unknown event '" + kind + "' (on, off, cc, bend, program, alloff or soundoff)");
    }
    if (words.size() != 5)
      return fail(kind + " needs CHANNEL " + (kind == "cc" ? "CONTROLLER" : "NOTE") + " " +
                  (kind == "cc" ? "VALUE" : "VELOCITY"));
    if (!ParseInteger(words[2], 0, 15, &v)) return fail("bad channel '" + words[2] + "' (0..15)");
    e.channel = uint8(v);
    if (!ParseInteger(words[3], 0, 127, &v))
      return fail(std::string("bad ") + (kind == "cc" ? "controller" : "note") + " '" + words[3] + "' (0..127)");
    e.data1 = uint8(v);
    if (!ParseInteger(words[4], 0, 127, &v)) return fail(std::string("bad ") + second + " '" + words[4] + "' (0..127)");
    e.data2 = uint8(v);
    // The kind stays as written: velocity 0 remains a note-on here and controllers 120 and 123
    // remain control changes, unlike in the MIDI parser.
    events->push_back(e);
  }
  return true;
}

bool ReadEventList(const std::string& path, std::vector<render_event>* events, std::string* error) {
  std::string text;
  if (!ReadWhole(path, &text, error)) return false;
  return ParseEventList(text, path, events, error);
}

namespace {

// A cursor over one track chunk. It borrows the bytes, which must outlive it, and keeps pos at or
// below end; its methods return false instead of passing end.
struct midi_reader {
  const std::vector<uint8>& bytes;
  size_t pos;
  size_t end;

  bool Byte(uint8* b) {
    if (pos >= end) return false;
    *b = bytes[pos++];
    return true;
  }
  // Each byte adds seven low bits and a set high bit means more follow: 0x81 0x48 gives 1 * 128 +
  // 72 = 200.
  bool Quantity(uint32* v) {  // variable-length, at most four bytes
    *v = 0;
    for (int i = 0; i < 4; ++i) {
      uint8 b;
      if (!Byte(&b)) return false;
      *v = (*v << 7) | (b & 0x7f);
      if (!(b & 0x80)) return true;
    }
    return false;
  }
  bool Skip(uint32 n) {
    // Comparing with the remaining length avoids the overflow that pos + n could meet.
    if (end - pos < n) return false;
    pos += n;
    return true;
  }
};

// Reads n big-endian bytes, at most four for the result to fit: 0x01 0xe0 gives 480. It checks no
// bounds, so callers must have done so.
uint32 Big(const std::vector<uint8>& b, size_t at, int n) {
  uint32 v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | b[at + size_t(i)];
  return v;
}

// Either a tempo change or a playable event; the tempo flag tells whether microsPerQuarter or
// event holds the content.
struct timed_event {
  uint64 tick;
  int track;
  size_t order;
  bool tempo;
  uint32 microsPerQuarter;
  render_event event;
};

}  // namespace

bool ParseMidiFile(const std::vector<uint8>& bytes, const std::string& name, double frameRate,
                   std::vector<render_event>* events, std::string* error) {
  auto fail = [&](const std::string& why) {
    *error = name + ": " + why;
    return false;
  };
  // Fourteen bytes are the chunk name, its length and the three 16-bit fields read below.
  if (bytes.size() < 14 || std::memcmp(bytes.data(), "MThd", 4) != 0) return fail("not a Standard MIDI File");
  const uint32 headerLength = Big(bytes, 4, 4);
  if (headerLength < 6 || bytes.size() < 8 + size_t(headerLength)) return fail("truncated header");
  const uint32 format = Big(bytes, 8, 2);
  const uint32 trackCount = Big(bytes, 10, 2);
  const uint32 division = Big(bytes, 12, 2);
  if (format > 1) return fail("MIDI file type " + std::to_string(format) + " is not supported (types 0 and 1 are)");
  if (division == 0) return fail("bad time division 0");

  std::vector<timed_event> all;
  size_t pos = 8 + headerLength;
  size_t order = 0;
  for (uint32 track = 0; track < trackCount; ++track) {
    // Skip chunks that are not tracks, as the format asks.
    for (;;) {
      if (bytes.size() - pos < 8) return fail("truncated: track " + std::to_string(track + 1) + " missing");
      const uint32 length = Big(bytes, pos + 4, 4);
      if (bytes.size() - pos - 8 < length) return fail("truncated track " + std::to_string(track + 1));
      if (std::memcmp(&bytes[pos], "MTrk", 4) == 0) break;
      pos += 8 + size_t(length);
    }
    const uint32 length = Big(bytes, pos + 4, 4);
    // The reader ends with the chunk, so a damaged event cannot read on into the next track.
    midi_reader r{bytes, pos + 8, pos + 8 + length};
    pos += 8 + size_t(length);
    // Restarts for each track, because all tracks count from the same origin.
    uint64 tick = 0;
    uint8 running = 0;
    const std::string where = " in track " + std::to_string(track + 1);
    while (r.pos < r.end) {
      uint32 delta;
      if (!r.Quantity(&delta)) return fail("bad delta time" + where);
      tick += delta;
      uint8 status;
      if (!r.Byte(&status)) return fail("truncated event" + where);
      if (status == 0xff) {  // meta event; cancels running status
        running = 0;
        uint8 type;
        uint32 n;
        // The length check must come before the tempo bytes are read, as Big has no bounds of its
        // own.
        if (!r.Byte(&type) || !r.Quantity(&n) || r.end - r.pos < n) return fail("truncated meta event" + where);
        if (type == 0x51 && n == 3) {
          timed_event t{tick, int(track), order++, true, Big(bytes, r.pos, 3), {}};
          all.push_back(t);
        }
        r.pos += n;
        if (type == 0x2f) break;  // end of track
        continue;
      }
      if (status == 0xf0 || status == 0xf7) {  // system exclusive; cancels running status
        running = 0;
        uint32 n;
        if (!r.Quantity(&n) || !r.Skip(n)) return fail("truncated system exclusive event" + where);
        continue;
      }
      uint8 first;
      // A clear high bit means the byte is already the first data byte, and the track's last
      // channel status applies again.
      if (status & 0x80) {
        if (status >= 0xf0) return fail("unexpected status byte" + where);
        running = status;
        if (!r.Byte(&first)) return fail("truncated event" + where);
      } else {
        if (!running) return fail("data byte without a status" + where);
        first = status;
        status = running;
      }
      const uint8 type = status & 0xf0;
      const uint8 channel = status & 0x0f;
      uint8 second = 0;
      // Program change and channel pressure carry a single data byte; reading a second would
      // swallow the next delta time.
      if (type != 0xc0 && type != 0xd0 && !r.Byte(&second)) return fail("truncated event" + where);
      if ((first | second) & 0x80) return fail("bad data byte" + where);
      render_event e;
      e.channel = channel;
      e.data1 = first;
      e.data2 = second;
      if (type == 0x80 || (type == 0x90 && second == 0)) {
        e.kind = render_event::kNoteOff;
      } else if (type == 0x90) {
        e.kind = render_event::kNoteOn;
      } else if (type == 0xb0 && first == 123) {
        e.kind = render_event::kAllNotesOff;
      } else if (type == 0xb0 && first == 120) {
        e.kind = render_event::kAllSoundOff;
      } else if (type == 0xb0) {
        e.kind = render_event::kControlChange;
      } else if (type == 0xe0) {
        e.kind = render_event::kPitchBend;
      } else if (type == 0xc0) {
        e.kind = render_event::kProgram;
      } else {
        // The tick has already advanced, so dropping the event does not shift those after it.
        continue;  // pressure: the synthesizer ignores it
      }
      all.push_back(timed_event{tick, int(track), order++, false, 0, e});
    }
  }

  // Events were pushed in track order, so stability keeps their order within a track. At equal
  // ticks a tempo in an earlier track takes its place before the notes of later ones.
  std::stable_sort(all.begin(), all.end(), [](const timed_event& a, const timed_event& b) {
    if (a.tick != b.tick) return a.tick < b.tick;
    return a.track < b.track;
  });

  // Ticks to seconds through the tempo map (120 beats a minute until the first tempo).
  const bool smpte = (division & 0x8000) != 0;
  double secondsPerTick;
  if (smpte) {
    // The high byte is the negated frame rate: 0xe728 gives 256 - 231 = 25 frames of 40 ticks, or
    // 1 ms a tick.
    const int fps = 256 - int(division >> 8);
    const int perFrame = int(division & 0xff);
    if (fps <= 0 || perFrame == 0) return fail("bad time division");
    secondsPerTick = 1.0 / (double(fps == 29 ? 29.97 : fps) * perFrame);
  } else {
    secondsPerTick = 0.5 / double(division);
  }
  double seconds = 0.0;
  uint64 lastTick = 0;
  for (const timed_event& t : all) {
    // Each span is timed at the tempo in force before this event. With division 480, a tempo of
    // 250000 at tick 480 falls at 0.5 s and a note at tick 960 at 0.75 s, frame 36000 at 48000 Hz.
    seconds += double(t.tick - lastTick) * secondsPerTick;
    lastTick = t.tick;
    if (t.tempo) {
      // SMPTE ticks are fixed in real time, so tempo changes do not affect them; a zero tempo
      // keeps the previous one.
      if (!smpte && t.microsPerQuarter > 0) secondsPerTick = double(t.microsPerQuarter) / 1e6 / double(division);
      continue;
    }
    render_event e = t.event;
    // An absurd tempo or tick count can ask for more frames than an int64 holds; such
    // an event saturates at INT64_MAX and the render length check refuses it by name.
    const double frame = std::round(seconds * frameRate);
    // The limit lies just under 2^63, because converting a larger double to int64 is undefined.
    e.frame = frame < 9.2e18 ? int64(frame) : INT64_MAX;
    events->push_back(e);
  }
  return true;
}

bool ReadMidiFile(const std::string& path, double frameRate, std::vector<render_event>* events, std::string* error) {
  std::string text;
  if (!ReadWhole(path, &text, error)) return false;
  // Where char is signed, this conversion turns negative values back into 128..255, which the
  // status tests rely on.
  std::vector<uint8> bytes(text.begin(), text.end());
  return ParseMidiFile(bytes, path, frameRate, events, error);
}
