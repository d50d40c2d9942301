// The tool's temporary folder: a folder of this user only under the system's
// temporary path, ending with a path separator. Downloads land there.
#pragma once

#include <string>

// Throws Exception when the folder cannot be made safe to use.
std::string toolTemporaryFolder();
