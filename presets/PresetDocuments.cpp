/*
 * Converts between a sound_state and the markup tree of a preset document, in both directions. The
 * Construct functions build elements from the state, and the Write functions wrap them in a
 * document and save it. ReadSound finds the function element, leaves it to ReadFunction, and goes
 * on to the groups only if that result is valid. Texts found go into the state at once, while work
 * beyond it is queued in the document_reading. Element names are spelled out on both sides, so a
 * change to one must be made to the other or saved documents lose that value on loading.
 */
#include "presets/PresetDocuments.h"

#include <cstdio>
#include <cstdlib>

#include <algorithm>

#include "presets/FieldText.h"
#include "sys/FileType.h"

const char kPresetDoctypeURL[] = "https://kvo-synth.example.org/dtd/kvo-preset-0.2.dtd";
const char kFunctionFileType[] = "text/qd-Kvo-function";
const char kSoundFileType[] = "text/qd-Kvo-sound";
const char kNotAFunctionAlert[] = "This is not a valid function.";

namespace {

// The element's text as a field takes it; false when the element is missing.
bool LookupText(const MXFragment* within, const char* name, BString* text) {
  // When the element is missing *text is not touched, which is how absent elements leave the old
  // value in the state.
  const MXFragment* element = FindElement(within, name);
  if (!element) return false;
  *text = element->GetContainedText();
  return true;
}

// Puts the text of `name` into the field, whose message is then to be sent.
void PutIntoField(sound_state& state, document_reading& r, const MXFragment* within, const char* name,
                  preset_field field) {
  // The lookup writes straight into the state's field, and only a field that was found is queued.
  // The order of the calls to this function is therefore the order in which fields are committed.
  if (!within || !LookupText(within, name, &state.fields[field])) return;
  r.fields.push_back(field);
}

MXFragment* TextElement(const char* name, const BString& text) {
  return new MXFragment(MXString(name), MXString(text));
}

MXFragment* InfoElement(const BString& author) {
  MXFragment* info = new MXFragment(MXFragment::kElement, MXString("info"));
  info->Add(TextElement("kvoversion", kKvoVersion));
  info->Add(TextElement("author", author));
  return info;
}

MXFragment* PairElement(const char* name, const BString& x, const BString& y) {
  MXFragment* pair = new MXFragment(MXFragment::kElement, MXString(name));
  pair->Add(TextElement("x", x));
  pair->Add(TextElement("y", y));
  return pair;
}

}  // namespace

MXFragment* FindElement(const MXFragment* within, const char* name) {
  // Accepting null lets lookups be chained: when display is missing, the searches inside it find
  // nothing and need no test of their own.
  if (!within) return nullptr;
  const MXFragmentList found = within->FindFragment(MXFragment::kElement, MXString(name));
  return found.CountItems() > 0 ? found.FragmentAt(0) : nullptr;
}

MXDocument* ConstructDocumentTemplate(MXString rootName) {
  return new MXDocument(rootName, MXString("SYSTEM"), MXString(kPresetDoctypeURL));
}

MXFragment* ConstructFunctionElement(const sound_state& state) {
  const bool sample = state.isSample;
  const BString* f = state.fields;
  // The element's name is what tells ReadFunction which kind of function it has, so name and
  // contents must follow the same flag.
  MXFragment* root = new MXFragment(MXFragment::kElement, MXString(sample ? "kvosamplefunction" : "kvofunction"));
  // info comes first; building it first gives the same tree as inserting it in front.
  root->Add(InfoElement(state.functionAuthor));
  if (sample) {
    root->Add(TextElement("samplefile", state.sampleFile));
    root->Add(TextElement("frequency", f[kSampleFrequencyField]));
  } else {
    root->Add(TextElement("expression", f[kExpressionField]));
  }
  MXFragment* display = new MXFragment(MXFragment::kElement, MXString("display"));
  display->Add(TextElement("width", f[kDisplayWidthField]));
  display->Add(PairElement("linkfunction", f[kLinkFunctionXField], f[kLinkFunctionYField]));
  display->Add(PairElement("linkscreenrel", f[kLinkScreenXField], f[kLinkScreenYField]));
  root->Add(display);
  return root;
}

namespace {
bool IsElement(const MXFragment* f, const char* name) {
  return f && f->Type() == MXFragment::kElement && f->Name() == name;
}
}  // namespace

document_reading ReadFunction(sound_state& state, const MXFragment* f, const std::string& appDirectory) {
  document_reading r;
  if (IsElement(f, "kvofunction")) {
    BString expression;
    if (LookupText(f, "expression", &expression)) {
      // The state takes the new expression and kind before anything is compiled. The expression is
      // not queued in r.fields, because r.function carries it to the compile.
      state.fields[kExpressionField] = expression;
      state.isSample = false;
      r.install = document_reading::kCompile;
      r.function = expression.Std();
    }
  } else if (IsElement(f, "kvosamplefunction")) {
    BString file;
    // The frequency is in its field before the load, whose own message reads it.
    PutIntoField(state, r, f, "frequency", kSampleFrequencyField);
    if (LookupText(f, "samplefile", &file)) {
      // Only the request is recorded: isSample and sampleFile in the state are not changed by this
      // branch.
      r.install = document_reading::kLoadSample;
      // With appDirectory "/opt/kvo", "bell.wav" becomes "/opt/kvo/samples/bell.wav", while
      // "/tmp/bell.wav" is used as it stands.
      r.function = file.ByteAt(0) == '/' ? file.Std() : appDirectory + "/samples/" + file.Std();
    }
  } else {
    r.alerts.push_back(kNotAFunctionAlert);
    return r;
  }
  // An element of the right name is valid even without an expression or samplefile, so its display
  // settings, and in ReadSound the groups, are still read.
  r.valid = true;

  LookupText(FindElement(f, "info"), "author", &state.functionAuthor);
  const MXFragment* display = FindElement(f, "display");
  PutIntoField(state, r, display, "width", kDisplayWidthField);
  // Both link elements hold an x and a y, so each pair is looked up inside its own parent; a
  // search from display would find the first x for both.
  const MXFragment* linkFunction = FindElement(display, "linkfunction");
  PutIntoField(state, r, linkFunction, "x", kLinkFunctionXField);
  PutIntoField(state, r, linkFunction, "y", kLinkFunctionYField);
  const MXFragment* linkScreen = FindElement(display, "linkscreenrel");
  PutIntoField(state, r, linkScreen, "x", kLinkScreenXField);
  PutIntoField(state, r, linkScreen, "y", kLinkScreenYField);
  return r;
}

std::string EnvelopeCutAlert(const char* group, int32 points) {
  return std::string("The envelope of ") + group + " had " + std::to_string(points) + " points: only the first " +
         std::to_string(kMaxEnvelopePoints) + " were read.";
}

MXFragment* ConstructEnvdataElement(const std::vector<EnvPoint>& points) {
  MXFragment* envdata = new MXFragment(MXFragment::kElement, MXString("envdata"));
  for (const EnvPoint& p : points) {
    const std::string attributes = FormatEnvPointAttributes(p.t, p.val, p.fku);
    // ReadEnvdataElement searches for kEmptyElement alone, so a point written as another type
    // would not be found again.
    envdata->Add(new MXFragment(MXFragment::kEmptyElement, MXString("envpoint"), MXString(attributes.c_str())));
  }
  return envdata;
}

bool ReadEnvdataElement(std::vector<EnvPoint>& points, const MXFragment* envdata) {
  if (!envdata) return false;
  const MXFragmentList found = envdata->FindFragment(MXFragment::kEmptyElement, MXString("envpoint"));
  // An envelope always has a point to read; an envdata without any keeps the old ones.
  if (found.CountItems() == 0) return false;
  // Cleared only once there is a point to put in, so the list is never left empty here.
  points.clear();
  const int32 count = std::min(found.CountItems(), kMaxEnvelopePoints);
  for (int32 i = 0; i < count; ++i) {
    const MXAttributeList& a = found.FragmentAt(i)->Attributes();
    EnvPoint p;
    p.t = ParseRealFieldText(a.GetValue(MXString("t")).String());
    p.val = ParseRealFieldText(a.GetValue(MXString("val")).String());
    // Any text other than "true" reads as false.
    p.fku = a.GetValue(MXString("fku")) == "true";
    points.push_back(p);
  }
  return true;
}

MXFragment* ConstructSoundElement(const sound_state& state) {
  MXFragment* sound = new MXFragment(MXFragment::kElement, MXString("kvosound"));
  // The sound's info has to come before the function element, which carries an info of its own:
  // ReadSound takes the first one in document order for the sound's author.
  sound->Add(InfoElement(state.soundAuthor));
  sound->Add(ConstructFunctionElement(state));
  for (int32 g = 0; g < kGroupCount; ++g) {
    MXFragment* group = new MXFragment(MXFragment::kElement, MXString(kGroupNames[g]));
    for (int32 i = 0; i < 5; ++i) group->Add(TextElement(CoefficientName(g, i), state.fields[GroupField(g, i)]));
    // The index g serves the group names and the envelopes alike, so the groups with an envelope
    // must come first in kGroupNames. ReadSound makes the same test.
    if (g < kEnvelopeCount) group->Add(ConstructEnvdataElement(state.envelopes[g]));
    sound->Add(group);
  }
  sound->Add(TextElement("fx", state.fields[kFxField]));
  sound->Add(TextElement("fy", state.fields[kFyField]));
  // Only a range other than the default is written, so the documents of every sound
  // that leaves it alone stay as they always were.
  if (state.bendRange != kDefaultBendRange) {
    char text[32];
    // %g writes 2.5 as "2.5" and 12 as "12", with at most six significant digits, which fits the
    // buffer for any float.
    std::snprintf(text, sizeof text, "%g", double(state.bendRange));
    sound->Add(TextElement("bendrange", BString(text)));
  }
  // Likewise the factor: a sound rendered at the output rate writes none.
  if (state.oversample != kDefaultOversample) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", int(state.oversample));
    sound->Add(TextElement("oversample", BString(text)));
  }
  return sound;
}

document_reading ReadSound(sound_state& state, const MXFragment* sound, const std::string& appDirectory) {
  const MXFragment* function = nullptr;
  if (sound) {
    MXFragmentList functions = sound->FindFragment(MXFragment::kElement, MXString("kvofunction"));
    if (functions.CountItems() == 0)
      functions = sound->FindFragment(MXFragment::kElement, MXString("kvosamplefunction"));
    if (functions.CountItems() > 0) function = functions.FragmentAt(0);
  }
  document_reading r = ReadFunction(state, function, appDirectory);
  // A null sound also ends here, since it gives a null function. Past this point sound is not
  // null, and before it neither the bend range nor the factor has been reset.
  if (!r.valid) return r;

  for (int32 g = 0; g < kGroupCount; ++g) {
    const MXFragment* group = FindElement(sound, kGroupNames[g]);
    if (!group) continue;
    for (int32 i = 0; i < 5; ++i) PutIntoField(state, r, group, CoefficientName(g, i), GroupField(g, i));
    if (g < kEnvelopeCount) {
      const MXFragment* envdata = FindElement(group, "envdata");
      // Marks the envelope for its owner only when its points were replaced.
      r.envelopes[g] = ReadEnvdataElement(state.envelopes[g], envdata);
      // Counted again because the reader returns only whether it replaced the points. With 5000
      // points 4096 are kept and the alert names 5000; exactly 4096 raise no alert.
      const int32 points =
          envdata ? envdata->FindFragment(MXFragment::kEmptyElement, MXString("envpoint")).CountItems() : 0;
      if (points > kMaxEnvelopePoints) r.alerts.push_back(EnvelopeCutAlert(kGroupNames[g], points));
    }
  }
  PutIntoField(state, r, sound, "fx", kFxField);
  PutIntoField(state, r, sound, "fy", kFyField);

  // Reset first, so a sound without the element does not inherit the range of the sound before it,
  // and a rejected text leaves the default.
  state.bendRange = kDefaultBendRange;
  BString rangeText;
  if (LookupText(sound, "bendrange", &rangeText)) {
    char* end = nullptr;
    const double v = std::strtod(rangeText.String(), &end);
    // The whole text must be a number: an empty one leaves end at the start, and "2.5st" stops at
    // the s, so both are rejected. A NaN fails the range comparisons.
    if (end != rangeText.String() && *end == '\0' && v >= 0.0 && v <= 24.0)
      state.bendRange = float(v);
    else
      r.alerts.push_back("Bend range must be between 0 and 24 semitones.");
  }
  state.oversample = kDefaultOversample;
  BString factorText;
  if (LookupText(sound, "oversample", &factorText)) {
    char* end = nullptr;
    const long v = std::strtol(factorText.String(), &end, 10);
    // The range is tested on the long before it is narrowed; where long has 64 bits, 4294967298
    // would otherwise turn into 2 and pass. Within the range IsOversampleFactor has the last word.
    if (end != factorText.String() && *end == '\0' && v >= 1 && v <= 8 && IsOversampleFactor(int32(v)))
      state.oversample = int32(v);
    else
      r.alerts.push_back(kOversampleAlert);
  }
  LookupText(FindElement(sound, "info"), "author", &state.soundAuthor);
  return r;
}
namespace {
long WriteDocument(const char* rootName, MXFragment* root, const char* path, const char* fileType) {
  MXDocument* document = ConstructDocumentTemplate(MXString(rootName));
  document->root = root;
  // The status is kept so that the document can be deleted on both outcomes.
  const long status = document->WriteFile(path, MXString("  "));
  delete document;
  // After a failed write the type is not set, so a file already at path is not relabelled.
  if (status != 0) return status;
  // A document whose type cannot be set is still saved; the type only helps panels.
  SetFileType(path, fileType);
  return 0;
}
}  // namespace

long WriteFunctionDocument(const sound_state& state, const char* path) {
  // The same test as in ConstructFunctionElement, so that the doctype names the element that
  // becomes the root.
  const char* rootName = state.isSample ? "kvosamplefunction" : "kvofunction";
  return WriteDocument(rootName, ConstructFunctionElement(state), path, kFunctionFileType);
}

long WriteSoundDocument(const sound_state& state, const char* path) {
  return WriteDocument("kvosound", ConstructSoundElement(state), path, kSoundFileType);
}
