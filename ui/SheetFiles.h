// Where the sheet's files go and the texts of their errors. The user's sounds,
// functions, samples and images live in the user's folder (sys/Folders.h), apart from
// the program's, whose functions/ also holds the compiler's own files. Window thread
// (the functions touch no state of their own).
#pragma once

#include <string>

namespace sheet_files {

// The user's folder of a kind ("sounds", "functions", "samples", "images"); the
// program's folder of the kind when there is no user's folder at all.
std::string FolderOfKind(const char* kind);

// True for the compiler's own files in functions/, which no save replaces.
bool IsCompilerFile(const std::string& leaf);

// A document's leaf sample name: the user's samples/leaf when it exists, else the
// program's; an absolute path is returned unchanged.
std::string FindSample(const std::string& name);
// The name a sample goes into documents under: its leaf when it lies in the user's or
// the program's samples/, else the path as given.
std::string SampleDocumentName(const std::string& path);

// The alert text when path cannot be read as a "sound" or "function" document, naming
// the file and the reason ("glass.xml: not a sound document (the root element is
// kvofunction)"); empty when it is one.
std::string DocumentProblem(const std::string& path, const char* kind);
// The alert text of a save that failed with errno `error` (0 when unknown).
std::string SaveProblem(const std::string& path, int error);
// The alert text of a sample that could not be loaded from path.
std::string SampleProblem(const std::string& path);

}  // namespace sheet_files
