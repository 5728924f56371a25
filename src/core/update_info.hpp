#pragma once
// A found update, kept on the update board until the next check
// replaces it. Filled by the update check, read by the window and the installer.

#include <string>

namespace reelvane {

struct UpdateInfo {
    std::string version;          // the manifest's "version", as written there
    std::string current_version;  // the running program's version
    std::string notes;            // release notes
    std::string url;              // download address of the chosen platform
    std::string signature;        // base64 of the minisign signature file

    friend bool operator==(const UpdateInfo&, const UpdateInfo&) = default;
};

}  // namespace reelvane
