// Function and sound documents: written from a sound_state, and read into one. Reading
// changes only the state; what its owner must then do (install the function, commit
// the fields, show alerts) comes back as a document_reading, which the sound model
// (presets/SoundModel.h) applies for every front end. Any thread that owns the state
// (the window thread, or the one thread of an offline render).
//
// A document is markup: the declaration, a doctype naming the root ("kvofunction",
// "kvosamplefunction" or "kvosound") with the keyword SYSTEM and kPresetDoctypeURL,
// an empty line, then the root element, two spaces of indent a level. Values are the
// field texts exactly as typed; only envelope points are formatted (%f, C locale).
//
// Missing pieces of a document whose function element is valid leave the state as
// it is: a missing group, coefficient, ratio, display or link element leaves its
// field unchanged and sends nothing; a missing envdata, or one without any envpoint,
// leaves the envelope's points unchanged; a missing info or author keeps the current
// author name; a kvofunction without expression compiles nothing, a
// kvosamplefunction without samplefile loads nothing. A sound without a bendrange
// has the default range, one without an oversample element the factor 1 (and a
// factor that is not 1, 2, 4 or 8 alerts and gives 1).
#pragma once

#include <string>
#include <vector>

#include "markup/MXDocument.h"
#include "markup/MXFragment.h"
#include "markup/MXString.h"
#include "presets/SoundState.h"

// The document type URL of every preset document.
extern const char kPresetDoctypeURL[];
// The file types of saved documents.
extern const char kFunctionFileType[];
extern const char kSoundFileType[];
// The alert for a document without a function element.
extern const char kNotAFunctionAlert[];

// A new document for rootName, without a root; owned by the caller.
MXDocument* ConstructDocumentTemplate(MXString rootName);

// The function element (kvosamplefunction while the function is a sample, else
// kvofunction) with its info and display settings.
MXFragment* ConstructFunctionElement(const sound_state& state);
// The whole sound: info, the function element, the six groups, fx and fy, and the
// bend range and the oversampling factor when they are not the default.
MXFragment* ConstructSoundElement(const sound_state& state);

// Saving: the document written to path with two spaces of indent, atomically, then the
// file type set (its outcome ignored). 0, or -1 when the file could not be written (the
// previous file at path is untouched then).
long WriteFunctionDocument(const sound_state& state, const char* path);
long WriteSoundDocument(const sound_state& state, const char* path);

// What the owner of a state does after reading a document into it, in this order:
// install the function; replace the envelopes named (from the state); show the alerts;
// commit the fields, in order (the sample frequency field too when its sample did not
// load: a confirmed field is an edit).
struct document_reading {
  // False when there was no function element: the state is unchanged and the alerts
  // hold kNotAFunctionAlert alone.
  bool valid = false;
  enum install_kind { kInstallNothing, kCompile, kLoadSample };
  install_kind install = kInstallNothing;
  // The expression to compile, or the sample file to load (a bare name resolved into
  // appDirectory/samples/).
  std::string function;
  bool envelopes[kEnvelopeCount] = {};
  std::vector<preset_field> fields;
  std::vector<std::string> alerts;
};

// Reads a function element (a document's root; null is none).
document_reading ReadFunction(sound_state& state, const MXFragment* function, const std::string& appDirectory);
// Reads a sound element (a document's root; null has no function): the function first
// (a kvofunction anywhere in it wins over a kvosamplefunction), then the groups, fx,
// fy, the bend range, the oversampling factor and the author.
document_reading ReadSound(sound_state& state, const MXFragment* sound, const std::string& appDirectory);

// The most points an envelope takes from a document: evaluating an envelope walks its
// points, and a voice must keep up with real time. Further points are dropped, and
// the sound's reading says so (EnvelopeCutAlert).
constexpr int32 kMaxEnvelopePoints = 4096;
// "The envelope of ax had 100000 points: only the first 4096 were read."
std::string EnvelopeCutAlert(const char* group, int32 points);

// The envdata element of one envelope: one envpoint per point, in list order.
MXFragment* ConstructEnvdataElement(const std::vector<EnvPoint>& points);
// Replaces points with the envpoint empty elements inside envdata, in file order (the
// first kMaxEnvelopePoints of them). Without any envpoint (or with a null element) the
// points stay as they are and the result is false.
bool ReadEnvdataElement(std::vector<EnvPoint>& points, const MXFragment* envdata);

// The first element (type 1) of this name in document order within `within` (itself
// included); null when there is none.
MXFragment* FindElement(const MXFragment* within, const char* name);
