#include "support/test_programs.hpp"

#include <algorithm>

namespace reelvane::test {

namespace {

constexpr ProgramSource kPrograms[] = {
    // The base that the scripts run on and the deps test reads.
    {"bash", "bash"},
    {"sh", "dash"},  // the test stubs' interpreter
    {"apt-cache", "apt"},
    {"dpkg", "dpkg"},
    {"nproc", "coreutils"},
    {"sleep", "coreutils"},
    {"grep", "grep"},
    // Building.
    {"cmake", "cmake"},
    {"ctest", "cmake"},
    {"ninja", "ninja-build"},
    {"c++", "g++"},
    {"g++", "g++"},
    {"cc", "gcc"},
    {"pkg-config", "pkgconf"},
    // The test session: X servers, sound server, session bus, keyring.
    {"setpriv", "util-linux"},
    {"Xvfb", "xvfb"},
    {"Xorg", "xserver-xorg-core"},
    {"pulseaudio", "pulseaudio"},
    {"pactl", "pulseaudio-utils"},
    {"dbus-daemon", "dbus-daemon"},
    {"dbus-send", "dbus-bin"},
    {"gnome-keyring-daemon", "gnome-keyring"},
    {"gdbus", "libglib2.0-bin"},
    {"gio", "libglib2.0-bin"},
    {"secret-tool", "libsecret-tools"},
    {"openbox", "openbox"},
    {"pipewire", "pipewire-bin"},
    {"wireplumber", "wireplumber"},
    {"pw-cli", "pipewire-bin"},
    // Driving and reading the X server.
    {"xdotool", "xdotool"},
    {"xwininfo", "x11-utils"},
    {"xprop", "x11-utils"},
    {"xmodmap", "x11-xserver-utils"},
    {"xrandr", "x11-xserver-utils"},
    {"xrdb", "x11-xserver-utils"},
    {"xclip", "xclip"},
    // Pictures, text in pictures, sound and media.
    {"convert", "imagemagick-6.q16"},
    {"identify", "imagemagick-6.q16"},
    {"compare", "imagemagick-6.q16"},
    {"import", "imagemagick-6.q16"},
    {"tesseract", "tesseract-ocr"},
    {"ffmpeg", "ffmpeg"},
    {"ffprobe", "ffmpeg"},
    {"ffplay", "ffmpeg"},  // the benchmarks' full-screen test picture
    {"sox", "sox"},
    {"soxi", "sox"},
    {"espeak-ng", "espeak-ng"},
    {"parec", "pulseaudio-utils"},
    {"paplay", "pulseaudio-utils"},
    {"pacat", "pulseaudio-utils"},
    // Files, locks, processes, keys and servers.
    {"lslocks", "util-linux"},
    {"pgrep", "procps"},
    {"desktop-file-validate", "desktop-file-utils"},
    {"minisign", "minisign"},
    {"openssl", "openssl"},
    {"python3", "python3-minimal"},
    // Started by Reelvane itself.
    {"xdg-open", "xdg-utils"},
    {"zenity", "zenity"},
    {"update-desktop-database", "desktop-file-utils"},
};

}  // namespace

std::span<const ProgramSource> known_programs() { return kPrograms; }

std::optional<std::string_view> package_of_program(std::string_view program) {
    const auto it = std::find_if(std::begin(kPrograms), std::end(kPrograms),
                                 [&](const ProgramSource& p) { return p.program == program; });
    if (it == std::end(kPrograms)) return std::nullopt;
    return it->package;
}

}  // namespace reelvane::test
