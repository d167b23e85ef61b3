#include "presets/PresetDocuments.h"

#include <cstdio>
#include <cstdlib>

#include <algorithm>

#include "engine/EnvData.h"
#include "presets/FieldText.h"
#include "sys/FileType.h"

const char kPresetDoctypeURL[] = "https://kvo-synth.example.org/dtd/kvo-preset-0.2.dtd";
const char kFunctionFileType[] = "text/qd-Kvo-function";
const char kSoundFileType[] = "text/qd-Kvo-sound";
const char kNotAFunctionAlert[] = "This is not a valid function.";

namespace {

// The element's text as a field takes it; false when the element is missing.
bool LookupText(const MXFragment* within, const char* name, BString* text) {
  const MXFragment* element = FindElement(within, name);
  if (!element) return false;
  *text = element->GetContainedText();
  return true;
}

// Puts the text of `name` into the field and sends the field's message.
void PutIntoField(PresetTarget& target, const MXFragment* within, const char* name, preset_field field) {
  BString text;
  if (!within || !LookupText(within, name, &text)) return;
  target.SetFieldText(field, text.String());
  target.InvokeField(field);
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
  if (!within) return nullptr;
  const MXFragmentList found = within->FindFragment(MXFragment::kElement, MXString(name));
  return found.CountItems() > 0 ? found.FragmentAt(0) : nullptr;
}

MXDocument* ConstructDocumentTemplate(MXString rootName) {
  return new MXDocument(rootName, MXString("SYSTEM"), MXString(kPresetDoctypeURL));
}

MXFragment* ConstructFunctionElement(PresetTarget& target) {
  const bool sample = target.IsSampleFunction();
  MXFragment* root = new MXFragment(MXFragment::kElement, MXString(sample ? "kvosamplefunction" : "kvofunction"));
  // info comes first; building it first gives the same tree as inserting it in front.
  root->Add(InfoElement(target.FunctionAuthor()));
  if (sample) {
    root->Add(TextElement("samplefile", target.SampleFile()));
    root->Add(TextElement("frequency", target.FieldText(kSampleFrequencyField)));
  } else {
    root->Add(TextElement("expression", target.FieldText(kExpressionField)));
  }
  MXFragment* display = new MXFragment(MXFragment::kElement, MXString("display"));
  display->Add(TextElement("width", target.FieldText(kDisplayWidthField)));
  display->Add(
      PairElement("linkfunction", target.FieldText(kLinkFunctionXField), target.FieldText(kLinkFunctionYField)));
  display->Add(PairElement("linkscreenrel", target.FieldText(kLinkScreenXField), target.FieldText(kLinkScreenYField)));
  root->Add(display);
  return root;
}

long InterpretFunction(PresetTarget& target, MXFragment* f) {
  if (f && f->Type() == MXFragment::kElement && f->Name() == "kvofunction") {
    BString expression;
    if (LookupText(f, "expression", &expression)) {
      target.SetFieldText(kExpressionField, expression.String());
      target.Compile(expression.String());
      target.SetSampleFrequencyEnabled(false);
      target.SetSampleFunction(false);
    }
  } else if (f && f->Type() == MXFragment::kElement && f->Name() == "kvosamplefunction") {
    BString file;
    const bool haveFile = LookupText(f, "samplefile", &file);
    PutIntoField(target, f, "frequency", kSampleFrequencyField);
    if (haveFile) {
      std::string path = file.Std();
      if (file.ByteAt(0) != '/') path = target.ApplicationDirectory() + "/samples/" + path;
      target.LoadSample(path.c_str());
    }
  } else {
    target.ShowErrorAlert(kNotAFunctionAlert);
    return -1;
  }

  BString author;
  if (LookupText(FindElement(f, "info"), "author", &author)) target.SetFunctionAuthor(author.String());

  const MXFragment* display = FindElement(f, "display");
  PutIntoField(target, display, "width", kDisplayWidthField);
  const MXFragment* linkFunction = FindElement(display, "linkfunction");
  PutIntoField(target, linkFunction, "x", kLinkFunctionXField);
  PutIntoField(target, linkFunction, "y", kLinkFunctionYField);
  const MXFragment* linkScreen = FindElement(display, "linkscreenrel");
  PutIntoField(target, linkScreen, "x", kLinkScreenXField);
  PutIntoField(target, linkScreen, "y", kLinkScreenYField);
  return 0;
}

std::string EnvelopeCutAlert(const char* group, int32 points) {
  return std::string("The envelope of ") + group + " had " + std::to_string(points) + " points: only the first " +
         std::to_string(kMaxEnvelopePoints) + " were read.";
}

MXFragment* ConstructEnvdataElement(const EnvData& envelope) {
  MXFragment* envdata = new MXFragment(MXFragment::kElement, MXString("envdata"));
  for (int32 i = 0; i < envelope.CountPoints(); ++i) {
    const EnvPoint* p = envelope.PointAt(i);
    const std::string attributes = FormatEnvPointAttributes(p->t, p->val, p->fku);
    envdata->Add(new MXFragment(MXFragment::kEmptyElement, MXString("envpoint"), MXString(attributes.c_str())));
  }
  return envdata;
}

long InterpretEnvdataElement(EnvData& envelope, MXFragment* envdata) {
  if (!envdata) return 0;
  const MXFragmentList points = envdata->FindFragment(MXFragment::kEmptyElement, MXString("envpoint"));
  // An envelope always has a point to read; an envdata without any keeps the old ones.
  if (points.CountItems() == 0) return 0;
  envelope.DeleteAllPoints();
  const int32 count = std::min(points.CountItems(), kMaxEnvelopePoints);
  for (int32 i = 0; i < count; ++i) {
    const MXAttributeList& a = points.FragmentAt(i)->Attributes();
    EnvPoint* p = new EnvPoint;
    p->t = ParseRealFieldText(a.GetValue(MXString("t")).String());
    p->val = ParseRealFieldText(a.GetValue(MXString("val")).String());
    p->fku = a.GetValue(MXString("fku")) == "true";
    envelope.AddPoint(p);
  }
  envelope.ProduceCalcPts();
  return 0;
}

MXFragment* ConstructSoundElement(PresetTarget& target) {
  MXFragment* sound = new MXFragment(MXFragment::kElement, MXString("kvosound"));
  sound->Add(InfoElement(target.SoundAuthor()));
  sound->Add(ConstructFunctionElement(target));
  for (int32 g = 0; g < kGroupCount; ++g) {
    MXFragment* group = new MXFragment(MXFragment::kElement, MXString(kGroupNames[g]));
    for (int32 i = 0; i < 5; ++i) group->Add(TextElement(CoefficientName(g, i), target.FieldText(GroupField(g, i))));
    if (g < kEnvelopeCount) {
      // An editor without this envelope still writes the element, empty.
      EnvData* envelope = target.Envelope(g);
      group->Add(envelope ? ConstructEnvdataElement(*envelope)
                          : new MXFragment(MXFragment::kElement, MXString("envdata")));
    }
    sound->Add(group);
  }
  sound->Add(TextElement("fx", target.FieldText(kFxField)));
  sound->Add(TextElement("fy", target.FieldText(kFyField)));
  // Only a range other than the default is written, so the documents of every sound
  // that leaves it alone stay as they always were.
  const float range = target.BendRange();
  if (range != PresetTarget::kDefaultBendRange) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", double(range));
    sound->Add(TextElement("bendrange", BString(text)));
  }
  return sound;
}

void InterpretSound(PresetTarget& target, MXFragment* sound) {
  MXFragment* function = nullptr;
  if (sound) {
    MXFragmentList functions = sound->FindFragment(MXFragment::kElement, MXString("kvofunction"));
    if (functions.CountItems() == 0)
      functions = sound->FindFragment(MXFragment::kElement, MXString("kvosamplefunction"));
    if (functions.CountItems() > 0) function = functions.FragmentAt(0);
  }
  if (InterpretFunction(target, function) != 0) return;

  for (int32 g = 0; g < kGroupCount; ++g) {
    MXFragment* group = FindElement(sound, kGroupNames[g]);
    if (!group) continue;
    for (int32 i = 0; i < 5; ++i) PutIntoField(target, group, CoefficientName(g, i), GroupField(g, i));
    if (g < kEnvelopeCount) {
      MXFragment* envdata = FindElement(group, "envdata");
      target.InterpretEnvdata(g, envdata);
      const int32 points =
          envdata ? envdata->FindFragment(MXFragment::kEmptyElement, MXString("envpoint")).CountItems() : 0;
      if (points > kMaxEnvelopePoints) target.ShowErrorAlert(EnvelopeCutAlert(kGroupNames[g], points).c_str());
    }
  }
  PutIntoField(target, sound, "fx", kFxField);
  PutIntoField(target, sound, "fy", kFyField);

  float range = PresetTarget::kDefaultBendRange;
  BString rangeText;
  if (LookupText(sound, "bendrange", &rangeText)) {
    char* end = nullptr;
    const double v = std::strtod(rangeText.String(), &end);
    if (end != rangeText.String() && *end == '\0' && v >= 0.0 && v <= 24.0) {
      range = float(v);
    } else {
      target.ShowErrorAlert("Bend range must be between 0 and 24 semitones.");
    }
  }
  target.SetBendRange(range);

  BString author;
  if (LookupText(FindElement(sound, "info"), "author", &author)) target.SetSoundAuthor(author.String());
}

namespace {
long WriteDocument(const char* rootName, MXFragment* root, const char* path, const char* fileType) {
  MXDocument* document = ConstructDocumentTemplate(MXString(rootName));
  document->root = root;
  const long status = document->WriteFile(path, MXString("  "));
  delete document;
  if (status != 0) return status;
  // A document whose type cannot be set is still saved; the type only helps panels.
  SetFileType(path, fileType);
  return 0;
}
}  // namespace

long WriteFunctionDocument(PresetTarget& target, const char* path) {
  const char* rootName = target.IsSampleFunction() ? "kvosamplefunction" : "kvofunction";
  return WriteDocument(rootName, ConstructFunctionElement(target), path, kFunctionFileType);
}

long WriteSoundDocument(PresetTarget& target, const char* path) {
  return WriteDocument("kvosound", ConstructSoundElement(target), path, kSoundFileType);
}
