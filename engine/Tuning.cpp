/*
 * Reads Scala scale and keyboard-map texts and combines the two into a frequency for each MIDI
 * note. Both parsers split their text with Lines, which drops comments but keeps the original line
 * numbers for error messages. BuildTuning then finds each note's ratio to the middle note and
 * scales it so that the reference note gets the map's frequency. All three write their result just
 * once everything has succeeded, so a failure leaves the caller's object as it was, and error may
 * be null.
 */
#include "engine/Tuning.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace {

// The lines of a text, each with its 1-based number, without comment lines (those
// starting with "!") and without the line end (\n, \r\n).
struct text_line {
  int32_t number;
  // A view into the parsed text, not a copy, so it must not outlive that text.
  std::string_view text;
};

std::vector<text_line> Lines(std::string_view text) {
  std::vector<text_line> lines;
  int32_t number = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    ++number;
    if (line.empty() || line.front() != '!') lines.push_back({number, line});
    pos = end + 1;
  }
  return lines;
}

// The number of the text's last line (0 for an empty text).
int32_t CountLines(std::string_view text) {
  int32_t n = 0;
  for (size_t pos = 0; pos < text.size(); ++n) {
    const size_t end = text.find('\n', pos);
    pos = end == std::string_view::npos ? text.size() : end + 1;
  }
  return n;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::string_view FirstToken(std::string_view s) {
  s = Trim(s);
  size_t end = 0;
  while (end < s.size() && s[end] != ' ' && s[end] != '\t') ++end;
  return s.substr(0, end);
}

// The result is false in every case, so a parser can report and leave with a single return
// statement.
bool Fail(std::string* error, int32_t line, const std::string& what) {
  if (error) *error = "line " + std::to_string(line) + ": " + what;
  return false;
}

// A whole number that fills the token; false for anything else or beyond 10^9.
bool ParseInteger(std::string_view token, int64_t* out) {
  if (token.empty()) return false;
  size_t i = 0;
  bool negative = false;
  if (token[0] == '-' || token[0] == '+') {
    negative = token[0] == '-';
    i = 1;
  }
  if (i == token.size()) return false;
  int64_t value = 0;
  for (; i < token.size(); ++i) {
    if (token[i] < '0' || token[i] > '9') return false;
    value = value * 10 + (token[i] - '0');
    // Checked after every digit, so value is at most 10^9 before the next multiplication and
    // cannot overflow, however long the token is.
    if (value > 1000000000) return false;
  }
  *out = negative ? -value : value;
  return true;
}

// A decimal number that fills the token (no exponent, no hex, no inf or nan).
bool ParseDecimal(std::string_view token, double* out) {
  if (token.empty()) return false;
  bool digit = false;
  for (size_t i = 0; i < token.size(); ++i) {
    const char c = token[i];
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (!(c == '.' || ((c == '-' || c == '+') && i == 0))) {
      return false;
    }
  }
  if (!digit) return false;
  // strtod needs a terminating null, which a view into a longer text does not have.
  const std::string copy(token);
  char* end = nullptr;
  errno = 0;
  const double value = std::strtod(copy.c_str(), &end);
  // The end check refuses what the character test lets through, such as "1.2.3", where strtod
  // stops at the second point.
  if (end != copy.c_str() + copy.size() || errno == ERANGE || !std::isfinite(value)) return false;
  *out = value;
  return true;
}

// One pitch line of a scale: the ratio it gives, or false with what is wrong.
bool ParsePitch(std::string_view line, double* ratio, std::string* what) {
  const std::string_view token = FirstToken(line);
  if (token.empty()) {
    *what = "a pitch is missing (cents such as 100.0, or a ratio such as 3/2)";
    return false;
  }
  // The point alone decides the kind of pitch: "100.0" is cents and gives 2^(100/1200), about
  // 1.0595, while "2" is the ratio 2/1.
  if (token.find('.') != std::string_view::npos) {
    double cents;
    // The bound keeps exp2 within a double: 10^6 / 1200 is about 833, and the largest exponent is
    // just under 1024.
    if (!ParseDecimal(token, &cents) || std::fabs(cents) > 1e6) {
      *what = "\"" + std::string(token) + "\" is not a number of cents";
      return false;
    }
    *ratio = std::exp2(cents / 1200.0);
    return true;
  }
  const size_t slash = token.find('/');
  int64_t num, den = 1;
  if (!ParseInteger(token.substr(0, slash), &num) ||
      (slash != std::string_view::npos && !ParseInteger(token.substr(slash + 1), &den))) {
    *what = "\"" + std::string(token) + "\" is not a ratio (such as 3/2) or cents (such as 100.0)";
    return false;
  }
  if (num <= 0 || den <= 0) {
    *what = "the ratio " + std::string(token) + " is not positive";
    return false;
  }
  *ratio = double(num) / double(den);
  return true;
}

}  // namespace

bool ParseScala(std::string_view text, scala_scale* out, std::string* error) {
  const std::vector<text_line> lines = Lines(text);
  // Something missing is reported one line past the end of the text. This count includes comment
  // lines, which lines.size() does not.
  const int32_t lastLine = CountLines(text);
  if (lines.empty()) return Fail(error, lastLine + 1, "the description line is missing");
  if (lines.size() < 2) return Fail(error, lastLine + 1, "the number of pitches is missing");
  scala_scale scale;
  scale.description = std::string(Trim(lines[0].text));
  int64_t count;
  const text_line& countLine = lines[1];
  // Just the first token counts, so "12 notes" reads as 12.
  if (!ParseInteger(FirstToken(countLine.text), &count) || count < 1 || count > 4096)
    return Fail(error, countLine.number,
                "\"" + std::string(Trim(countLine.text)) + "\" is not a number of pitches (1 to 4096)");
  for (int64_t i = 0; i < count; ++i) {
    // The pitches follow the description and the count. Lines after the last announced pitch are
    // ignored.
    const size_t index = size_t(2 + i);
    if (index >= lines.size())
      return Fail(error, lastLine + 1,
                  "the scale ends after " + std::to_string(i) + " of its " + std::to_string(count) + " pitches");
    double ratio;
    std::string what;
    if (!ParsePitch(lines[index].text, &ratio, &what)) return Fail(error, lines[index].number, what);
    scale.ratios.push_back(ratio);
  }
  *out = std::move(scale);
  return true;
}

bool ParseKeyboardMap(std::string_view text, keyboard_map* out, std::string* error) {
  std::vector<text_line> lines;
  for (const text_line& l : Lines(text))
    if (!Trim(l.text).empty()) lines.push_back(l);  // blank lines carry nothing here
  const int32_t lastLine = CountLines(text);
  static const char* const kHeader[] = {"the map size",     "the first note",     "the last note",
                                        "the middle note",  "the reference note", "the reference frequency",
                                        "the octave degree"};
  keyboard_map map;
  int64_t values[7] = {};
  for (int h = 0; h < 7; ++h) {
    if (size_t(h) >= lines.size()) return Fail(error, lastLine + 1, std::string(kHeader[h]) + " is missing");
    const text_line& l = lines[size_t(h)];
    const std::string_view token = FirstToken(l.text);
    // The frequency is the one header value that may have a fraction, so it goes straight into the
    // map and its place in values stays unused.
    if (h == 5) {
      if (!ParseDecimal(token, &map.frequency) || !(map.frequency > 0.0) || map.frequency > 1e6)
        return Fail(error, l.number, "\"" + std::string(token) + "\" is not a frequency in Hz");
      continue;
    }
    if (!ParseInteger(token, &values[h]))
      return Fail(error, l.number, "\"" + std::string(token) + "\" is not a whole number (" + kHeader[h] + ")");
    const bool note = h >= 1 && h <= 4;
    if (note && (values[h] < 0 || values[h] > 127))
      return Fail(error, l.number, std::string(kHeader[h]) + " must be a MIDI note, 0 to 127");
    if ((h == 0 && (values[h] < 0 || values[h] > 128)) || (h == 6 && (values[h] < 0 || values[h] > 4096)))
      return Fail(error, l.number, std::string(kHeader[h]) + " is out of range");
  }
  map.first = int32_t(values[1]);
  map.last = int32_t(values[2]);
  map.middle = int32_t(values[3]);
  map.reference = int32_t(values[4]);
  map.octaveDegree = int32_t(values[6]);
  if (map.first > map.last) return Fail(error, lines[2].number, "the last note is below the first");
  // The map size decides how many entries are taken; further lines are ignored. A size of 0 leaves
  // the map empty, which NoteRatio treats as one scale degree per key.
  for (int64_t i = 0; i < values[0]; ++i) {
    const size_t index = size_t(7 + i);
    if (index >= lines.size()) {
      map.map.push_back(-1);  // entries left out at the end are unmapped
      continue;
    }
    const std::string_view token = FirstToken(lines[index].text);
    int64_t degree;
    if (token == "x" || token == "X") {
      map.map.push_back(-1);
    } else if (ParseInteger(token, &degree) && degree >= 0 && degree <= 100000) {
      map.map.push_back(int32_t(degree));
    } else {
      return Fail(error, lines[index].number, "\"" + std::string(token) + "\" is not a scale degree or x");
    }
  }
  *out = std::move(map);
  return true;
}

namespace {

// Rounds down where plain division rounds towards zero, so that a - b * result lies in 0..b-1 for
// negative a too: -1 by 12 gives -1, -12 gives -1 and -13 gives -2. b must be positive.
int64_t FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// The ratio of scale degree d to degree 0, the scale repeating at its last pitch.
double DegreeRatio(const scala_scale& scale, int64_t d) {
  // Degree 0 is the unlisted 1/1, so degree 1 is ratios[0], and the last ratio is the step from
  // one period to the next. With 12 pitches ending in 2/1, degree 12 is period 1, index 0, ratio
  // 2; degree -1 is period -1, index 11, so ratios[10] / 2. The scale must not be empty.
  const int64_t n = int64_t(scale.ratios.size());
  const int64_t period = FloorDiv(d, n);
  const int64_t index = d - period * n;
  const double within = index == 0 ? 1.0 : scale.ratios[size_t(index - 1)];
  return within * std::pow(scale.ratios.back(), double(period));
}

// The ratio of a note to the middle note's, or false when the mapping leaves it out.
bool NoteRatio(const scala_scale& scale, const keyboard_map& map, int32_t note, double* ratio) {
  const int64_t i = int64_t(note) - map.middle;
  if (map.map.empty()) {
    *ratio = DegreeRatio(scale, i);
    return true;
  }
  const int64_t m = int64_t(map.map.size());
  // The map repeats in both directions from the middle note. With 12 entries and middle 60, note
  // 59 has i = -1, so repeat is -1 and entry 11 is used, lowered by the ratio of octaveDegree.
  const int64_t repeat = FloorDiv(i, m);
  const int32_t degree = map.map[size_t(i - repeat * m)];
  if (degree < 0) return false;
  *ratio = DegreeRatio(scale, degree) * std::pow(DegreeRatio(scale, map.octaveDegree), double(repeat));
  return true;
}

}  // namespace

bool BuildTuning(const scala_scale& scale, const keyboard_map& map, tuning_table* out, std::string* error) {
  if (scale.ratios.empty()) {
    if (error) *error = "the scale has no pitches";
    return false;
  }
  double reference;
  // The reference note has to be mapped, but it may lie outside first..last, as that range just
  // limits which keys get a frequency.
  if (!NoteRatio(scale, map, map.reference, &reference) || !(reference > 0.0) || !std::isfinite(reference)) {
    if (error) *error = "the reference note " + std::to_string(map.reference) + " is not mapped";
    return false;
  }
  tuning_table table;
  for (int32_t note = 0; note < 128; ++note) {
    double ratio;
    if (note < map.first || note > map.last || !NoteRatio(scale, map, note, &ratio)) continue;
    // Dividing by the reference ratio gives the reference note exactly map.frequency. In twelve
    // equal steps with middle 60 and reference 69 at 440 Hz, reference is about 1.6818, so note 60
    // gets about 261.63 Hz.
    const double f = map.frequency * ratio / reference;
    // Far outside what any sound plays: such a key stays silent.
    if (std::isfinite(f) && f >= 0.01 && f <= 100000.0) table.freq[note] = float(f);
  }
  *out = table;
  return true;
}

float EqualTemperedFrequency(int32_t note) {
  // The natural logarithm of one semitone's ratio, so that exp multiplies by 2 every 12 notes: 69
  // gives 440 Hz, and 81 about 880. The rounding to float is part of the result; computing in
  // double would shift the last bits of the pitches.
  const float l = float(std::log(2.0) / 12.0);
  return 440.0f * std::exp(l * float(int(note) - 69));
}
