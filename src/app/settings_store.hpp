#pragma once
// The live settings: one owner, loaded from the settings file once when the
// program starts; every reader works on its own copy.

#include <mutex>

#include "core/settings.hpp"

namespace reelvane {

class SettingsStore {
public:
    // The settings file's content (defaults when it cannot be read).
    SettingsStore();
    explicit SettingsStore(Settings initial);

    Settings snapshot() const;
    // Replaces the live settings; writes no file and applies nothing.
    void store(Settings s);

private:
    mutable std::mutex mutex_;
    Settings settings_;
};

}  // namespace reelvane
