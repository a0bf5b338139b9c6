// The file routines the system's code relies on: the running program's folder, whether
// a file exists, and the parts of a file name. Paths use "/".
#pragma once

#include <string>

namespace platform::files {

// The folder of the running program file ("." when it cannot be told).
std::string ProgramFolder();
// True for an existing file, false for a folder or nothing; links are followed.
bool FileExists(const std::string& path);
// The text from the last "." of the name on, when no "/" follows it; empty otherwise.
std::string ExtractFileExt(const std::string& path);

}  // namespace platform::files
