#pragma once
// How the window reaches the desktop: open a file, folder or link with its
// default program, show a clip selected in the file manager, and ask for a
// file or folder without blocking the frame loop.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/channel.hpp"

namespace reelvane {

// Only absolute paths and http(s) links reach the opener: anything else
// (other schemes, relative names that an opener might read as options)
// is dropped.
bool is_openable_target(std::string_view text);

// xdg-open with the text as its only argument; not waited for, the result ignored.
void shell_open(std::string_view text);

// A folder opens itself; anything else is shown selected in the file manager
// (org.freedesktop.FileManager1), else its folder is opened. Returns at once.
void show_in_folder(const std::filesystem::path& path);

// "file://" and the percent-encoded absolute path.
std::string file_uri(const std::filesystem::path& absolute_path);
// The local path of a "file://" URI; none for other schemes, other hosts
// and broken escapes.
std::optional<std::filesystem::path> path_from_file_uri(std::string_view uri);

// "*.mp4;*.mkv" from {"mp4", "mkv"}.
std::string file_filter_pattern(std::span<const std::string> extensions);
// The globs of such a pattern text.
std::vector<std::string> split_filter_pattern(std::string_view pattern);

struct FileFilter {
    std::string name;                     // "Video"
    std::vector<std::string> extensions;  // without dots
};

// A chosen path, or none on cancel or any failure.
using FileDialogReply = std::optional<std::string>;

struct FileDialogRequest {
    Sender<FileDialogReply> reply;
    std::string title;
    std::optional<std::pair<std::string, std::string>> filter;  // display name, pattern text
    std::uint64_t owner_window = 0;                              // X11 window id; 0 = none
    bool pick_folder = false;
};

// Runs the dialog on a new thread; the caller polls the receiver in later frames.
Receiver<FileDialogReply> start_file_dialog(std::string title, std::optional<FileFilter> filter, bool pick_folder,
                                            std::uint64_t owner_window);

// The dialog itself: the desktop portal, else zenity. Sends exactly one reply.
void file_dialog_worker(FileDialogRequest request);

}  // namespace reelvane
