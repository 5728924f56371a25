#include "base/threads.hpp"

#include <pthread.h>

#include <utility>

#include "base/crash.hpp"
#include "base/text.hpp"

namespace reelvane {
namespace {

thread_local std::string t_thread_name = "?";

void run_body(const std::string& name, const std::function<void()>& body) {
    set_current_thread_name(name.empty() ? "?" : name);
    prepare_thread_for_crash_reports();
    try {
        body();
    } catch (...) {
        report_uncaught_exception(std::current_exception());
    }
}

}  // namespace

std::string current_thread_name() { return t_thread_name; }

std::string os_thread_name(std::string_view name) { return std::string(cut_to_bytes(name, 15)); }

void set_current_thread_name(std::string_view name) {
    t_thread_name = std::string(name);
    remember_thread_name_for_signals(t_thread_name);
    if (name != "?") pthread_setname_np(pthread_self(), os_thread_name(name).c_str());
}

std::thread start_thread(std::string name, std::function<void()> body) {
    return std::thread([name = std::move(name), body = std::move(body)] { run_body(name, body); });
}

std::jthread start_jthread(std::string name, std::function<void(std::stop_token)> body) {
    return std::jthread([name = std::move(name), body = std::move(body)](std::stop_token st) {
        run_body(name, [&] { body(st); });
    });
}

void start_detached(std::function<void()> body) { start_thread("?", std::move(body)).detach(); }

void start_detached(std::string name, std::function<void()> body) {
    start_thread(std::move(name), std::move(body)).detach();
}

}  // namespace reelvane
