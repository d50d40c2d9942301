// The tool's own update check: downloads the versions manifest from the maker's
// download server, and when it names a newer version than the running program's, asks
// the user whether to download it; on Yes downloads the setup program into the tool's
// temporary folder and opens it only when its signature is the maker's. A refused setup
// program is deleted and the user is told which check failed.
//
// The check runs on the UI thread and blocks it for its downloads and question. This
// layer shows nothing itself: the window binds the question, the message and the open
// operation to the desktop (tests bind them to recorders).
#pragma once

#include <functional>
#include <string>

struct UpdateDesktop {
    // Asks text under caption with the buttons Yes and No, no icon; true for Yes.
    std::function<bool(const std::string& text, const std::string& caption)> askYesNo;
    // Tells the user text in a plain message box.
    std::function<void(const std::string& text)> tell;
    // Opens a local file in the desktop's default handler, without waiting for it.
    std::function<void(const std::string& path)> open;
};

// "http://" + the download host + "/Download/versions.txt".
std::string versionsManifestAddress();

// The names the check's files get in the tool's temporary folder.
extern const std::string versionsManifestFileName; // "versions.json"
extern const std::string setupProgramFileName;     // "SetupDEVARavediv.exe"

// True when the manifest names a newer version (whatever the answer), false when it
// names the same or an older one or cannot be read. Raises Exception with the download
// texts when the manifest, or the setup program after a Yes, cannot be downloaded;
// nothing else leaves it. A request to end the tool stops its downloads (they raise),
// and a setup program downloaded before it is deleted unopened.
bool checkUpdate(const UpdateDesktop& desktop);
