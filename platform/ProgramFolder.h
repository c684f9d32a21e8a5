// ProgramFolder: where the running program's file lives.
// Works before any Qt application object exists (start-up step 1 needs it), and from
// inside a shared library, where the answer is still the program's folder.
#pragma once

#include <string>

namespace platform {

// Absolute path of the running executable, "" if the kernel will not tell.
std::string programPath();

// Folder of programPath(), without a trailing "/"; "" if unknown.
std::string programFolder();

} // namespace platform
