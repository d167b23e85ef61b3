// Function and sound documents: building them from the editor's state and applying
// them to it, through PresetTarget. Window thread only (or the one thread of an
// offline render).
//
// A document is markup: the declaration, a doctype naming the root ("kvofunction",
// "kvosamplefunction" or "kvosound") with the keyword SYSTEM and kPresetDoctypeURL,
// an empty line, then the root element, two spaces of indent a level. Values are the
// field texts exactly as typed; only envelope points are formatted (%f, C locale).
//
// Missing pieces of a document whose function element is valid leave the editor as
// it is: a missing group, coefficient, ratio, display or link element leaves its
// field unchanged and sends nothing; a missing envdata, or one without any envpoint,
// leaves the envelope's points unchanged; a missing info or author keeps the current
// author name; a kvofunction without expression compiles nothing, a
// kvosamplefunction without samplefile loads nothing.
#pragma once

#include <string>

#include "markup/MXDocument.h"
#include "markup/MXFragment.h"
#include "markup/MXString.h"
#include "presets/PresetTarget.h"

class EnvData;

// The document type URL of every preset document.
extern const char kPresetDoctypeURL[];
// The file types of saved documents.
extern const char kFunctionFileType[];
extern const char kSoundFileType[];
// The alert for a document without a function element.
extern const char kNotAFunctionAlert[];

// A new document for rootName, without a root; owned by the caller.
MXDocument* ConstructDocumentTemplate(MXString rootName);

// The function element of the target's current function (kvosamplefunction while
// the terrain is a sample, else kvofunction) with its info and display settings.
MXFragment* ConstructFunctionElement(PresetTarget& target);

// Applies a function element: 0, or -1 (after the alert, nothing changed) when it is
// none (null included).
long InterpretFunction(PresetTarget& target, MXFragment* function);

// The most points an envelope takes from a document: evaluating an envelope walks its
// points, and a voice must keep up with real time. Further points are dropped, and
// the sound's reader says so (kEnvelopeCutAlert).
constexpr int32 kMaxEnvelopePoints = 4096;
// "The envelope of ax had 100000 points: only the first 4096 were read."
std::string EnvelopeCutAlert(const char* group, int32 points);

// The envdata element of one envelope: one envpoint per point, in list order.
MXFragment* ConstructEnvdataElement(const EnvData& envelope);

// Replaces the envelope's points with the envpoint empty elements inside envdata, in
// file order (the first kMaxEnvelopePoints of them), and rebuilds its snapshot. Without any envpoint (or with a null
// element) the envelope stays as it is. Returns 0.
long InterpretEnvdataElement(EnvData& envelope, MXFragment* envdata);

// The whole sound: info, the function element, the six groups, fx and fy.
MXFragment* ConstructSoundElement(PresetTarget& target);

// Applies a sound element (a document's root; null shows the function alert): the
// function first (a kvofunction anywhere in it wins over a kvosamplefunction), then
// the envelopes at once and every other value into its field, invoking the field.
// An envelope cut to kMaxEnvelopePoints shows the error alert EnvelopeCutAlert.
void InterpretSound(PresetTarget& target, MXFragment* sound);

// Saving, as the editor's save commands do: the document of the current function
// (resp. sound) written to path with two spaces of indent, atomically, then the file
// type set (its outcome ignored). 0, or -1 when the file could not be written (the
// previous file at path is untouched then).
long WriteFunctionDocument(PresetTarget& target, const char* path);
long WriteSoundDocument(PresetTarget& target, const char* path);

// The first element (type 1) of this name in document order within `within` (itself
// included); null when there is none.
MXFragment* FindElement(const MXFragment* within, const char* name);
