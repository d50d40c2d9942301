// What the update tests share: the settings store and the system's temporary path in a
// folder of the test's own, the download host pointed where the test says, and the
// desktop's question, message and open operation recorded instead of shown.
#pragma once

#include "platform/settings/AppSettings.h"
#include "platform/settings/Registry.h"
#include "platform/downloads/TemporaryFolder.h"
#include "tests/platform/TempDirectory.h"
#include "update/OwnUpdateCheck.h"

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace updatetest {

class PrivateUpdateSettings {
public:
    PrivateUpdateSettings() : previousConfig(get("XDG_CONFIG_HOME")), previousTemporary(get("TMPDIR")) {
        ::setenv("XDG_CONFIG_HOME", dir.path.c_str(), 1);
        ::setenv("TMPDIR", dir.path.c_str(), 1);
    }
    ~PrivateUpdateSettings() {
        put("XDG_CONFIG_HOME", previousConfig);
        put("TMPDIR", previousTemporary);
    }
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
    static std::optional<std::string> get(const char* name) {
        const char* value = std::getenv(name);
        return value == nullptr ? std::nullopt : std::optional<std::string>(value);
    }
    static void put(const char* name, const std::optional<std::string>& value) {
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
    std::optional<std::string> previousConfig;
    std::optional<std::string> previousTemporary;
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

} // namespace updatetest
