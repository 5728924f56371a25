#include "desktop/tray.hpp"

#include <poll.h>
#include <sys/eventfd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/ui_context.hpp"
#include "base/crash.hpp"
#include "base/errors.hpp"
#include "base/log.hpp"
#include "base/threads.hpp"
#include "desktop/card_drawing.hpp"
#include "platform/dbus_tray.hpp"
#include "platform/unique_fd.hpp"

namespace reelvane {
namespace {

using namespace std::chrono_literals;

constexpr std::array<TrayMenuItem, 4> kMenu = {{
    {1, "Reelvane öffnen", false},
    {2, "Clip speichern", false},
    {4, "", true},
    {3, "Beenden", false},
}};

// Set once by the tray thread; the handler owns a sender of the
// window-command channel.
struct TrayState {
    std::mutex mutex;
    bool set = false;
    std::function<void(TrayCommand)> handler;
};

TrayState& tray_state() {
    static auto* state = new TrayState();  // never destroyed: the tray thread outlives main
    return *state;
}

struct TrayRequest {
    enum class Kind { balloon, remove_icon };
    Kind kind = Kind::balloon;
    std::string title;
    std::string text;
    Sender<bool> done;  // remove_icon: answered once the icon is gone
};

// The way into the running tray thread; null until its icon exists.
struct TrayLink {
    Sender<TrayRequest> requests;
    std::shared_ptr<platform::UniqueFd> wake;
    std::thread::id thread;
};
std::atomic<TrayLink*> g_tray_link{nullptr};
thread_local platform::StatusNotifierTray* t_tray = nullptr;  // on the tray thread only
std::atomic<bool> g_no_tray_logged{false};
std::atomic<bool> g_tray_shown{false};

void log_no_tray_once(const std::string& why) {
    g_tray_shown.store(false);
    if (!g_no_tray_logged.exchange(true)) log_line(fmt::format("Tray-Symbol nicht sichtbar: {}", why));
}

void wake_up(const platform::UniqueFd& fd) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto n = ::write(fd.get(), &one, sizeof one);
}

struct IconBytes {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bytes;
};

// The icon's straight pixels as bytes, each pixel's channels taken from the
// 0xAARRGGBB word at the given shifts in order.
IconBytes icon_bytes(cairo_surface_t* icon, std::array<int, 4> shifts) {
    const auto px = straight_argb(icon);
    IconBytes out;
    if (px.size() < 2) return out;
    out.width = static_cast<int>(px[0]);
    out.height = static_cast<int>(px[1]);
    out.bytes.reserve((px.size() - 2) * 4);
    for (std::size_t i = 2; i < px.size(); ++i)
        for (const int shift : shifts) out.bytes.push_back(static_cast<std::uint8_t>(px[i] >> shift));
    return out;
}

// The item's pixmaps want ARGB32 in network byte order.
platform::TrayPixmap network_argb(cairo_surface_t* icon) {
    auto b = icon_bytes(icon, {24, 16, 8, 0});
    return {b.width, b.height, std::move(b.bytes)};
}

// A notification's image-data is RGBA.
platform::NotificationImage rgba_image(cairo_surface_t* icon) {
    auto b = icon_bytes(icon, {16, 8, 0, 24});
    return {b.width, b.height, std::move(b.bytes)};
}

platform::StatusItemSpec tray_item_spec() {
    platform::StatusItemSpec spec;
    spec.id = "ReelvaneTray";
    spec.title = cut_to_utf16_units("Reelvane", kTooltipUnits);
    spec.app_name = "Reelvane";
    spec.desktop_entry = "Reelvane";
    for (const auto& item : kMenu) spec.menu.push_back({item.id, std::string(item.label), item.separator});
    if (const auto logo = load_program_icon()) {
        for (const int side : {32, 64}) spec.icons.push_back(network_argb(scaled_icon(logo.get(), side).get()));
        spec.balloon_image = rgba_image(scaled_icon(logo.get(), 64).get());
    } else {
        spec.icon_name = "camera-video";  // a themed stand-in when the build holds no logo
    }
    return spec;
}

void handle_requests(platform::StatusNotifierTray& tray, Receiver<TrayRequest>& requests) {
    for (auto& request : requests.drain()) {
        switch (request.kind) {
            case TrayRequest::Kind::balloon:
                tray.notify(cut_to_utf16_units(request.title, kBalloonTitleUnits),
                            cut_to_utf16_units(request.text, kBalloonTextUnits), "Reelvane öffnen");
                break;
            case TrayRequest::Kind::remove_icon:
                tray.remove();
                request.done.try_send(true);
                break;
        }
    }
}

void tray_thread_main(const WindowCommandSender& commands, const TrayActions& actions) {
    {
        auto& state = tray_state();
        std::lock_guard lock(state.mutex);
        if (!state.set) {
            state.handler = [commands, actions](TrayCommand command) { tray_command(actions, commands, command); };
            state.set = true;
        }
    }
    platform::StatusItemEvents events;
    events.activate = [] { tray_dispatch_command(TrayCommand::open); };
    events.menu_clicked = [](int id) {
        if (const auto command = tray_menu_command(id)) tray_dispatch_command(*command);
    };
    events.balloon_clicked = [] { tray_dispatch_command(TrayCommand::open); };
    events.no_host = [](const std::string& why) { log_no_tray_once(why); };
    events.shown = [] { g_tray_shown.store(true); };
    auto tray = platform::StatusNotifierTray::start(tray_item_spec(), std::move(events));
    if (!tray) {
        log_no_tray_once(tray.error());
        return;
    }
    auto wake = std::make_shared<platform::UniqueFd>(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!*wake) {
        log_no_tray_once(fmt::format("eventfd: {}", os_error_text(errno)));
        return;
    }
    auto [requests_in, requests] = make_channel<TrayRequest>();
    t_tray = tray->get();
    g_tray_link.store(new TrayLink{std::move(requests_in), wake, std::this_thread::get_id()});

    while (true) {
        (*tray)->process();
        handle_requests(**tray, requests);  // answered even when the bus has gone: no asker waits in vain
        std::array<pollfd, 2> fds{{{(*tray)->fd(), (*tray)->poll_events(), 0}, {wake->get(), POLLIN, 0}}};
        const int timeout = (*tray)->poll_timeout_ms();
        if ((*tray)->bus_lost()) {
            // The icon went with the bus; the program goes on without a tray.
            // Balloons and the icon's removal find no one to ask from now on.
            g_tray_link.store(nullptr);
            t_tray = nullptr;
            log_line("Tray-Symbol weg: Verbindung zum Sitzungsbus verloren");
            return;
        }
        if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) return;
        if (fds[1].revents & POLLIN) {
            std::uint64_t count = 0;
            [[maybe_unused]] const auto n = ::read(wake->get(), &count, sizeof count);
        }
    }
}

// UTF-8 decoding of one code point at text[i]: its length, or 0 when the
// bytes there are no valid sequence.
std::size_t sequence_length(std::string_view text, std::size_t i, char32_t& cp) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    std::size_t len = 0;
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    if (b0 >= 0xC2 && b0 <= 0xDF) len = 2, cp = b0 & 0x1F;
    else if (b0 >= 0xE0 && b0 <= 0xEF) len = 3, cp = b0 & 0x0F;
    else if (b0 >= 0xF0 && b0 <= 0xF4) len = 4, cp = b0 & 0x07;
    else return 0;
    if (text.size() - i < len) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(text[i + k]);
        if ((b & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    const bool overlong = (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
    if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

}  // namespace

void tray_command(const TrayActions& actions, const WindowCommandSender& commands, TrayCommand command) {
    switch (command) {
        case TrayCommand::open:
            if (actions.show_main_window) actions.show_main_window();
            commands.try_send(WindowCommand::show);
            break;
        case TrayCommand::save_clip:
            if (actions.save_clip) actions.save_clip(false);
            break;
        case TrayCommand::quit:
            if (actions.request_quit) actions.request_quit();
            // A hidden window never sees the quit flag: end at once.
            if (actions.main_window_hidden && actions.main_window_hidden() && actions.shutdown_once) actions.shutdown_once();
            commands.try_send(WindowCommand::quit);
            if (actions.start_quit_watchdog) actions.start_quit_watchdog();
            break;
    }
    request_repaint();
}

void start_tray_thread(WindowCommandSender commands, TrayActions actions) {
    try {
        start_detached("tray", [commands = std::move(commands), actions = std::move(actions)] {
            tray_thread_main(commands, actions);
        });
    } catch (const std::system_error&) {
        throw Panic("Tray-Thread");
    }
}

bool tray_dispatch_command(TrayCommand command) {
    auto& state = tray_state();
    std::lock_guard lock(state.mutex);
    if (!state.set || !state.handler) return false;
    state.handler(command);
    return true;
}

bool tray_icon_shown() { return g_tray_shown.load(); }

void tray_balloon(const std::string& title, const std::string& text) {
    auto* link = g_tray_link.load();
    if (link == nullptr) return;
    if (link->requests.try_send(TrayRequest{TrayRequest::Kind::balloon, title, text, {}})) wake_up(*link->wake);
}

void start_up_balloon(const std::string& title, const std::string& text) {
    std::this_thread::sleep_for(2s);
    tray_balloon(title, text);
}

void tray_remove_icon() {
    auto* link = g_tray_link.load();
    if (link == nullptr) return;
    // The shut-down may run on the tray thread itself (its menu's Quit).
    if (std::this_thread::get_id() == link->thread && t_tray != nullptr) {
        t_tray->remove();
        return;
    }
    auto [done, answered] = make_channel<bool>(1);
    if (!link->requests.try_send(TrayRequest{TrayRequest::Kind::remove_icon, {}, {}, std::move(done)})) return;
    wake_up(*link->wake);
    bool removed = false;
    (void)answered.recv_for(removed, 2s);
}

std::span<const TrayMenuItem> tray_menu_items() { return kMenu; }

std::optional<TrayCommand> tray_menu_command(int id) {
    if (id < 1 || id > 3) return std::nullopt;
    return static_cast<TrayCommand>(id - 1);
}

std::string cut_to_utf16_units(std::string_view text, std::size_t units) {
    const std::size_t limit = units == 0 ? 0 : units - 1;
    std::string out;
    std::size_t used = 0;
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        const std::size_t len = sequence_length(text, i, cp);
        const std::size_t cost = len != 0 && cp >= 0x10000 ? 2 : 1;
        if (used + cost > limit) break;
        if (len == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(text.substr(i, len));
            i += len;
        }
        used += cost;
    }
    return out;
}

}  // namespace reelvane
