#pragma once
// The live settings: one owner, loaded from the settings file once when the
// program starts; every reader works on its own copy. Work that reads them
// on a thread of its own (the window's slow media jobs) runs on the store's
// threads, so none of it outlives the store.

#include <functional>
#include <mutex>
#include <stop_token>
#include <string>

#include "base/thread_group.hpp"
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

    // Runs body on a new thread named `name` that the store joins before it
    // goes. Throws std::system_error when no thread can be created.
    void start_job(std::string name, std::function<void(std::stop_token)> body) const;
    // Asks the running jobs to stop and waits for them to end: for an owner
    // whose other parts the jobs reach too, before those go.
    void end_jobs() const;

private:
    mutable std::mutex mutex_;
    Settings settings_;
    mutable ThreadGroup jobs_;  // last, so joined before the settings go
};

}  // namespace reelvane
