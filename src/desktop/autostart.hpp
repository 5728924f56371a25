#pragma once
// Start with the desktop session: an XDG autostart entry
// ($XDG_CONFIG_HOME/autostart/Reelvane.desktop) that runs the program with
// "--autostart". The entry of the older name ("Tarnwick.desktop") is always
// removed first.

#include <filesystem>

#include "base/errors.hpp"
#include "base/folders.hpp"

namespace reelvane {

PathResult autostart_entry_path();         // .../autostart/Reelvane.desktop
PathResult legacy_autostart_entry_path();  // .../autostart/Tarnwick.desktop

// on: writes the entry for the given program; off: removes it (errors ignored).
// Failure: "Autostart konnte nicht eingetragen werden (Fehler {})" with errno.
Status set_autostart_for_exe(const std::filesystem::path& program, bool on);

// The same for the running program file.
Status set_autostart(bool on);

}  // namespace reelvane
