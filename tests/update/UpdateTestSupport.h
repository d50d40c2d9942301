// What the update tests share: the settings store and the system's temporary path in a
// folder of the test's own, the download host pointed where the test says, the
// desktop's question, message and open operation recorded instead of shown, and the
// cases of a hostile download server.
#pragma once

#include "platform/settings/AppSettings.h"
#include "platform/settings/Registry.h"
#include "platform/downloads/TemporaryFolder.h"
#include "tests/http/LoopbackHttpServer.h"
#include "tests/platform/TempDirectory.h"
#include "tests/support/ScopedEnvironmentVariable.h"
#include "update/OwnUpdateCheck.h"

#include <chrono>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace updatetest {

class PrivateUpdateSettings {
public:
    PrivateUpdateSettings() = default;
    PrivateUpdateSettings(const PrivateUpdateSettings&) = delete;
    PrivateUpdateSettings& operator=(const PrivateUpdateSettings&) = delete;

    void setValue(const std::string& name, const std::string& value) {
        Registry registry;
        registry.openKey(AppSettings::settingsKey, true);
        registry.writeString(name, value);
    }
    void setDownloadHost(const std::string& host) { setValue(AppSettings::downloadHostValue, host); }

    // The tool's temporary folder here, with its separator.
    std::string toolFolder() const { return (dir.path / toolTemporaryFolderName()).string() + "/"; }

    // The names of the files left in the tool's temporary folder.
    std::vector<std::string> toolFolderFileNames() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(toolFolder())) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }

    // Takes the tool's folder name as another user would: as root with a folder of
    // another user, else (a user cannot give a folder away) with a link to a folder.
    void takeToolFolderName() const {
        const std::filesystem::path taken = dir.path / toolTemporaryFolderName();
        if (::geteuid() == 0) {
            std::filesystem::create_directory(taken);
            if (::chown(taken.c_str(), 1, 1) != 0) {
                throw std::runtime_error("cannot give " + taken.string() + " to another user");
            }
        } else {
            std::filesystem::create_directory(dir.path / "elsewhere");
            std::filesystem::create_directory_symlink(dir.path / "elsewhere", taken);
        }
    }

    TempDirectory dir;

private:
    ScopedEnvironmentVariable configHome{"XDG_CONFIG_HOME", dir.path.string()};
    ScopedEnvironmentVariable temporaryPath{"TMPDIR", dir.path.string()};
};

// Records what the check would show and open; answers questions from a queue (No when
// it is empty).
struct DesktopRecorder {
    struct Question {
        std::string text;
        std::string caption;
    };
    std::vector<Question> questions;
    std::vector<std::string> told;
    std::vector<std::string> opened;
    std::deque<bool> answers;

    UpdateDesktop desktop() {
        return UpdateDesktop{
            [this](const std::string& text, const std::string& caption) {
                questions.push_back({text, caption});
                if (answers.empty()) {
                    return false;
                }
                const bool answer = answers.front();
                answers.pop_front();
                return answer;
            },
            [this](const std::string& text) { told.push_back(text); },
            [this](const std::string& path) { opened.push_back(path); }};
    }
};

// A server that trickles, or sends without end or far too much, is given up within this
// bound, which holds on a loaded machine: the manifest's 10 s (so the start-up check adds
// no more), or the 10 s of grace before a large download's average speed counts.
constexpr std::chrono::seconds giveUpBound{15};

struct HostileCase {
    std::string name;
    bool manifest; // else the file the manifest names
    testhttp::LoopbackHttpServer::Delivery delivery;
    std::size_t bodySize; // beyond the manifest's JSON
};

} // namespace updatetest
