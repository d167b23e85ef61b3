// Shared pieces of the preset tests: a throw-away application directory holding the
// shipped template and samples, the shipped documents, and a headless sound with its
// own records whose whole state can be compared.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/EnvData.h"
#include "presets/HeadlessSound.h"
#include "engine/Synth.h"
#include "presets/SoundFields.h"
#include "engine/sound_param.h"
#include "tests/support/TextFile.h"

using kvotest::ReadText;
using kvotest::WriteText;

namespace fs = std::filesystem;

inline std::string SourceResources() { return std::string(KVO_SOURCE_DIR) + "/resources"; }

// The shipped documents of one folder of resources/ ("sounds" or "functions"), sorted.
inline std::vector<std::string> ShippedDocuments(const char* folder) {
  std::vector<std::string> paths;
  for (const auto& e : fs::directory_iterator(SourceResources() + "/" + folder))
    if (e.path().extension() == ".xml") paths.push_back(e.path().string());
  std::sort(paths.begin(), paths.end());
  return paths;
}

// functions/ with the template, samples/ with the shipped samples, an empty sounds/.
class TempAppDir {
 public:
  TempAppDir() {
    std::string pattern = (fs::temp_directory_path() / "kvo presets XXXXXX").string();
    path_ = mkdtemp(pattern.data());
    fs::create_directory(path_ + "/functions");
    fs::create_directory(path_ + "/sounds");
    fs::create_directory(path_ + "/samples");
    fs::copy_file(SourceResources() + "/functions/addon.c", path_ + "/functions/addon.c");
    for (const auto& e : fs::directory_iterator(SourceResources() + "/samples"))
      if (e.path().extension() == ".wav") fs::copy_file(e.path(), path_ + "/samples/" + e.path().filename().string());
  }
  ~TempAppDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  TempAppDir(const TempAppDir&) = delete;
  TempAppDir& operator=(const TempAppDir&) = delete;

  const std::string& Path() const { return path_; }
  std::string In(const std::string& relative) const { return path_ + "/" + relative; }

 private:
  std::string path_;
};

// A headless sound over a synth of its own; give, when there is one, gives it its
// compile and sample decoder.
struct HeadlessRig {
  explicit HeadlessRig(const std::string& appDir, const std::function<void(HeadlessSound&)>& give = {})
      : sound(&synth, appDir) {
    if (give) give(sound);
  }

  Synth synth;
  sound_param& params = synth.Params();
  EnvData* const envelopes[kEnvelopeCount] = {&synth.Envelope(0), &synth.Envelope(1), &synth.Envelope(2),
                                              &synth.Envelope(3)};
  HeadlessSound sound;
};

// Everything a document carries, as text: the fields, the points to six decimals, the
// function's identity and the author names.
struct preset_state {
  std::vector<std::string> fields;
  std::vector<std::string> points[kEnvelopeCount];
  std::string sampleFile;
  bool sampleFunction = false;
  std::string soundAuthor, functionAuthor;

  bool operator==(const preset_state&) const = default;
};

inline preset_state StateOf(HeadlessRig& rig) {
  preset_state s;
  const sound_state state = rig.sound.State();
  for (int32 f = 0; f < kPresetFieldCount; ++f) s.fields.push_back(state.fields[f].Std());
  for (int32 e = 0; e < kEnvelopeCount; ++e) {
    for (int32 i = 0; i < rig.envelopes[e]->CountPoints(); ++i) {
      const EnvPoint* p = rig.envelopes[e]->PointAt(i);
      char text[96];
      std::snprintf(text, sizeof text, "%.6f %.6f %d", double(p->t), double(p->val), int(p->fku));
      s.points[e].push_back(text);
    }
  }
  s.sampleFile = state.sampleFile.Std();
  s.sampleFunction = state.isSample;
  s.soundAuthor = state.soundAuthor.Std();
  s.functionAuthor = state.functionAuthor.Std();
  return s;
}

inline std::string Describe(const preset_state& s) {
  std::string out;
  for (size_t f = 0; f < s.fields.size(); ++f) out += std::to_string(f) + "=" + s.fields[f] + " ";
  for (int32 e = 0; e < kEnvelopeCount; ++e) {
    out += "\nenv" + std::to_string(e) + ":";
    for (const std::string& p : s.points[e]) out += " [" + p + "]";
  }
  return out + "\nsample=" + s.sampleFile + " authors=" + s.soundAuthor + "/" + s.functionAuthor;
}
