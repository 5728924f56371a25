/*
 * Runs the tray icon on a thread of its own, which owns the item and sleeps in poll on the bus
 * descriptor and an eventfd. Other threads queue a request on a channel and then write the
 * eventfd; the thread drains the channel before it sleeps again. Menu choices and clicks go
 * through dispatch to tray_command, which reaches the program through TrayActions and the
 * window-command channel. icon_ready_ opens the request side once the item exists and closes it
 * when the loop ends. The menu table and the text cutting need neither thread nor bus.
 */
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

// The ids of the real entries are the TrayCommand value plus one, which tray_menu_command relies
// on; the separator's 4 lies outside its range and yields no command.
constexpr std::array<TrayMenuItem, 4> kMenu = {{
    {1, "Reelvane öffnen", false},
    {2, "Clip speichern", false},
    {4, "", true},
    {3, "Beenden", false},
}};

struct IconBytes {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bytes;
};

// The icon's straight pixels as bytes, each pixel's channels taken from the
// 0xAARRGGBB word at the given shifts in order.
IconBytes icon_bytes(cairo_surface_t* icon, std::array<int, 4> shifts) {
    const auto px = straight_argb(icon);
    // The first two words are width and height, the pixels follow. Fewer than two words leave an
    // empty 0 x 0 image.
    IconBytes out;
    if (px.size() < 2) return out;
    out.width = static_cast<int>(px[0]);
    out.height = static_cast<int>(px[1]);
    out.bytes.reserve((px.size() - 2) * 4);
    // The cast keeps the low eight bits after the shift. The word 0x80FF0000 (half-transparent
    // red) becomes 80 FF 00 00 with the shifts of network_argb and FF 00 00 80 with those of
    // rgba_image.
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
        // Each scaled surface is a temporary that lives to the end of the full expression, so its
        // pixels are copied out before it goes.
        for (const int side : {32, 64}) spec.icons.push_back(network_argb(scaled_icon(logo.get(), side).get()));
        spec.balloon_image = rgba_image(scaled_icon(logo.get(), 64).get());
    } else {
        spec.icon_name = "camera-video";  // a themed stand-in when the build holds no logo
    }
    return spec;
}

// UTF-8 decoding of one code point at text[i]: its length, or 0 when the
// bytes there are no valid sequence.
std::size_t sequence_length(std::string_view text, std::size_t i, char32_t& cp) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    std::size_t len = 0;
    // Sets cp for a valid sequence; after a return of 0 cp may hold a partial value and must not
    // be used. E2 82 AC starts with cp 0x2, grows to 0x82 and ends as 0x20AC, length 3.
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    // C0 and C1 are left out because they could only start overlong two-byte forms; that is why
    // the overlong test below covers lengths 3 and 4 alone.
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

void tray_command(TrayActions& actions, const WindowCommandSender& commands, TrayCommand command) {
    switch (command) {
        case TrayCommand::open:
            actions.show_main_window();
            commands.try_send(WindowCommand::show);
            break;
        case TrayCommand::save_clip:
            actions.save_clip();
            break;
        case TrayCommand::quit:
            // The flag goes up before anything else, so whatever the later steps wake already
            // finds it set.
            actions.request_quit();
            // A hidden window never sees the quit flag: end at once.
            if (actions.main_window_hidden()) actions.shutdown_once();
            commands.try_send(WindowCommand::quit);
            actions.start_quit_watchdog();
            break;
    }
    request_repaint();
}

Tray::Tray(WindowCommandSender commands, TrayActions& actions)
    : commands_(std::move(commands)), actions_(actions), wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    // The channel must be in place before the thread starts, since run drains requests_ from its
    // first pass.
    auto [in, out] = make_channel<Request>();
    requests_in_ = std::move(in);
    requests_ = std::move(out);
    try {
        thread_ = start_jthread("tray", [this](std::stop_token stop) { run(stop); });
    } catch (const std::system_error&) {
        throw Panic("Tray-Thread");
    }
}

Tray::~Tray() { end(); }

void Tray::end() {
    // A thread cannot join itself, so a call from the tray thread returns without stopping the
    // loop. A second call finds nothing joinable, which lets the destructor follow an explicit
    // end().
    if (!thread_.joinable() || thread_.get_id() == std::this_thread::get_id()) return;
    // Stop is requested before the wake-up: the loop tests the flag right after poll returns, and
    // the other order could send it back to sleep.
    thread_.request_stop();
    wake();
    thread_.join();
}

void Tray::wake() const {
    if (!wake_) return;
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto n = ::write(wake_.get(), &one, sizeof one);
}

void Tray::log_no_tray_once(const std::string& why) {
    shown_.store(false);
    // exchange hands back the old value, so the first reason is logged and later ones just clear
    // shown_.
    if (!no_tray_logged_.exchange(true)) log_line(fmt::format("Tray-Symbol nicht sichtbar: {}", why));
}

void Tray::dispatch(TrayCommand command) { tray_command(actions_, commands_, command); }

void Tray::handle_requests(platform::StatusNotifierTray& item) {
    for (auto& request : requests_.drain()) {
        switch (request.kind) {
            case Request::Kind::balloon:
                item.notify(cut_to_utf16_units(request.title, kBalloonTitleUnits),
                            cut_to_utf16_units(request.text, kBalloonTextUnits), "Reelvane öffnen");
                break;
            case Request::Kind::remove_icon:
                item.remove();
                // Answered after remove() has returned, since remove_icon blocks its caller on
                // this.
                request.done.try_send(true);
                break;
        }
    }
}

void Tray::run(std::stop_token stop) {
    if (!wake_) {
        // errno still stems from the eventfd call in the constructor only if that ran on this
        // thread's behalf; the text is for the log alone.
        log_no_tray_once(fmt::format("eventfd: {}", os_error_text(errno)));
        return;
    }
    platform::StatusItemEvents events;
    events.activate = [this] { dispatch(TrayCommand::open); };
    events.menu_clicked = [this](int id) {
        if (const auto command = tray_menu_command(id)) dispatch(*command);
    };
    events.balloon_clicked = [this] { dispatch(TrayCommand::open); };
    events.no_host = [this](const std::string& why) { log_no_tray_once(why); };
    events.shown = [this] { shown_.store(true); };
    auto item = platform::StatusNotifierTray::start(tray_item_spec(), std::move(events));
    if (!item) {
        log_no_tray_once(item.error());
        return;
    }
    // item_ is a borrowed pointer to what the local item owns. It is set before icon_ready_ opens
    // the way to remove_icon, and cleared before the local is destroyed at the end of run.
    item_ = item->get();
    icon_ready_.store(true);

    while (!stop.stop_requested()) {
        (*item)->process();
        handle_requests(**item);  // answered even when the bus has gone: no asker waits in vain
        // A request queued after the drain above is not missed: its wake-up leaves the eventfd
        // readable, so poll returns at once.
        std::array<pollfd, 2> fds{{{(*item)->fd(), (*item)->poll_events(), 0}, {wake_.get(), POLLIN, 0}}};
        const int timeout = (*item)->poll_timeout_ms();
        if ((*item)->bus_lost()) {
            // The icon went with the bus; the program goes on without a tray.
            // Balloons and the icon's removal find no one to ask from now on.
            shown_.store(false);
            log_line("Tray-Symbol weg: Verbindung zum Sitzungsbus verloren");
            break;
        }
        // An interrupted poll just starts another pass; any other error ends the loop as a lost
        // bus does.
        if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) break;
        if (fds[1].revents & POLLIN) {
            // Reading resets the counter to zero, so several wake-ups collapse into one pass. Left
            // unread, the descriptor would stay readable and the loop would spin.
            std::uint64_t count = 0;
            [[maybe_unused]] const auto n = ::read(wake_.get(), &count, sizeof count);
        }
    }
    icon_ready_.store(false);
    item_ = nullptr;
}

void Tray::balloon(const std::string& title, const std::string& text) {
    if (!icon_ready_.load()) return;
    // The request is queued before the wake-up, so the woken thread finds it when it drains.
    if (requests_in_.try_send(Request{Request::Kind::balloon, title, text, {}})) wake();
}

void Tray::remove_icon() {
    if (!icon_ready_.load()) return;
    // The shut-down may run on the tray thread itself (its menu's Quit).
    if (std::this_thread::get_id() == thread_.get_id()) {
        // Waiting for an answer here would block the very thread that has to give it, so the item
        // is called directly.
        if (item_ != nullptr) item_->remove();
        return;
    }
    auto [done, answered] = make_channel<bool>(1);
    if (!requests_in_.try_send(Request{Request::Kind::remove_icon, {}, {}, std::move(done)})) return;
    wake();
    // The wait is bounded because the loop may end between the icon_ready_ test and the drain; the
    // shut-down then goes on after at most two seconds, whatever the answer.
    bool removed = false;
    (void)answered.recv_for(removed, 2s);
}

std::span<const TrayMenuItem> tray_menu_items() { return kMenu; }

std::optional<TrayCommand> tray_menu_command(int id) {
    if (id < 1 || id > 3) return std::nullopt;
    return static_cast<TrayCommand>(id - 1);
}

std::string cut_to_utf16_units(std::string_view text, std::size_t units) {
    // One unit is kept for the terminator: 64 leaves room for 63, while 0 and 1 both give an empty
    // text.
    const std::size_t limit = units == 0 ? 0 : units - 1;
    std::string out;
    std::size_t used = 0;
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        const std::size_t len = sequence_length(text, i, cp);
        // Code points from 0x10000 up need a surrogate pair and cost two units; an invalid byte
        // costs one, as U+FFFD does. With units 4 the limit is 3: "ab" uses two, a following emoji
        // would make four, so the result is "ab" and no half pair.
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
