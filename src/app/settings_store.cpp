/*
 * Keeps the live settings behind one mutex: readers get a copy and a store replaces the whole
 * value, so nobody sees half a change. Jobs are started and ended without that mutex, so one being
 * waited for can still take a snapshot.
 */
#include "app/settings_store.hpp"

#include <utility>

#include "core/settings_file.hpp"

namespace reelvane {

SettingsStore::SettingsStore() : settings_(load_settings()) {}
SettingsStore::SettingsStore(Settings initial) : settings_(std::move(initial)) {}

Settings SettingsStore::snapshot() const {
    std::lock_guard lock(mutex_);
    return clone_settings(settings_);
}

void SettingsStore::store(Settings s) {
    std::lock_guard lock(mutex_);
    settings_ = std::move(s);
}

void SettingsStore::start_job(std::string name, std::function<void(std::stop_token)> body) const {
    jobs_.start(std::move(name), std::move(body));
}

void SettingsStore::end_jobs() const { jobs_.stop_all(); }

}  // namespace reelvane
