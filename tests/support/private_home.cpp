/*
 * Overwrites the variables for the whole process, so call it before other threads start; children
 * that inherit the environment get them too.
 */
#include "support/private_home.hpp"

#include <cstdlib>

namespace reelvane::test {

void use_private_home(const std::filesystem::path& dir) {
    ::setenv("HOME", dir.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir / ".config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (dir / ".local/share").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (dir / ".cache").c_str(), 1);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent", 1);
}

}  // namespace reelvane::test
