// Where the user's files live, and the texts of load and save errors.
//
// The program's folder (the executable's, see sys/Folders.h) holds the shipped
// sounds, functions, samples and images, and the compiler's own files in functions/
// (the template addon.c, recent.c and the last built add-on recent). A build copies the
// shipped files there anew and a clean removes them, so nothing of the user's is kept
// there: the user's sounds, functions, samples and images go to the user's folder
// ($XDG_DATA_HOME/kvo, see UserDirectory), in sounds/, functions/, samples/ and
// images/. The file panels open there and the saves write there.
//
// Documents name a sample in a samples/ folder by its leaf name (older documents too,
// which meant the program's samples/); a leaf name is looked up in the user's samples/
// first, then in the program's.
//
// Window thread (or the one thread of a headless session).
#pragma once

#include <string>
#include <vector>

// The kinds of the user's folder, in the order they are made.
extern const char* const kUserFolderKinds[4];  // "sounds", "functions", "samples", "images"

// The program's folder; "." when the executable cannot be found.
std::string ProgramFolder();
// The user's folder (empty when neither XDG_DATA_HOME nor HOME names one), and one of
// its kinds ("sounds", ...), with no slash at the end.
std::string UserFolder();
std::string UserFolder(const char* kind);

// True for the compiler's own files in functions/, which no panel lists and no save
// replaces.
bool IsCompilerFile(const std::string& leaf);

// Makes the user's folder and its four kinds, and offers it every shipped sound,
// function document and sample of the program's folder once: a shipped file is copied
// when it has never been offered before and the user has no file of that name, so the
// first start fills the folder, a file of the user's is never replaced, a seeded file
// the user deleted stays deleted, and a file a later version ships arrives at its first
// start. The offered names are kept in ".seeded" in the user's folder. The images/ kind
// starts empty: the shipped images are the window's own bitmaps. Returns the number
// of files copied, or -1 with *error set when the folder could not be made.
int SeedUserFolder(const std::string& programFolder, const std::string& userFolder, std::string* error);

// The file a document's leaf sample name stands for: the user's samples/leaf when it
// exists, else the program's samples/leaf. An absolute path is returned unchanged.
std::string FindSample(const std::string& name, const std::string& programFolder, const std::string& userFolder);

// The name a sample is written into documents under: the leaf name when the file lies
// in the user's or the program's samples/ folder, else the path as given.
std::string SampleDocumentName(const std::string& path, const std::string& programFolder,
                               const std::string& userFolder);

// The reason a file cannot be read as a sound ("sound") or a function ("function")
// document, as a whole alert text naming the file: for example "glass.xml: not a sound
// document (the root element is kvofunction)". Empty when the document is one.
std::string DocumentProblem(const std::string& path, const char* kind);

// The alert text of a save that failed with errno `error` (0 when unknown).
std::string SaveProblem(const std::string& path, int error);

// The alert text of a sample that could not be loaded from path: "Could not load
// sample: " with the file's leaf name and the reason (missing, a folder, unreadable,
// the decoder's own reason when decodeError, its alert, gives one, else not audio).
std::string SampleProblem(const std::string& path, const std::string& decodeError = "");
