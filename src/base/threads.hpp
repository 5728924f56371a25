#pragma once
// Threads of the program. Every thread we start goes through these helpers so
// that it carries its name (the OS sees at most 15 bytes; the whole name is
// kept for the log and crash lines) and so that an exception leaving its body
// becomes one crash line in the log and ends only that thread.

#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

namespace reelvane {

// Name of the calling thread: its full name, "main" for the main thread,
// "?" for a thread started without a name.
std::string current_thread_name();

// Names the calling thread (used by main for "main").
void set_current_thread_name(std::string_view name);

// The name the OS gets: the first 15 bytes, cut on a UTF-8 boundary.
std::string os_thread_name(std::string_view name);

std::thread start_thread(std::string name, std::function<void()> body);
std::jthread start_jthread(std::string name, std::function<void(std::stop_token)> body);

// Unnamed helper threads ("?" in crash lines); the handle is dropped.
void start_detached(std::function<void()> body);
void start_detached(std::string name, std::function<void()> body);

}  // namespace reelvane
