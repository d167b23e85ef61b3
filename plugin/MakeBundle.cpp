// kvo-lv2-bundle SOUNDS_DIR BUNDLE_DIR: writes the bundle's data files, run by the
// build. manifest.ttl and kvo.ttl describe the plugin, its ports and its properties
// (the sound's numbers default to those of SOUNDS_DIR/default.xml, the sound a new
// instance starts with); presets/NAME.ttl holds one preset per SOUNDS_DIR/NAME.xml:
// the document itself as the plugin's state, in the bank of its terrain's kind. Exit
// status 0, or 1 with a message when a sound cannot be read or a file not written.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "presets/FieldText.h"
#include "engine/Synth.h"
#include "plugin/PluginPorts.h"
#include "markup/MXDocument.h"
#include "presets/PresetDocuments.h"
#include "sys/AtomicFile.h"

namespace fs = std::filesystem;
using namespace kvo_lv2;

namespace {

// A Turtle decimal: always with a point (so it reads as xsd:decimal), never with an
// exponent, and the shortest text that reads back as the same float.
std::string Decimal(float v) {
  // Fixed notation can run long: a negative float near 1e-38 needs 37 zeros after the point and up
  // to nine digits, about 49 characters, so 64 leave room.
  char text[64];
  // Given no precision, to_chars picks the fewest digits that read back exactly. The fixed format
  // forbids an exponent, so 1e-07 comes out as 0.0000001.
  const auto r = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed);
  std::string s(text, r.ptr);
  // A whole number comes back without a point: 20 becomes 20.0. Without this Turtle would read it
  // as an xsd:integer.
  if (s.find('.') == std::string::npos) s += ".0";
  return s;
}

// A whole number as a Turtle integer, any other as a decimal.
std::string Number(float v, bool integer) { return integer ? std::to_string(int(v)) : Decimal(v); }

// Quotes a text as a Turtle long string. Each backslash and each double quote gets a backslash in
// front, so no run of quotes in the text can end the string early. Line breaks pass through
// unchanged, which the triple-quoted form allows.
std::string LongString(const std::string& text) {
  std::string out = "\"\"\"";
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + "\"\"\"";
}

// The numbers of a sound: what the synth's parameters hold once it is applied (its
// function is not built: the numbers do not depend on it), and whether it plays a sample.
std::vector<float> SoundValues(const fs::path& document, bool* ok, bool* sample) {
  Synth synth;
  MXDocument markup;
  std::string error;
  sound_state state;
  const bool read = markup.ReadFile(document.c_str(), &error);
  const document_reading reading = ReadSound(state, markup.root, ".");
  *ok = read && reading.valid && reading.alerts.empty();
  *sample = state.isSample;
  for (preset_field field : reading.fields)
    if (ApplyParameterField(synth.Params(), field, state.fields[field].String()) == kControllerRejected) *ok = false;
  std::vector<float> values;
  for (uint32_t f = 0; f < kNumberCount; ++f) {
    const preset_field field = preset_field(f);
    if (relaxed<float>* m = RealMember(synth.Params(), field)) values.push_back(m->load());
    if (relaxed<int32>* n = ControllerMember(synth.Params(), field)) values.push_back(float(n->load()));
  }
  return values;
}

const char kPrefixes[] =
    "@prefix atom:  <http://lv2plug.in/ns/ext/atom#> .\n"
    "@prefix bufsz: <http://lv2plug.in/ns/ext/buf-size#> .\n"
    "@prefix doap:  <http://usefulinc.com/ns/doap#> .\n"
    "@prefix foaf:  <http://xmlns.com/foaf/0.1/> .\n"
    "@prefix log:   <http://lv2plug.in/ns/ext/log#> .\n"
    "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
    "@prefix midi:  <http://lv2plug.in/ns/ext/midi#> .\n"
    "@prefix opts:  <http://lv2plug.in/ns/ext/options#> .\n"
    "@prefix patch: <http://lv2plug.in/ns/ext/patch#> .\n"
    "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
    "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
    "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
    "@prefix rsz:   <http://lv2plug.in/ns/ext/resize-port#> .\n"
    "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
    "@prefix ui:    <http://lv2plug.in/ns/extensions/ui#> .\n"
    "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
    "@prefix urid:  <http://lv2plug.in/ns/ext/urid#> .\n"
    "@prefix work:  <http://lv2plug.in/ns/ext/worker#> .\n"
    "@prefix kvo:   <https://kvo-synth.example.org/lv2/kvo#> .\n\n";

// The notify port's least buffer: the orbits of every voice (up to 16.5 KiB) and a
// sample preview (16 KiB) with the other reports around them.
constexpr uint32_t kNotifyBytes = 65536;

// The manifest and the preset's own file must name the preset by the same URI, or a host could not
// join the two descriptions; both take it from here.
std::string PresetURI(const std::string& name) { return std::string(kPluginURI) + "/preset/" + name; }

// Who answers for the plugin, and under which licence it is given: what a host shows
// as its author.
constexpr const char kMaintainerName[] = "The kvo developers";
constexpr const char kMaintainerMail[] = "mailto:maintainers@kvo-synth.example.org";
constexpr const char kLicense[] = "https://spdx.org/licenses/GPL-3.0-or-later";

// The orbit terms the sound's numbers belong to, named in each number's comment (port
// groups are for ports, and the numbers are properties).
const char* const kGroupTitles[kGroupCount] = {"centre x speed (dCx/dt)", "centre y speed (dCy/dt)",
                                               "x radius (Ax)",           "y radius (Ay)",
                                               "start centre x (Cx0)",    "start centre y (Cy0)"};
const char* const kCoefficientComments[5] = {
    "times the term's envelope", "times the note's velocity (0..1)", "times the note's key (0..1 over the keyboard)",
    "times the controller's value (0..1)", "the MIDI controller that the controller coefficient follows"};
const char* const kLevelComments[5] = {
    "a constant", "times the note's velocity (0..1)", "times the note's key (0..1 over the keyboard)",
    "times the controller's value (0..1)", "the MIDI controller that the controller coefficient follows"};

// The banks presets are sorted into: what their terrain is.
// The plugin's version: lv2:minorVersion is even for a release, and went from 2 to 4
// when the sound's numbers became properties rather than control ports.
constexpr int kMinorVersion = 4, kMicroVersion = 0;
constexpr const char kKvoRelease[] = "0.2.0";

const char* BankURI(bool sample) {
  return sample ? "https://kvo-synth.example.org/lv2/kvo/bank/sample"
                : "https://kvo-synth.example.org/lv2/kvo/bank/expression";
}

std::string PluginTurtle(const std::vector<float>& defaults) {
  std::ostringstream t;
  t << kPrefixes;
  t << "kvo:message\n  a lv2:Parameter ;\n  rdfs:label \"message\" ;\n"
       "  rdfs:comment \"what kvo has to say: why an expression, a file or a value was refused\" ;\n"
       "  rdfs:range atom:String .\n\n";
  t << "kvo:expression\n  a lv2:Parameter ;\n  rdfs:label \"terrain expression\" ;\n"
       "  rdfs:comment \"f(x,y) as a C expression in x and y, compiled with gcc\" ;\n  rdfs:range atom:String .\n\n";
  t << "kvo:sample\n  a lv2:Parameter ;\n  rdfs:label \"sample file\" ;\n"
       "  rdfs:comment \"a sound file laid on a spiral as the terrain\" ;\n  rdfs:range atom:Path .\n\n";
  t << "kvo:soundDocument\n  a lv2:Parameter ;\n  rdfs:label \"sound document\" ;\n"
       "  rdfs:comment \"a sound saved by kvo: terrain, numbers and envelopes\" ;\n  rdfs:range atom:Path .\n\n";
  t << "kvo:tuning\n  a lv2:Parameter ;\n  rdfs:label \"tuning\" ;\n"
       "  rdfs:comment \"a Scala scale (.scl) for the note frequencies; empty: equal temperament\" ;\n"
       "  rdfs:range atom:Path .\n\n";
  t << "kvo:keymap\n  a lv2:Parameter ;\n  rdfs:label \"tuning keyboard map\" ;\n"
       "  rdfs:comment \"the tuning's keyboard mapping (.kbm): reference key and frequency\" ;\n"
       "  rdfs:range atom:Path .\n\n";
  t << "kvo:saveSound\n  a lv2:Parameter ;\n  rdfs:label \"save sound\" ;\n"
       "  rdfs:comment \"set to a path: the sound is written there as a sound document\" ;\n"
       "  rdfs:range atom:Path .\n\n";
  static const char* const kFieldLabels[kFieldCount] = {"sample frequency", "display width", "link function x",
                                                        "link function y",  "link screen x", "link screen y"};
  static const char* const kFieldComments[kFieldCount] = {
      "the frequency the sample sounds at when a note plays it at its own pitch",
      "the width of the terrain the function view shows",
      "the terrain x shown at the link point",
      "the terrain y shown at the link point",
      "the link point's place across the view (0..1)",
      "the link point's place up the view (0..1)"};
  for (uint32_t f = 0; f < kFieldCount; ++f)
    t << "kvo:" << kFieldNames[f] << "\n  a lv2:Parameter ;\n  rdfs:label \"" << kFieldLabels[f]
      << "\" ;\n  rdfs:comment \"" << kFieldComments[f] << "\" ;\n  rdfs:range atom:Float"
      << (f == 0 ? " ;\n  units:unit units:hz" : "") << " .\n\n";
  t << "kvo:bendRange\n  a lv2:Parameter ;\n  rdfs:label \"bend range\" ;\n"
       "  rdfs:comment \"how far the full pitch wheel bends a note, up or down, on every channel\" ;\n"
       "  rdfs:range atom:Float ;\n  lv2:default "
    << Number(kDefaultBendRange, false) << " ;\n  lv2:minimum " << Number(kMinBendRange, false) << " ;\n  lv2:maximum "
    << Number(kMaxBendRange, false) << " ;\n  units:unit units:semitone12TET .\n\n";
  static const char* const kEnvelopeLabels[kEnvelopeProperties] = {"dCx/dt envelope points", "dCy/dt envelope points",
                                                                   "Ax envelope points", "Ay envelope points"};
  for (uint32_t e = 0; e < kEnvelopeProperties; ++e)
    t << "kvo:" << kEnvelopeNames[e] << "\n  a lv2:Parameter ;\n  rdfs:label \"" << kEnvelopeLabels[e]
      << "\" ;\n  rdfs:comment \"the envelope's points, three floats each: time in seconds, 1 for a key-up point, "
         "value\" ;\n  rdfs:range atom:Vector .\n\n";
  t << "kvo:orbits\n  a lv2:Parameter ;\n  rdfs:label \"orbits\" ;\n"
       "  rdfs:comment \"the revolution each sounding voice is about to follow, for an orbit display\" ;\n"
       "  rdfs:range atom:Vector .\n\n";
  t << "kvo:latestController\n  a lv2:Parameter ;\n  rdfs:label \"latest controller\" ;\n"
       "  rdfs:comment \"the number of each MIDI controller message the plugin accepts, for MIDI learn\" ;\n"
       "  rdfs:range atom:Int .\n\n";
  t << "kvo:samplePreview\n  a lv2:Parameter ;\n  rdfs:label \"sample preview\" ;\n"
       "  rdfs:comment \"the sample terrain for a display: frames per turn, turn spacing, then the frames of a "
       "spiral of at most "
    << kPreviewFrames << " frames\" ;\n  rdfs:range atom:Vector .\n\n";
  t << "kvo:sound\n  a rdf:Property ;\n  rdfs:label \"sound\" ;\n"
       "  rdfs:comment \"state: the whole sound as the text of a sound document\" ;\n  rdfs:range atom:String .\n\n";
  t << "kvo:samplePath\n  a rdf:Property ;\n  rdfs:label \"sample path\" ;\n"
       "  rdfs:comment \"state: the sample file the sound plays\" ;\n  rdfs:range atom:Path .\n\n";
  t << "kvo:tuningPath\n  a rdf:Property ;\n  rdfs:label \"tuning path\" ;\n"
       "  rdfs:comment \"state: the tuning's Scala file (a path, or an empty string for none)\" .\n\n";
  t << "kvo:keymapPath\n  a rdf:Property ;\n  rdfs:label \"keyboard map path\" ;\n"
       "  rdfs:comment \"state: the tuning's keyboard mapping (a path, or an empty string for none)\" .\n\n";
  for (uint32_t f = 0; f < kNumberCount; ++f) {
    const preset_field field = preset_field(f);
    const sound_number n = SoundNumber(field);
    const float value = defaults[f];
    // A host clamps to the range: keep every default inside it.
    const float lo = std::min(n.minimum, value), hi = std::max(n.maximum, value);
    std::string comment;
    if (n.group < 0)
      comment = f == kFxField ? "the orbit's x frequency as a multiple of the note's"
                              : "the orbit's y frequency as a multiple of the note's";
    else
      comment = std::string(kGroupTitles[n.group]) + ": " +
                (n.group < kCx0Group ? kCoefficientComments[f % 5] : kLevelComments[f % 5]);
    t << "kvo:" << n.symbol << "\n  a lv2:Parameter ;\n  rdfs:label \"" << n.label << "\" ;\n  rdfs:comment \""
      << comment << "\" ;\n  rdfs:range " << (n.integer ? "atom:Int" : "atom:Float") << " ;\n  lv2:default "
      << Number(value, n.integer) << " ;\n  lv2:minimum " << Number(lo, n.integer) << " ;\n  lv2:maximum "
      << Number(hi, n.integer);
    if (n.unit) t << " ;\n  units:unit units:" << n.unit;
    t << " .\n\n";
  }
  t << "<" << kPluginURI << ">\n"
    << "  a lv2:Plugin , lv2:InstrumentPlugin , doap:Project ;\n"
    << "  doap:name \"kvo\" ;\n"
    << "  doap:license <" << kLicense << "> ;\n"
    << "  doap:maintainer [\n    a foaf:Person ;\n    foaf:name \"" << kMaintainerName << "\" ;\n    foaf:mbox <"
    << kMaintainerMail << ">\n  ] ;\n"
    << "  doap:release [ doap:revision \"" << kKvoRelease << "\" ] ;\n"
    << "  rdfs:comment \"A polyphonic wave-terrain synthesizer: every note's orbit over a terrain f(x,y).\" ;\n"
    << "  lv2:minorVersion " << kMinorVersion << " ;\n  lv2:microVersion " << kMicroVersion << " ;\n"
    << "  lv2:requiredFeature urid:map , work:schedule ;\n"
    << "  lv2:optionalFeature lv2:hardRTCapable , log:log , bufsz:boundedBlockLength , opts:options ;\n"
    << "  lv2:extensionData work:interface , state:interface ;\n"
    << "  patch:writable kvo:expression , kvo:sample , kvo:soundDocument , kvo:tuning , kvo:keymap";
  for (uint32_t f = 0; f < kNumberCount; ++f) t << " , kvo:" << NumberSymbol(preset_field(f));
  for (const char* name : kFieldNames) t << " , kvo:" << name;
  t << " , kvo:bendRange";
  // The envelopes and orbits are a plugin window's (vectors, which a host's generic
  // editor cannot show), and so is the latest controller: described below, but not
  // listed here.
  t << " , kvo:saveSound ;\n  patch:readable kvo:message ;\n"
    << "  lv2:port [\n"
    << "    a lv2:InputPort , atom:AtomPort ;\n    atom:bufferType atom:Sequence ;\n"
    << "    atom:supports midi:MidiEvent , patch:Message ;\n    lv2:designation lv2:control ;\n"
    << "    lv2:index " << kEventsPort << " ;\n    lv2:symbol \"events\" ;\n    lv2:name \"events in\" ;\n"
    << "    rdfs:comment \"MIDI notes, controllers, pitch bend and program changes; patch messages that set the "
       "sound\"\n"
    << "  ] , [\n"
    << "    a lv2:OutputPort , lv2:AudioPort ;\n"
    << "    lv2:index " << kOutPort << " ;\n    lv2:symbol \"out\" ;\n    lv2:name \"audio out\" ;\n"
    << "    rdfs:comment \"the mono mix of every voice, clamped to full scale\"\n  ] , [\n"
    << "    a lv2:OutputPort , atom:AtomPort ;\n    atom:bufferType atom:Sequence ;\n"
    << "    atom:supports patch:Message ;\n    lv2:designation lv2:control ;\n"
    << "    lv2:index " << kNotifyPort
    << " ;\n    lv2:symbol \"notify\" ;\n    lv2:name \"notifications\" ;\n"
    // Room for an orbit picture and a sample preview in one block.
    << "    rsz:minimumSize " << kNotifyBytes << " ;\n"
    << "    rdfs:comment \"the properties as they now play, after every change\"\n  ]";
  const char* const comments[] = {"the most notes that sound at once", "the MIDI channel played: 0 every channel",
                                  "the output level",
                                  "how many times the output rate the voices render at: 1, 2, 4 or 8"};
  for (uint32_t index = kFirstControlPort; index < kLatencyPort; ++index) {
    const control_port p = ControlPort(index);
    float value = index == kVoicesPort    ? float(kDefaultVoices)
                  : index == kChannelPort ? float(kOmni)
                  : index == kQualityPort ? float(kDefaultOversample)
                                          : kDefaultGain;
    t << " , [\n    a lv2:InputPort , lv2:ControlPort ;\n"
      << "    lv2:index " << index << " ;\n    lv2:symbol \"" << p.symbol << "\" ;\n    lv2:name \"" << p.label
      << "\" ;\n    rdfs:comment \"" << comments[index - kFirstControlPort] << "\" ;\n"
      << "    lv2:default " << Decimal(value) << " ;\n    lv2:minimum " << Decimal(p.minimum) << " ;\n    lv2:maximum "
      << Decimal(p.maximum);
    if (index == kGainPort) t << " ;\n    units:unit units:coef";
    if (p.integer) t << " ;\n    lv2:portProperty lv2:integer";
    if (index == kChannelPort) {
      t << " , lv2:enumeration ;\n    lv2:scalePoint [ rdfs:label \"omni\" ; rdf:value 0.0 ]";
      for (int c = 1; c <= 16; ++c) t << " , [ rdfs:label \"" << c << "\" ; rdf:value " << c << ".0 ]";
    }
    if (index == kQualityPort) {
      t << " , lv2:enumeration ;\n    lv2:scalePoint [ rdfs:label \"1x\" ; rdf:value 1.0 ]";
      for (int f : {2, 4, 8}) t << " , [ rdfs:label \"" << f << "x\" ; rdf:value " << f << ".0 ]";
    }
    t << "\n  ]";
  }
  t << " , [\n    a lv2:OutputPort , lv2:ControlPort ;\n"
    << "    lv2:index " << kLatencyPort << " ;\n    lv2:symbol \"latency\" ;\n    lv2:name \"latency\" ;\n"
    << "    rdfs:comment \"the frames by which the oversampling delays the output\" ;\n"
    << "    lv2:designation lv2:latency ;\n    lv2:portProperty lv2:integer ;\n"
    << "    lv2:default 0 ;\n    lv2:minimum 0 ;\n    lv2:maximum 64 ;\n    units:unit units:frame\n  ]";
  t << " .\n";
  for (bool sample : {false, true})
    t << "\n<" << BankURI(sample) << ">\n  a pset:Bank ;\n  rdfs:label \""
      << (sample ? "sample terrains" : "expression terrains") << "\" .\n";
  return t.str();
}

// A preset is the sound's state alone: the document, which holds every number (a host
// that applies it hears them all on the notify port).
std::string PresetTurtle(const std::string& name, bool sample, const std::string& document) {
  std::ostringstream t;
  t << kPrefixes;
  t << "<" << PresetURI(name) << ">\n  a pset:Preset ;\n  lv2:appliesTo <" << kPluginURI << "> ;\n"
    << "  rdfs:label \"" << name << "\" ;\n  pset:bank <" << BankURI(sample) << "> ;\n"
    << "  state:state [\n    kvo:sound " << LongString(document) << "\n  ] .\n";
  return t.str();
}

// Through the one atomic writer, so an interrupted build never leaves half a file
// that a host would then read.
bool WriteText(const fs::path& path, const std::string& text) {
  return WriteFileAtomic(path.string(), text.data(), text.size()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: kvo-lv2-bundle SOUNDS_DIR BUNDLE_DIR\n");
    return 2;
  }
  const fs::path sounds = argv[1], bundle = argv[2];
  std::error_code ec;
  fs::create_directories(bundle / "presets", ec);

  std::vector<fs::path> documents;
  for (const auto& entry : fs::directory_iterator(sounds, ec))
    if (entry.path().extension() == ".xml") documents.push_back(entry.path());
  std::sort(documents.begin(), documents.end());

  std::ostringstream manifest;
  manifest << kPrefixes << "<" << kPluginURI << ">\n  a lv2:Plugin , lv2:InstrumentPlugin ;\n"
           << "  lv2:binary <kvo.so> ;\n  ui:ui <" << kUiURI << "> ;\n  rdfs:seeAlso <kvo.ttl> .\n";
  // The UI module (plugin-ui/): the sheet in the host's window, speaking to the plugin
  // through the events and notify ports only.
  manifest << "\n<" << kUiURI << ">\n  a ui:X11UI ;\n  ui:binary <" << kUiBinary << "> ;\n"
           << "  lv2:requiredFeature urid:map , ui:parent ;\n"
           << "  lv2:optionalFeature ui:resize , ui:idleInterface , opts:options ;\n"
           << "  opts:supportedOption ui:scaleFactor ;\n"
           << "  lv2:extensionData ui:idleInterface , ui:resize ;\n"
           << "  ui:portNotification [\n    ui:plugin <" << kPluginURI << "> ;\n    lv2:symbol \"notify\" ;\n"
           << "    ui:protocol atom:eventTransfer\n  ] .\n";
  std::vector<float> defaults;
  for (const fs::path& document : documents) {
    bool ok = false;
    bool sample = false;
    const std::vector<float> values = SoundValues(document, &ok, &sample);
    if (!ok) {
      std::fprintf(stderr, "kvo-lv2-bundle: %s is not a sound kvo can apply as written\n", document.c_str());
      return 1;
    }
    std::ifstream in(document, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string name = document.stem().string();
    if (name == "default") defaults = values;
    if (!WriteText(bundle / "presets" / (name + ".ttl"), PresetTurtle(name, sample, text))) {
      std::fprintf(stderr, "kvo-lv2-bundle: cannot write the preset %s\n", name.c_str());
      return 1;
    }
    manifest << "\n<" << PresetURI(name) << ">\n  a pset:Preset ;\n  lv2:appliesTo <" << kPluginURI << "> ;\n"
             << "  rdfs:seeAlso <presets/" << name << ".ttl> .\n";
  }
  if (defaults.empty()) {
    std::fprintf(stderr, "kvo-lv2-bundle: no default.xml in %s\n", sounds.c_str());
    return 1;
  }
  if (!WriteText(bundle / "kvo.ttl", PluginTurtle(defaults)) || !WriteText(bundle / "manifest.ttl", manifest.str())) {
    std::fprintf(stderr, "kvo-lv2-bundle: cannot write into %s\n", bundle.c_str());
    return 1;
  }
  return 0;
}
