// Zip archives through the system's zip program.
#pragma once

#include <string>

namespace ZipUtils {

// Packs the folder into the archive: the archive holds the folder itself
// under its own name, as the zip program stores a folder given relative to
// its parent. True when the program ended with status 0 within its time
// limit; a program that runs longer is killed and counts as a failure.
bool zip(const std::string& folder, const std::string& archive);

// The zip program; a setting for machines that keep it elsewhere.
extern std::string zipProgram;

} // namespace ZipUtils
