// The tool's temporary folder: a folder of this user only under the system's
// temporary path ($TMPDIR when it names an absolute path, else /tmp, with its links
// resolved), ending with a path separator. Downloads land there under fixed names and
// the setup program is opened from there once its signature is accepted, so no other
// user may be able to change what those paths lead to:
// - every folder from the root down to the system's temporary path belongs to the user
//   or to root, and neither its group nor others may write to it unless it is sticky
//   (then they may add entries there but not move or remove the user's);
// - the tool's own folder, razurar-<uid>, is made with mode 0700 and used only while it
//   is a real folder (not a link) owned by the user, with no access for anyone else.
// Another user may make razurar-<uid> first (in a sticky /tmp its victim cannot remove
// it); when anything but such a folder stands there, a fresh private folder
// razurar-<uid>-XXXXXX is made beside it, once per process, and used instead after the
// same checks. Everything is checked again before each use.
#pragma once

#include <string>

// The preferred folder's name under the system's temporary path, for this user.
std::string toolTemporaryFolderName();

// Creates the folder when it is missing. Throws Exception when a folder above it is
// not safe, or when no safe folder can be made. Any thread.
std::string toolTemporaryFolder();
