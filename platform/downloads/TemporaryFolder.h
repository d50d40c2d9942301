// The tool's temporary folder: a folder of this user only under the system's
// temporary path ($TMPDIR when it names an absolute path, else /tmp), ending with a
// path separator. Downloads land there under fixed names, so a folder shared with
// other users would let one of them plant a link in place of a file; this one is made
// with mode 0700 and checked to be a real folder (not a link) owned by the user, with
// no access for anyone else, before each use.
#pragma once

#include <string>

// The folder's name under the system's temporary path, for this user.
std::string toolTemporaryFolderName();

// Creates the folder when it is missing. Throws Exception when it cannot be made or
// what stands there is not safe to use.
std::string toolTemporaryFolder();
