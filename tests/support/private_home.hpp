#pragma once
// Points this test process at a private home: HOME and the XDG folders in
// dir, and a session bus address that leads nowhere, so nothing reaches the
// user's files, keyring or desktop.

#include <filesystem>

namespace reelvane::test {

void use_private_home(const std::filesystem::path& dir);

}  // namespace reelvane::test
